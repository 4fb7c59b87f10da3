// The tutorial as a newcomer plays it on a desktop, from the default start (the loading scene,
// then the game scene): the mouse clicks the menu's buttons where they are drawn, Space stands
// behind the ball and the mouse's pull-back doses the stroke, G takes the racket. Through every
// tutorial page and a restart from the courses list, the racket in the hand is drawn, and a
// racket that is not in the hand is not drawn, not even as a shadow. A page that comes up during
// play takes the racket away; the keys' grips let go with it, so that G (or Space) takes it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"
#include "app/bot/Report.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "course/Goal.h"
#include "course/Level_Path.h"
#include "course/PathPart.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RecordingBackend.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/WindowInput.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/xr/SimulatedHeadset.h"
#include "menus/Panel.h"
#include "menus/UIHandler.h"
#include "menus/panels/Tutorial.h"
#include "player/Ball.h"
#include "player/ControllerSystem.h"
#include "player/Racket.h"
#include "tests/app/TestSession.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr double kFrame = 1.0 / 90.0;
using Page = UI::Panels::Tutorial::Part;

struct TutorialRacketTest : ::testing::Test {
  engine::WindowInput* window = nullptr;
  engine::SimulatedHeadset* headset = nullptr;
  app::Session session{app_test::Options([this](app::SessionOptions& o) {
    o.width = kWidth;
    o.height = kHeight;
    o.makeXRInput = [this](engine::World& world) -> std::unique_ptr<engine::XRInputBackend> {
      window = &world.Emplace<engine::WindowInput>();
      window->FramebufferWidth = kWidth;
      window->FramebufferHeight = kHeight;
      auto backend = std::make_unique<engine::SimulatedHeadset>("desktop");
      // The view stays as wide on the pages as in play (the desktop narrows it onto a menu), so
      // that the racket held below the page is in view.
      backend->MenuFieldOfView = 70.0f;
      headset = backend.get();
      return backend;
    };
  })};
  engine::World* world = nullptr;
  GameManager* gm = nullptr;
  ControllerSystem* controllers = nullptr;
  std::vector<bot::MenuButton> buttons;

  void SetUp() override {
    ASSERT_TRUE(session.Start());
    world = &session.World();
    ASSERT_TRUE(session.LoadScene("Loading"));
    for (int i = 0; i < 900 && !GameManager::Instance(*world); ++i) Idle(1);
    gm = GameManager::Instance(*world);
    ASSERT_NE(gm, nullptr) << "the loading scene never gave way to the game scene";
    controllers = world->FindComponent<ControllerSystem>(true);
    ASSERT_NE(controllers, nullptr);
    Idle(180);  // the cover fades
  }

  // ---- the desktop player's hands ----

  template <class F>
  void Frame(F change) {
    window->BeginFrame();
    change(*window);
    window->EndFrame();
    world->RunFrame(kFrame);
  }
  void Idle(int frames) {
    for (int i = 0; i < frames; ++i) Frame([](engine::WindowInput&) {});
  }
  void Hold(int key, int frames) {
    Frame([key](engine::WindowInput& w) { w.SetKey(key, true); });
    Idle(frames);
    Frame([key](engine::WindowInput& w) { w.SetKey(key, false); });
  }
  void Press(int key) {
    Hold(key, 5);
    Idle(20);
  }
  /// G when the grip is off: the racket comes into the hand.
  void Grip() {
    ASSERT_FALSE(headset->GripOn(true));
    Press('G');
  }
  void LetGo() {
    ASSERT_TRUE(headset->GripOn(true));
    Press('G');
  }

  UI::Panel* Shown() const { return UI::UIHandler::Instance(*world)->GetActivePanel(); }
  /// Where the middle of the button is drawn in the window, in pixels from the top left.
  engine::Vec2 OnScreen(engine::Button& button) const {
    auto* canvas = button.Object().GetComponentInParent<engine::Canvas>();
    auto* rect = button.GetComponent<engine::RectTransform>();
    canvas->Layout();
    const engine::Vec3 p = canvas->CanvasToWorldPoint(rect->Rect().Center());
    const engine::Camera* camera = engine::Camera::Main(*world);
    const engine::Vec3 d = glm::inverse(camera->Object().Rotation()) * (p - camera->Object().Position());
    const float t = std::tan(camera->FieldOfView * 0.5f * engine::kDegToRad);
    return {(d.x / d.z / (t * kWidth / kHeight) + 1.0f) * 0.5f * kWidth, (1.0f - d.y / d.z / t) * 0.5f * kHeight};
  }
  /// Moves the mouse onto the button once the view has turned up to the menu, and clicks.
  void Click(std::string_view panel, std::string_view name) {
    Idle(90);
    ASSERT_NE(Shown(), nullptr) << "no panel to click " << name << " on";
    ASSERT_EQ(Shown()->ID, panel);
    if (buttons.empty()) buttons = bot::FindMenuButtons(*world);
    engine::Button* button = bot::FindButton(buttons, panel, name);
    ASSERT_NE(button, nullptr) << panel << "." << name;
    const engine::Vec2 at = OnScreen(*button);
    Frame([at](engine::WindowInput& w) { w.CursorPosition = at; });
    Idle(5);
    Frame([](engine::WindowInput& w) { w.SetMouseButton(0, true); });
    Idle(8);
    Frame([](engine::WindowInput& w) { w.SetMouseButton(0, false); });
    Idle(30);
  }
  void ExpectPage(Page page) {
    UI::Panel* panel = Shown();
    ASSERT_TRUE(panel && panel->ID == "Tutorial") << "no tutorial page is shown";
    EXPECT_EQ(static_cast<int>(static_cast<UI::Panels::Tutorial*>(panel)->GetActivePart()), static_cast<int>(page));
  }

