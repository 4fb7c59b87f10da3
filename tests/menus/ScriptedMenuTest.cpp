// The committed input file tests/menus/input/menu_start_first_course.input played from the
// default start, the way `croquet --headless --input FILE` plays it: the main menu opens by
// itself, the right controller's ray with its trigger chooses the first course, starts it and
// reads its first two tutorial pages, and the left menu button pauses the course.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "menus/panels/Tutorial.h"
#include "tests/app/TestSession.h"

namespace {

// Replays a recorded input script against a full session and looks at which panel is open at
// chosen moments. The session builds its input backend from the script, SetUp starts collecting
// log lines, starts the session and loads the "Loading" scene, and RunUntil then steps frames up
// to each checkpoint. The checkpoints share one running session, so they must stay in rising time
// order and in step with the script's timing.
struct ScriptedMenuTest : ::testing::Test {
  app::Session session{app_test::Options([](app::SessionOptions& o) {
    o.makeXRInput = [](engine::World&) -> std::unique_ptr<engine::XRInputBackend> {
      auto script = engine::InputScript::Load(CROQUET_SOURCE_DIR "/tests/menus/input/menu_start_first_course.input");
      if (!script) {
        // The lambda returns a value, so a fatal ASSERT cannot be used in it; the failure is
        // recorded and a null backend returned.
        ADD_FAILURE() << script.ErrorMessage();
        return nullptr;
      }
      return std::make_unique<engine::ScriptedBackend>(std::move(script.Value()));
    };
  })};
  engine::World* world = nullptr;
  engine::XRInput* xr = nullptr;
  std::vector<std::string> log;
  int sink = 0;

  void SetUp() override {
    engine::Log::SetConsoleEnabled(false);
    // Registered before the session starts, so start-up lines are collected too. The sink captures
    // this fixture, which is why TearDown has to remove it before the log vector goes away.
    sink = engine::Log::AddSink([this](engine::LogLevel, std::string_view t) { log.emplace_back(t); });
    ASSERT_TRUE(session.Start());
    world = &session.World();
    ASSERT_TRUE(session.LoadScene("Loading"));
    xr = world->Get<engine::XRInput>();
    ASSERT_NE(xr, nullptr);
  }
  void TearDown() override {
    engine::Log::RemoveSink(sink);
    engine::Log::SetConsoleEnabled(true);
  }
  // Takes a time since start-up, not a duration. The 1e-9 absorbs rounding: 2.4 s is 216 frames of
  // 1/90 s, and a sum falling a hair short would otherwise run a 217th. It also stops early once
  // the script has ended.
  void RunUntil(double seconds) {
    while (world->GetTime().RealtimeSinceStartup() + 1e-9 < seconds && !xr->InputFinished()) world->RunFrame(1.0 / 90.0);
  }
  UI::Panel* Shown() const { return UI::UIHandler::Instance(*world) ? UI::UIHandler::Instance(*world)->GetActivePanel() : nullptr; }
  // Gives "(none)" both when no panel is open and when there is no menu handler yet.
  std::string ShownId() const { return Shown() ? Shown()->ID : std::string("(none)"); }
};

}  // namespace

TEST_F(ScriptedMenuTest, TheMainMenuOpensByItselfAndTheRayChoosesAndStartsTheFirstCourseThroughItsFirstPages) {
  RunUntil(2.4);
  EXPECT_EQ(ShownId(), "MainMenu") << "the game scene opens with the main menu";
  RunUntil(3.1);
  EXPECT_EQ(ShownId(), "Levels");
  RunUntil(4.3);
  EXPECT_EQ(ShownId(), "Level");
  GameManager* gm = GameManager::Instance(*world);
  ASSERT_NE(gm->CurrentLevel(), nullptr);
  EXPECT_EQ(gm->CurrentLevelIndex(), 0);
  RunUntil(5.5);
  ASSERT_NE(gm->CurrentLevel(), nullptr) << "starting keeps the level";
  EXPECT_NE(std::find(log.begin(), log.end(), "LevelStateChanged: Start"), log.end());
  ASSERT_EQ(ShownId(), "Tutorial");
  // The cast is unchecked and relies on the ASSERT on the panel's ID just above.
  EXPECT_EQ(static_cast<UI::Panels::Tutorial*>(Shown())->GetActivePart(), UI::Panels::Tutorial::Part::Level);
  RunUntil(6.3);
  ASSERT_EQ(ShownId(), "Tutorial");
  EXPECT_EQ(static_cast<UI::Panels::Tutorial*>(Shown())->GetActivePart(), UI::Panels::Tutorial::Part::Racket);
  RunUntil(7.1);
  EXPECT_EQ(ShownId(), "(none)");
  EXPECT_EQ(gm->CurrentLevel()->State, ::Level::LevelState::Running);
  RunUntil(8.0);
  EXPECT_EQ(ShownId(), "LevelPaused");
  EXPECT_EQ(gm->CurrentLevel()->State, ::Level::LevelState::Paused);
}
