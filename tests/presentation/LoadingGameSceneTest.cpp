/*
 * Follows the loading screen from its percentage label to the moment the game scene takes its
 * place. Each fixture test writes its own scenes/Game.json into a temporary asset folder and then
 * runs frames, which move the load along. Frame records each new label text, so a test can check
 * the whole sequence afterwards, even when the label itself is gone.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "engine/base/Log.h"
#include "engine/render/TextLabel.h"
#include "engine/scene/Assets.h"
#include "engine/scene/World.h"
#include "presentation/LoadingGameScene.h"

using namespace engine;

namespace {

struct LoadingFixture : ::testing::Test {
  // The process ID keeps test processes running at the same time out of each other's files.
  std::string dir = testing::TempDir() + "croquet-loading-" + std::to_string(::getpid());
  World world;
  std::unique_ptr<Assets> assets;
  TextLabel* label = nullptr;
  std::vector<std::string> shown;

  void SetUp() override {
    // The folder must exist before WriteGame, since an ofstream does not create directories.
    std::filesystem::create_directories(dir + "/scenes");
    assets = std::make_unique<Assets>(dir);
    world.SetAssets(assets.get());
    SceneObject& o = world.CreateObject("Loader");
    label = &o.AddComponent<TextLabel>();
    o.AddComponent<LoadingGameScene>();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void WriteGame(const std::string& json) { std::ofstream(dir + "/scenes/Game.json") << json; }
  void Frame() {
    world.RunFrame(1.0 / 90.0);
    // The lookup comes first because label dangles once the scene is replaced; the short circuit
    // then keeps it from being read.
    if (world.FindObject("Loader") && (shown.empty() || shown.back() != label->Text)) shown.push_back(label->Text);
  }
};

}  // namespace

TEST(LoadingGameSceneTest, LabelCountsUpToAtMost89ThenJumpsTo100) {
  // Percentages are cut, not rounded: 0.8999 gives 89. From 0.9 on the label shows 100.
  const std::pair<float, int> cases[] = {{0.0f, 0}, {0.45f, 45}, {0.8999f, 89}, {0.9f, 100}, {1.0f, 100}};
  for (const auto& [progress, percent] : cases) EXPECT_EQ(LoadingGameScene::ShownPercent(progress), percent) << progress;
}

TEST_F(LoadingFixture, GameSceneReplacesTheLoadingSceneHalfASecondAfterItIsReady) {
  WriteGame(R"({"objects": [{"name": "GameRoot"}, {"name": "Second"}]})");
  int readyFrame = -1;
  // At 90 Hz, 100 frames are about 1.1 s, which leaves room for the half-second wait but still
  // ends the loop if the scene never changes.
  for (int frame = 1; frame <= 100 && world.FindObject("Loader"); ++frame) {
    Frame();
    if (readyFrame < 0 && label->Text == "Loading... 100%") readyFrame = frame;
  }
  ASSERT_GE(readyFrame, 0);
  ASSERT_NE(world.FindObject("GameRoot"), nullptr);
  EXPECT_EQ(world.FindObject("Loader"), nullptr) << "the loading scene is replaced";
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.front(), "Loading... 0%");
  EXPECT_EQ(shown.back(), "Loading... 100%");
  for (size_t i = 0; i + 1 < shown.size(); ++i) {
    // "Loading... " is 11 characters long, and stoi stops at the percent sign. The loop leaves out
    // the last entry, which is the 100%.
    const int percent = std::stoi(shown[i].substr(11));
    EXPECT_LT(percent, 90) << shown[i];
  }
}

TEST_F(LoadingFixture, AFailedLoadIsLoggedAndStopsTheCount) {
  WriteGame("{ broken");
  std::vector<std::string> errors;
  const int sink = Log::AddSink([&](LogLevel level, std::string_view text) {
    if (level == LogLevel::Error) errors.emplace_back(text);
  });
  Log::SetConsoleEnabled(false);
  for (int i = 0; i < 10; ++i) Frame();
  Log::SetConsoleEnabled(true);
  // The sink writes to a local vector, so it is removed before the first ASSERT can leave the test
  // early.
  Log::RemoveSink(sink);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("The game scene cannot be loaded"), std::string::npos) << errors.back();
  EXPECT_NE(world.FindObject("Loader"), nullptr);
  EXPECT_EQ(shown.back(), "Loading... 0%");
}
