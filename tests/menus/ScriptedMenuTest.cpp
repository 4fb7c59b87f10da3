// The committed input file tests/menus/input/menu_start_first_course.input played on the
// MenuPreview scene, the way `croquet --headless --scene MenuPreview --input FILE` plays it: the
// menu button opens the menu, and the right controller's ray with its trigger chooses the first
// course and starts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Session.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "engine/base/Log.h"
#include "engine/scene/World.h"
#include "engine/xr/ScriptedBackend.h"
#include "engine/xr/XRInput.h"
#include "menus/UIHandler.h"

namespace {

struct ScriptedMenuTest : ::testing::Test {
  app::Session session{[] {
    app::SessionOptions o;
    o.assetsDir = CROQUET_SOURCE_DIR "/assets";
    o.displayName = "desktop";
    o.makeXRInput = [](engine::World&) -> std::unique_ptr<engine::XRInputBackend> {
      auto script = engine::InputScript::Load(CROQUET_SOURCE_DIR "/tests/menus/input/menu_start_first_course.input");
      if (!script) {
        ADD_FAILURE() << script.ErrorMessage();
        return nullptr;
      }
      return std::make_unique<engine::ScriptedBackend>(std::move(script.Value()));
    };
    return o;
  }()};
  engine::World* world = nullptr;
  engine::XRInput* xr = nullptr;
  std::vector<std::string> log;
  int sink = 0;

  void SetUp() override {
    engine::Log::SetConsoleEnabled(false);
    sink = engine::Log::AddSink([this](engine::LogLevel, std::string_view t) { log.emplace_back(t); });
    ASSERT_TRUE(session.Start());
    world = &session.World();
    ASSERT_TRUE(session.LoadScene("MenuPreview"));
    xr = world->Get<engine::XRInput>();
    ASSERT_NE(xr, nullptr);
  }
  void TearDown() override {
    engine::Log::RemoveSink(sink);
    engine::Log::SetConsoleEnabled(true);
  }
  void RunUntil(double seconds) {
    while (world->GetTime().RealtimeSinceStartup() + 1e-9 < seconds && !xr->InputFinished()) world->RunFrame(1.0 / 90.0);
  }
  UI::Panel* Shown() const { return UI::UIHandler::Instance()->GetActivePanel(); }
  std::string ShownId() const { return Shown() ? Shown()->ID : std::string("(none)"); }
};

}  // namespace

TEST_F(ScriptedMenuTest, TheMenuButtonOpensTheMenuAndTheRayChoosesAndStartsTheFirstCourse) {
  RunUntil(0.9);
  EXPECT_EQ(ShownId(), "(none)") << "the menu starts hidden in this scene";
  RunUntil(1.7);
  EXPECT_EQ(ShownId(), "MainMenu");
  RunUntil(2.3);
  EXPECT_EQ(ShownId(), "Levels");
  RunUntil(3.5);
  EXPECT_EQ(ShownId(), "Level");
  GameManager* gm = GameManager::Instance();
  ASSERT_NE(gm->CurrentLevel(), nullptr);
  EXPECT_EQ(gm->CurrentLevelIndex(), 0);
  RunUntil(6.0);
  ASSERT_NE(gm->CurrentLevel(), nullptr) << "starting keeps the level";
  EXPECT_NE(gm->CurrentLevel()->State, ::Level::LevelState::Initial);
  EXPECT_NE(std::find(log.begin(), log.end(), "LevelStateChanged: Start"), log.end());
}
