// Headless pictures of the menu as the player sees it: the main menu, the level choice, the level
// details with a leaderboard, the completed panel after a finished course, the pause panel, the
// shop and a tutorial page, drawn offscreen with EGL. Each picture must show the panel (its dark
// background in the middle, bright text on it). With CROQUET_SCREENSHOT_DIR set the pictures are
// written there (docs/screenshots comes from scripts/make-screenshots.sh, from the default start).
//
// The menu stands alone in a small world built in code (MenuWorld) rather than in the game from
// the default start: the pictures document each panel, framed by a narrow camera with a meadow
// behind it and seeded progress, a leaderboard and coins. The game's own start, cover and menu
// are pictured by tests/app/DefaultStartTest.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/Messaging/Messages.h"
#include "course/Level_Path.h"
#include "engine/net/OnlinePlatform.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"
#include "menus/panels/Tutorial.h"
#include "tests/menus/MenuWorld.h"

using namespace engine;

namespace {

constexpr int kWidth = 800, kHeight = 500;

struct MenuScreenshotTest : menu_test::MenuTest {
  MenuScreenshotTest() : MenuTest("oculus display", RenderOutput::Headless) {}

  RenderSystem* renderer = nullptr;
  std::filesystem::path outDir;
  bool removeAfter = false;

  void TearDown() override {
    std::error_code ec;
    if (removeAfter) std::filesystem::remove_all(outDir, ec);
  }

  void SetUp() override {
    StartSession();
    renderer = world->Get<RenderSystem>();
    if (!renderer || !renderer->ReadPixels()) GTEST_SKIP() << "no headless OpenGL";
    if (const char* dir = std::getenv("CROQUET_SCREENSHOT_DIR")) {
      outDir = dir;
    } else {
      outDir = std::filesystem::temp_directory_path() / ("croquet-menu-screenshots-" + std::to_string(::getpid()));
      removeAfter = true;
    }
    std::filesystem::create_directories(outDir);

    auto roots = game->BuildGame();
    roots.push_back(game->CopyMenuTemplate());
    roots.push_back(&Scenery());
    SeedLeaderboard();
    Activate(roots);
    // Some progress to show: the tutorial passed, stars on the first courses, coins to spend.
    gm->SetTutorialPassed(true);
    const int stars[] = {3, 2, 3, 1, 2};
    for (int i = 0; i < 5; ++i) SetStars(gm->Levels[static_cast<size_t>(i)]->ID, stars[i]);
    gm->SetCoins(420);
    Store().SetInt("equipment_racket_royal", 1);
    Seconds(1.0f);
  }

  /// A sun, a meadow, the camera at the head's height framing the menu 4 m ahead.
  SceneObject& Scenery() {
    SceneObject& root = world->CreateStagedObject("Scenery");
    SceneObject& sun = world->CreateStagedObject("Sun", &root);
    sun.SetRotation(FromEuler(Vec3(50.0f, -30.0f, 0.0f)));
    sun.AddComponent<Light>();
    SceneObject& ground = world->CreateStagedObject("Meadow", &root);
    ground.SetLocalScale(Vec3(80.0f));
    auto& filter = ground.AddComponent<MeshFilter>();
    filter.SharedMesh.Ptr = world->GetAssets()->Load<Mesh>("builtin/plane").Value();
    auto material = world->GetAssets()->Load<Material>("materials/course/meadow.json");
    if (material) ground.AddComponent<MeshRenderer>().SetSharedMaterial(material.Value());
    SceneObject& eye = world->CreateStagedObject("ScreenshotCamera", &root);
    eye.SetTag("MainCamera");
    eye.SetPosition(Vec3(0.0f, 2.0f, -0.1f));
    auto& camera = eye.AddComponent<Camera>();
    camera.FieldOfView = 24.0f;
    camera.ClearColor = Color(0.61f, 0.78f, 0.93f, 1.0f);
    return root;
  }

