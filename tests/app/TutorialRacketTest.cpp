// The tutorial as a newcomer plays it on a desktop, from the default start (the loading scene,
// then the game scene): the mouse clicks the menu's buttons where they are drawn, G grips and
// lets go, W A S D walk behind the ball, the left button swings. Through every tutorial page and
// a restart from the courses list, the racket in the hand is drawn, and a racket that is not in
// the hand is not drawn, not even as a shadow. A page that comes up during play takes the racket
// away; the grip held through it must be pressed again, while the page is shown or after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"
#include "core/GameManager.h"
#include "core/Level.h"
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
#include "menus/Bindable.h"
#include "menus/Panel.h"
#include "menus/UIHandler.h"
#include "menus/panels/Tutorial.h"
#include "course/Goal.h"
#include "course/Level_Path.h"
#include "course/PathPart.h"
#include "player/Ball.h"
#include "player/ControllerSystem.h"
#include "player/Racket.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr double kFrame = 1.0 / 90.0;
using Page = UI::Panels::Tutorial::Part;

struct TutorialRacketTest : ::testing::Test {
  engine::WindowInput* window = nullptr;
  engine::SimulatedHeadset* headset = nullptr;
  app::Session session{[this] {
    app::SessionOptions o;
    o.assetsDir = CROQUET_SOURCE_DIR "/assets";
    o.displayName = "desktop";  // no online services
    o.width = kWidth;
    o.height = kHeight;
    o.makeXRInput = [this](engine::World& world) -> std::unique_ptr<engine::XRInputBackend> {
      window = &world.Emplace<engine::WindowInput>();
      window->FramebufferWidth = kWidth;
      window->FramebufferHeight = kHeight;
      auto backend = std::make_unique<engine::SimulatedHeadset>("desktop");
      headset = backend.get();
      return backend;
    };
    return o;
  }()};
  engine::World* world = nullptr;
  GameManager* gm = nullptr;
  ControllerSystem* controllers = nullptr;

