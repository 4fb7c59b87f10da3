// The whole game on a headset: the Sandbox scene headless (EGL on llvmpipe) with the OpenXR
// backend against the test runtime. A scripted grip and swing plays a stroke, losing focus
// pauses the game, the runtime's name decides the online services, and `--xr openxr` falls back
// to the simulated headset without a runtime. The Sandbox rather than the default start: the
// headset path (its session, frames, actions, focus) is the same in every scene, and a scripted
// swing reaches the Sandbox's ball at the rig's feet without going through the menus.
//
// scripts/run-under-xr-validation.sh runs these tests once more under the Khronos core validation
// layer, with CROQUET_XR_VALIDATION set. That layer knows no structure newer than itself and
// refuses the EGL binding and the user-presence structure, so there the game draws into a window
// (the Xlib binding, on Xvfb) and the runtime offers no user presence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Game.h"
#include "app/Session.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "engine/base/Log.h"
#include "engine/render/GlContext.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRManager.h"
#include "engine/xr/openxr/OpenXrBackend.h"
#include "menus/UIHandler.h"
#include "player/ControllerSystem.h"
#include "player/Racket.h"
#include "tests/app/TestSession.h"
#include "tests/xr_runtime/TestRuntimeFiles.h"

namespace {

bool UnderValidation() {
  const char* v = std::getenv("CROQUET_XR_VALIDATION");
  return v && *v && std::string_view(v) != "0";
}

// Runtime frames: the session's first frame is frame 0, the world's first frame runs it.
constexpr int kStartupFrames = 60;

struct OpenXrGameTest : ::testing::Test {
  openxr_test::RuntimeFiles files;
  std::unique_ptr<app::Session> session;
  engine::World* world = nullptr;
  engine::OpenXrBackend* headset = nullptr;
  ControllerSystem* controllers = nullptr;
  GameManager* gm = nullptr;
  std::vector<std::string> log;
  int sink = 0;

  void SetUp() override {
    // The headset draws with OpenGL; like the picture tests, nothing to test without it.
    if (auto gl = engine::CreateHeadlessContext(); !gl) GTEST_SKIP() << "no headless OpenGL: " << gl.ErrorMessage();
    engine::Log::SetConsoleEnabled(false);
    sink = engine::Log::AddSink([this](engine::LogLevel, std::string_view t) { log.emplace_back(t); });
  }
  void TearDown() override {
    session.reset();
    engine::Log::RemoveSink(sink);
    engine::Log::SetConsoleEnabled(true);
  }

  /// The Sandbox scene on the headset the script describes, after the start-up frames.
  void Start(const std::string& script) {
    files.Script(UnderValidation() ? "user-presence off\n" + script : script);
    app::SessionOptions o = app_test::Options();
    o.render = UnderValidation() ? engine::RenderOutput::Window : engine::RenderOutput::Headless;
    o.width = o.height = 64;
    o.displayName = "not the headset's";  // replaced by the backend's
    o.makeXRInput = [this](engine::World& w) -> std::unique_ptr<engine::XRInputBackend> {
      auto b = engine::OpenXrBackend::Create(w);
      if (!b) {
        ADD_FAILURE() << b.ErrorMessage();
        return nullptr;
      }
      headset = b.Value().get();
      return std::move(b.Value());
    };
    session = std::make_unique<app::Session>(o);
    ASSERT_TRUE(session->Start());
    world = &session->World();
    ASSERT_TRUE(session->LoadScene("Sandbox"));
    ASSERT_NE(headset, nullptr);
    controllers = world->FindComponent<ControllerSystem>();
    gm = GameManager::Instance(*world);
    ASSERT_TRUE(controllers && gm);
    Frames(kStartupFrames);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->RunFrame(1.0 / 90.0);
  }
  /// Runs until the world has run `frame` frames.
  void RunTo(int frame) { Frames(frame - static_cast<int>(world->GetTime().FrameCount())); }
  Level::Level& StartCourse() {
    gm->LoadLevel(0);
    UI::UIHandler::Instance(*world)->SetActivePanel(nullptr);
    gm->StartLevel();
    Frames(2);
    return *gm->CurrentLevel();
  }
  size_t Count(const std::string& line) const { return static_cast<size_t>(std::count(log.begin(), log.end(), line)); }
  engine::SceneObject& RightHand() const { return controllers->RightController->Object(); }
  nlohmann::json End() {
    session.reset();
    return files.ReadReport();
  }
};

// The stroke of tests/player/input/stroke_take_back_turns.input, in the runtime's axes (-z ahead):
// the right hand 0.45 m ahead grips, draws back to 0.15 m and swings through the ball to 0.78 m.
std::string Stroke() {
  return "profile /interaction_profiles/oculus/touch_controller\n"
         "at 0 head pose 0 1.6 0\n"
         "at 0 left pose -0.25 0.9 -0.15\n"
         "at 0 right pose 0 0.895 -0.45\n"
         "at 70 right input/squeeze/value 1\n" +
         openxr_test::Swing("right", 80, 134, 0.0f, 0.895f, -0.45f, 0.0f, 0.93f, -0.15f) +
         openxr_test::Swing("right", 135, 197, 0.0f, 0.93f, -0.15f, 0.0f, 0.895f, -0.78f);
}

}  // namespace