  /// A stroke as the desktop plays it: Space stands the player behind the ball facing the next
  /// part of the course (and takes the racket), the left button held while the mouse pulls back
  /// `pull` metres doses it, letting go swings. Runs until the ball rests or a page comes up.
  void Stroke(float pull) {
    // Lined up with the racket in the hand, the racket would swing round to the new stance.
    if (headset->GripOn(true)) LetGo();
    const float pixels = pull / headset->PullPerPixel;
    Frame([](engine::WindowInput& w) {
      w.SetCursorPosition({640.0f, 200.0f});
      w.SetKey(engine::Keys::Space, true);
    });
    Idle(30);
    Frame([](engine::WindowInput& w) { w.SetMouseButton(0, true); });
    for (int i = 1; i <= 27; ++i)
      Frame([&](engine::WindowInput& w) { w.SetCursorPosition({640.0f, 200.0f + pixels * static_cast<float>(i) / 27.0f}); });
    Idle(9);
    Frame([](engine::WindowInput& w) {
      w.SetMouseButton(0, false);
      w.SetKey(engine::Keys::Space, false);
    });
    Idle(45);
    for (int i = 0; i < 90 * 15 && !Shown() && !gm->RacketGhostActive(); ++i) Idle(1);
    Idle(30);
  }
  /// Plays strokes at the next part of the course (the start stick, the hoops in order, the end
  /// stick) until a page comes up, at most eight.
  void PlayUntilAPage() {
    for (int stroke = 0; stroke < 8 && !Shown(); ++stroke) {
      ::Level::Level_Path* path = gm->CurrentLevel()->LevelPath.Get();
      ASSERT_NE(path, nullptr);
      const int index = path->PathIndex();
      ::Level::PathPart* part = path->PartAt(index);
      ASSERT_NE(part, nullptr);
      const engine::Vec3 target = part->Object().Position();
      const engine::Vec3 ball = gm->CurrentLevel()->SpawnedBall()->Object().Position();
      // Through a hoop and on; firmly at the start stick, which stands just ahead of the tee; to
      // the end stick with a little to spare. How far a pull rolls the ball on the flat lawn is
      // the table of docs/controls.md.
      const bool hoop = dynamic_cast<::Level::Goal*>(part) != nullptr;
      const float spare = index == 0 ? 1.5f : hoop ? 0.8f : 0.3f;
      const float distance = glm::length(engine::Vec3(target.x - ball.x, 0.0f, target.z - ball.z)) + spare;
      constexpr float kPull[] = {0.05f, 0.08f, 0.12f, 0.17f, 0.23f, 0.3f};
      constexpr float kRolls[] = {0.19f, 0.45f, 1.07f, 2.28f, 3.9f, 6.5f};
      float pull = kPull[5];
      for (int i = 1; i < 6; ++i)
        if (distance <= kRolls[i]) {
          pull = kPull[i - 1] + (kPull[i] - kPull[i - 1]) * std::max(0.0f, distance - kRolls[i - 1]) / (kRolls[i] - kRolls[i - 1]);
          break;
        }
      Stroke(pull);
    }
    ASSERT_NE(Shown(), nullptr) << "eight strokes and no page";
  }

  // ---- what is drawn ----