  void SetUp() override {
    ASSERT_TRUE(session.Start());
    world = &session.World();
    ASSERT_TRUE(session.LoadScene("Loading"));
    for (int i = 0; i < 900 && !GameManager::Instance(); ++i) Idle(1);
    gm = GameManager::Instance();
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

  UI::Panel* Shown() const { return UI::UIHandler::Instance()->GetActivePanel(); }
  engine::Button* FindButton(std::string_view panel, std::string_view name) const {
    for (UI::Bindable* b : world->FindComponents<UI::Bindable>(true)) {
      const UI::Panel* p = b->Panel.Get();
      if (!p || p->ID != panel) continue;
      for (const UI::Bindable::Binding& binding : b->Bindings)
        if (binding.BindingType == UI::Bindable::eBindingType::Button && binding.VarName == name)
          if (auto* button = dynamic_cast<engine::Button*>(binding.Component.Get())) return button;
    }
    return nullptr;
  }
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
    engine::Button* button = FindButton(panel, name);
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

  /// Turns to face from the ball towards `target` (a drag with the right button) and walks until
  /// the racket's head lies just behind the ball on that line (the hand at rest is 0.45 m ahead
  /// of the feet, the middle of its head 0.2 m further).
  void StandBehindTheBall(engine::Vec3 target) {
    const engine::Vec3 ball = gm->CurrentLevel()->SpawnedBall()->Object().Position();
    engine::Vec3 dir = target - ball;
    dir.y = 0.0f;
    dir = glm::normalize(dir);
    const engine::Vec3 view = engine::Camera::Main(*world)->Object().Forward();
    float turn = (std::atan2(dir.x, dir.z) - std::atan2(view.x, view.z)) * engine::kRadToDeg;
    if (turn > 180.0f) turn -= 360.0f;
    if (turn < -180.0f) turn += 360.0f;
    const float pixels = turn / headset->LookDegreesPerPixel;
    Frame([](engine::WindowInput& w) { w.SetMouseButton(1, true); });
    Frame([pixels](engine::WindowInput& w) { w.CursorPosition.x += pixels; });
    Frame([](engine::WindowInput& w) { w.SetMouseButton(1, false); });
    const engine::Vec3 feet = engine::Camera::Main(*world)->Object().Position();
    engine::Vec3 d = ball - dir * 0.65f - feet;
    d.y = 0.0f;
    const engine::Vec3 right(dir.z, 0.0f, -dir.x);
    const float step = headset->WalkSpeed * static_cast<float>(kFrame);
    const float ahead = glm::dot(d, dir), aside = glm::dot(d, right);
    if (int n = static_cast<int>(std::lround(std::abs(aside) / step)); n > 0) Hold(aside > 0 ? 'D' : 'A', n - 1);
    if (int n = static_cast<int>(std::lround(std::abs(ahead) / step)); n > 0) Hold(ahead > 0 ? 'W' : 'S', n - 1);
    Idle(30);
  }
  /// Draws back for `seconds` and swings through; runs until the ball rests or a page comes up.
  void Swing(float seconds) {
    Frame([](engine::WindowInput& w) { w.SetMouseButton(0, true); });
    Idle(static_cast<int>(seconds * 90.0f));
    Frame([](engine::WindowInput& w) { w.SetMouseButton(0, false); });
    Idle(45);
    for (int i = 0; i < 90 * 15 && !Shown() && !gm->RacketGhostActive(); ++i) Idle(1);
  }
  /// Plays a stroke towards `target` and waits until the ball rests or a page comes up.
  void Stroke(engine::Vec3 target, float drawSeconds) {
    if (headset->GripOn(true)) LetGo();
    StandBehindTheBall(target);
    Grip();
    Swing(drawSeconds);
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
      // A ball rolls about 2.6 v^2 metres on this lawn (v in m/s, about the hand's speed).
      // Through a hoop and on; the end stick with a little to spare; the start stick harder, so
      // that the racket's follow-through does not reach the ball again.
      const bool endStick = index > 0 && !dynamic_cast<::Level::Goal*>(part);
      const float distance = glm::length(engine::Vec3(target.x - ball.x, 0.0f, target.z - ball.z)) + (endStick ? 0.3f : 0.8f);
      const float speed = std::sqrt(distance / 2.6f);
      const float draw = std::clamp((speed - headset->SwingSpeedMin) / (headset->SwingSpeedMax - headset->SwingSpeedMin) *
                                        headset->MaxDrawBack / headset->DrawBackSpeed, 0.02f, 0.5f);
      Stroke(target, draw);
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
      if (!inHandOnly || racket == controllers->RacketInstance()) racket->Object().GetComponentsInChildren<engine::MeshRenderer>(renderers, true);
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
  /// A page that came up with the grip held: the racket went with it, and comes back with a new
  /// press of the grip while the page is shown.
  void TakeTheRacketAgainOn(Page page, const char* when) {
    ExpectPage(page);
    ASSERT_TRUE(headset->GripOn(true));
    ExpectNoRacket(when);
    LetGo();
    Grip();
    ExpectRacketDrawn(when);
  }
  /// OK on a page that leads to its pair's second page, then OK there resumes play.
  void ReadThePair(Page second, const char* when) {
    Click("Tutorial", "OK");
    ExpectPage(second);
    ExpectRacketDrawn(when);
    Click("Tutorial", "OK");
    ASSERT_EQ(Shown(), nullptr) << when << ": play did not resume";
    Idle(60);  // the view turns back down to the racket
    ExpectRacketDrawn(when);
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
  TakeTheRacketAgainOn(Page::Bonis, "the bonus page after a hoop");
  ReadThePair(Page::PauseMenu, "the bonus and pause menu pages");
  if (HasFatalFailure()) return;

  PlayUntilAPage();
  if (HasFatalFailure()) return;
  TakeTheRacketAgainOn(Page::Finish, "the last page at the end stick");
  Click("Tutorial", "OK");
  ASSERT_TRUE(Shown() && Shown()->ID == "Levels");
  ExpectNoRacket("the courses list after the tutorial");

  // Again from the courses list, the grip still held: the first page brings no racket until it
  // is pressed again.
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