TEST_F(OpenXrGameTest, AGripBringsTheRacketIntoTheHandAndTheSwingPlaysAStroke) {
  Start(Stroke());
  Level::Level& level = StartCourse();
  RunTo(72);
  ::Racket* racket = controllers->RacketInstance();
  ASSERT_NE(racket, nullptr) << "the grip at frame 70 brought the racket";
  EXPECT_EQ(racket->ParentTransform(), &RightHand());

  // The hand follows the script; the racket follows the hand.
  RunTo(81);
  const engine::Vec3 hand0 = RightHand().Position(), racket0 = racket->Object().Position();
  RunTo(135);
  const engine::Vec3 handMove = RightHand().Position() - hand0;
  const engine::Vec3 racketMove = racket->Object().Position() - racket0;
  EXPECT_NEAR(glm::length(handMove), glm::length(engine::Vec3(0.0f, 0.035f, 0.3f)), 0.01f) << "the scripted draw-back";
  EXPECT_LT(glm::length(racketMove - handMove), 0.02f);

  RunTo(400);
  EXPECT_EQ(level.Hits(), 1);
  EXPECT_EQ(Count("hits++"), 1u);
  nlohmann::json report = End();
  EXPECT_EQ(report["errors"], nlohmann::json::array());
  EXPECT_EQ(report["projectionLayers"], 400);
  EXPECT_GT(report["hapticsDelivered"].get<int>(), 0) << "the impact reached the right hand";
}

TEST_F(OpenXrGameTest, LosingFocusPausesTheGameAndFocusResumesIt) {
  Start("at 100 session visible\nat 130 session focused\n");
  Level::Level& level = StartCourse();
  RunTo(95);
  EXPECT_EQ(Count("PauseCroquet"), 0u);
  EXPECT_EQ(level.State, Level::LevelState::Running);
  RunTo(102);
  EXPECT_STREQ(headset->SessionState(), "VISIBLE");
  EXPECT_EQ(Count("PauseCroquet"), 1u);
  EXPECT_TRUE(controllers->CroquetPaused());
  EXPECT_EQ(world->GetTime().TimeScale(), 0.0f);
  EXPECT_EQ(level.State, Level::LevelState::Paused);
  RunTo(132);
  EXPECT_STREQ(headset->SessionState(), "FOCUSED");
  EXPECT_EQ(Count("ResumeCroquet"), 1u);
  EXPECT_EQ(world->GetTime().TimeScale(), 1.0f);
  EXPECT_EQ(Count("PauseCroquet"), 1u);
}

TEST_F(OpenXrGameTest, TakingTheHeadsetOffPausesTheGame) {
  if (UnderValidation()) GTEST_SKIP() << "the validation layer refuses the user-presence structure";
  Start("at 100 user absent\n");
  RunTo(102);
  EXPECT_EQ(Count("PauseCroquet"), 1u);
  EXPECT_TRUE(controllers->CroquetPaused());
}

TEST_F(OpenXrGameTest, ARuntimeThatRefusesTheUserPresenceStructureIsAskedAgainWithoutItAndServesTheGame) {
  if (UnderValidation()) GTEST_SKIP() << "the layer itself would refuse it, and write a message";
  Start("refuse-chained-properties on\n");
  EXPECT_EQ(Count("OpenXR: the system properties were refused with the user-presence structure chained; asked again without it"),
            1u);
  EXPECT_EQ(world->Get<engine::XRManager>()->DisplayName(), "Croquet Test Headset");
  RunTo(110);
  EXPECT_FALSE(controllers->CroquetPaused());
  EXPECT_GT(headset->FramesSubmitted(), 100u) << "the headset, not the simulated one, plays";
}

TEST_F(OpenXrGameTest, TheVendorsRuntimeBringsUpTheOnlineServices) {
  Start("runtime-name Oculus\nsystem-name Bench Headset\n");
  EXPECT_NE(gm->Leaderboard, nullptr);
  EXPECT_NE(gm->Achievement, nullptr);
}

TEST_F(OpenXrGameTest, AnyOtherRuntimeLeavesThemOff) {
  Start("runtime-name Croquet Test Runtime\nsystem-name Oculus Display Clone\n");
  EXPECT_EQ(world->Get<engine::XRManager>()->DisplayName(), "Oculus Display Clone");
  EXPECT_EQ(gm->Leaderboard, nullptr);
  EXPECT_EQ(gm->Achievement, nullptr);
}

TEST_F(OpenXrGameTest, TheCommandWithoutARuntimeSaysSoOnceAndPlaysOn) {
  ::setenv("XR_RUNTIME_JSON", (files.dir / "missing.json").c_str(), 1);
  auto options = app::ParseCommandLine({"--headless", "--frames", "5", "--xr", "openxr", "--data-dir", files.dir.string()});
  ASSERT_TRUE(options);
  EXPECT_EQ(app::RunGame(options.Value()), 0);
  const auto said = std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("--xr openxr:", 0) == 0; });
  EXPECT_EQ(said, 1);
  const auto line = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("--xr openxr:", 0) == 0; });
  ASSERT_NE(line, log.end());
  EXPECT_NE(line->find("XR_ERROR_RUNTIME_UNAVAILABLE"), std::string::npos) << *line;
  EXPECT_NE(line->find("simulated headset"), std::string::npos) << *line;
}

TEST_F(OpenXrGameTest, TheCommandPlaysOnTheRuntimeHeadless) {
  std::vector<std::string> args = {"--headless", "--frames", "30", "--xr", "openxr", "--data-dir", files.dir.string()};
  if (UnderValidation()) {
    args.erase(args.begin());  // in a window: the layer refuses the headless (EGL) binding
    files.Script("user-presence off\n");
  }
  auto options = app::ParseCommandLine(args);
  ASSERT_TRUE(options);
  EXPECT_EQ(app::RunGame(options.Value()), 0);
  nlohmann::json report = files.ReadReport();
  EXPECT_EQ(report["errors"], nlohmann::json::array());
  EXPECT_EQ(report["projectionLayers"], 30);
}