  void SeedLeaderboard() {
    OnlinePlatform* platform = session.Platform();
    if (!platform) return;
    const char* names[] = {"Marigold",    "Wicket Wizard", "Hoopla",     "Lawn Ranger", "Hoop Mia",
                           "Green Thumb", "Stripes",       "Roquet Rob", "Pegasus"};
    for (int i = 0; i < 9; ++i) {
      OnlineUser user{2000u + static_cast<uint64_t>(i), names[i]};
      if (i == 4) user = platform->LocalUser();
      platform->SeedLeaderboardEntry("level_course_2", user, 24800 - 1350 * i, 1700000000 + i);
    }
  }

  /// Draws a frame, checks that it shows a panel and writes it as `name`.
  void Shot(const std::string& name) {
    Frames(1);
    auto picture = renderer->ReadPixels();
    ASSERT_TRUE(picture) << picture.ErrorMessage();
    const Image& img = picture.Value();
    ASSERT_EQ(img.Width, kWidth);
    // Dark panel background around the middle, and some bright pixels (text) on the panel.
    int dark = 0, bright = 0, samples = 0;
    for (int y = kHeight / 4; y < kHeight * 3 / 4; y += 4)
      for (int x = kWidth / 4; x < kWidth * 3 / 4; x += 4) {
        const uint8_t* p = img.At(x, y);
        const int sum = p[0] + p[1] + p[2];
        dark += sum < 330;  // the panel, its cards and rows; sky and meadow are lighter
        bright += sum > 450;
        ++samples;
      }
    EXPECT_GT(dark, samples / 2) << name << ": the panel's background should fill the middle";
    EXPECT_GT(bright, 20) << name << ": nothing bright (text) on the panel";
    ASSERT_TRUE(WritePng(img, (outDir / name).string())) << name;
  }

  void Click(const char* panelId, const char* action) {
    menu_test::RunAction(*UI::Panel::GetByID(*world, panelId), action);
    Frames(3);
  }
};

}  // namespace

TEST_F(MenuScreenshotTest, MenuPanelsAsThePlayerSeesThem) {
  Shot("main_menu.png");
  Click("MainMenu", "GoToLevels");
  Shot("levels.png");
  Click("Levels", "Level02_Clicked");
  for (int i = 0; i < 100 && game->menuRoot->Find("Canvas/Level/Leaderboard/Scores/Viewport/Content")->ChildCount() == 0; ++i) {
    session.Platform()->WaitUntilIdle();
    Frames(1);
  }
  Shot("level_details.png");

  // Play the course to its end: three goals in 52 s with one stroke each, a bonus pickup.
  Click("Level", "StartLevel");
  ::Level::Level& level = *gm->CurrentLevel();
  Level::Level_Path& path = *level.LevelPath.Get();
  Messaging::Messages::BallHitMessage hit;
  path.OnPathStarted.Invoke();
  for (size_t i = 0; i < path.Goals.size(); ++i) {
    level.OnBallHitMessage(hit);
    path.OnPathPartPassed.Invoke();
  }
  level.OnBallHitMessage(hit);
  level.SetTimePlayed(52.4f);
  gm->PauseLevel();
  Frames(3);
  Shot("level_paused.png");
  gm->ResumeLevel();
  Frames(3);
  path.OnPathFinished.Invoke();
  Seconds(3.5f);
  Shot("level_completed.png");

  Click("LevelCompleted", "GoToLevels");
  menu->ShowPanel("Equipment", nullptr);
  Frames(3);
  Shot("shop.png");

  auto* tutorial = dynamic_cast<UI::Panels::Tutorial*>(UI::Panel::GetByID(*world, "Tutorial"));
  tutorial->SetActivePart(UI::Panels::Tutorial::Part::Teleport);
  menu->SetActivePanel(tutorial);
  Frames(3);
  Shot("tutorial.png");
}