  struct Draws {
    int view = 0, shadow = 0;
  };
  /// The last frame's draws of every racket's meshes (the one in the hand and the kept ones).
  Draws RacketDraws(bool inHandOnly) const {
    auto& recording = dynamic_cast<engine::RecordingBackend&>(world->Get<engine::RenderSystem>()->Backend());
    std::vector<engine::MeshRenderer*> renderers;
    for (::Racket* racket : world->FindComponents<::Racket>(true))
      if (!inHandOnly || racket == controllers->RacketInstance())
        racket->Object().GetComponentsInChildren<engine::MeshRenderer>(renderers, true);
    Draws d;
    for (const auto& draw : recording.Draws())
      for (const engine::MeshRenderer* r : renderers)
        if (draw.Mat == r->DrawnMaterial(0)) ++(draw.View < 0 ? d.shadow : d.view);
    return d;
  }
  void ExpectRacketDrawn(const char* when) {
    Idle(2);
    ::Racket* racket = controllers->RacketInstance();
    ASSERT_NE(racket, nullptr) << when << ": no racket in the hand";
    EXPECT_TRUE(racket->Object().ActiveInHierarchy()) << when;
    const Draws held = RacketDraws(true), all = RacketDraws(false);
    EXPECT_GE(held.view, 2) << when << ": the racket in the hand is not drawn (its shadow " << held.shadow << " times)";
    // Half transparent while the ball rolls, it casts none.
    if (gm->RacketGhostActive()) {
      EXPECT_GE(held.shadow, 1) << when << ": the racket casts no shadow";
    }
    EXPECT_EQ(all.view, held.view) << when << ": another racket is drawn";
    EXPECT_EQ(all.shadow, held.shadow) << when << ": another racket casts a shadow";
  }
  void ExpectNoRacket(const char* when) {
    Idle(2);
    EXPECT_EQ(controllers->RacketInstance(), nullptr) << when;
    const Draws all = RacketDraws(false);
    EXPECT_EQ(all.view, 0) << when << ": a racket is drawn with none in the hand";
    EXPECT_EQ(all.shadow, 0) << when << ": a racket's shadow is drawn with none in the hand";
  }
  /// A page that came up during play took the racket, and the keys' grips let go with it.
  void ExpectTheRacketTakenBy(Page page, const char* when) {
    ExpectPage(page);
    EXPECT_FALSE(headset->GripOn(true)) << when << ": the grip is still on";
    ExpectNoRacket(when);
  }
  /// ... and G on the page takes it again.
  void TakeTheRacketAgainOn(Page page, const char* when) {
    ExpectTheRacketTakenBy(page, when);
    if (headset->GripOn(true)) LetGo();
    Grip();
    ExpectRacketDrawn(when);
  }
  /// OK on a page that leads to its pair's second page, then OK there resumes play.
  void ReadThePair(Page second, const char* when, bool holding = true) {
    Click("Tutorial", "OK");
    ExpectPage(second);
    if (holding) ExpectRacketDrawn(when);
    else ExpectNoRacket(when);
    Click("Tutorial", "OK");
    ASSERT_EQ(Shown(), nullptr) << when << ": play did not resume";
    Idle(60);  // the view turns back down to the racket
    if (holding) ExpectRacketDrawn(when);
    else ExpectNoRacket(when);
  }
  void StartTheTutorialFromTheCoursesList() {
    Click("Levels", "Level01_Clicked");
    Click("Level", "StartLevel");
    ExpectPage(Page::Level);
  }
};

}  // namespace

TEST_F(TutorialRacketTest, TheRacketInTheHandIsDrawnThroughEveryPageAndARestartAndNoOtherNorItsShadow) {
  Click("MainMenu", "GoToLevels");
  StartTheTutorialFromTheCoursesList();
  if (HasFatalFailure()) return;
  ExpectNoRacket("the first page, before any grip");
  Grip();
  ExpectRacketDrawn("gripped on the first page");
  ReadThePair(Page::Racket, "the course and the racket pages");
  if (HasFatalFailure()) return;

  PlayUntilAPage();
  if (HasFatalFailure()) return;
  TakeTheRacketAgainOn(Page::Teleport, "the teleport page after the first stroke");
  ReadThePair(Page::BallReset, "the teleport and ball reset pages");
  if (HasFatalFailure()) return;

  PlayUntilAPage();
  if (HasFatalFailure()) return;
  // This time the racket is left on the pages and taken back in play: Space, lining up, takes it.
  ExpectTheRacketTakenBy(Page::Bonis, "the bonus page after a hoop");
  ReadThePair(Page::PauseMenu, "the bonus and pause menu pages", false);
  if (HasFatalFailure()) return;
  Frame([](engine::WindowInput& w) { w.SetKey(engine::Keys::Space, true); });
  Idle(30);
  ExpectRacketDrawn("lined up with Space after the bonus pages");
  Frame([](engine::WindowInput& w) { w.SetKey(engine::Keys::Space, false); });

  PlayUntilAPage();
  if (HasFatalFailure()) return;
  TakeTheRacketAgainOn(Page::Finish, "the last page at the end stick");
  Click("Tutorial", "OK");
  ASSERT_TRUE(Shown() && Shown()->ID == "Levels");
  ExpectNoRacket("the courses list after the tutorial");

  // Again from the courses list: the first page brings no racket until G takes it.
  StartTheTutorialFromTheCoursesList();
  if (HasFatalFailure()) return;
  TakeTheRacketAgainOn(Page::Level, "the first page of a restart");
  ReadThePair(Page::Racket, "the first pages of a restart");
  if (HasFatalFailure()) return;

  // Back to courses from the pause panel with the racket in the hand, and the tutorial again.
  Press('M');
  ASSERT_TRUE(Shown() && Shown()->ID == "LevelPaused");
  ExpectNoRacket("the pause panel");
  Click("LevelPaused", "Abort");
  StartTheTutorialFromTheCoursesList();
  if (HasFatalFailure()) return;
  TakeTheRacketAgainOn(Page::Level, "the first page after going back to the courses");
  ReadThePair(Page::Racket, "the first pages after going back to the courses");
}
