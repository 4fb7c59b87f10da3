// The simulated headset: keyboard and mouse of the desktop window as a headset and two hands.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/render/Camera.h"
#include "engine/render/WindowInput.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/SimulatedHeadset.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRRayInteractor.h"

using namespace engine;

namespace {

// Drives the simulated headset through a real `WindowInput`: a test changes the window's state,
// runs one world frame and reads back what `XRInput` reports for the hands and the headset. The
// three pointers are borrowed and are set in `SetUp`.
struct SimulatedHeadsetTest : ::testing::Test {
  World world;
  WindowInput* window = nullptr;
  SimulatedHeadset* sim = nullptr;
  XRInput* input = nullptr;

  void SetUp() override {
    window = &world.Emplace<WindowInput>();
    // The pointer test divides by this 1280 by 720 size to turn cursor pixels into view
    // directions, so the two must change together.
    window->FramebufferWidth = 1280;
    window->FramebufferHeight = 720;
    auto b = std::make_unique<SimulatedHeadset>();
    // Taken before the move below, which leaves `b` null; the tests need the concrete type for its
    // swing phase and tuning values.
    sim = b.get();
    input = &XRInput::Enable(world, std::move(b));
    // Gives the hands a first pose, so a test can read the rest position before it touches any
    // input.
    Frame();
  }
  /// One frame with the window's state changed by `change` first (as the window reports events).
  template <class F>
  void Frame(F change) {
    // The change has to fall between `BeginFrame` and `EndFrame`, and the world runs after both,
    // so that its frame sees the finished window state.
    window->BeginFrame();
    change(*window);
    window->EndFrame();
    world.RunFrame(1.0 / 90.0);
  }
  void Frame() {
    Frame([](WindowInput&) {});
  }
  const XRDeviceState& Right() const { return input->State(XRNode::RightHand); }
  const XRDeviceState& Left() const { return input->State(XRNode::LeftHand); }
};

}  // namespace

TEST_F(SimulatedHeadsetTest, PullingTheMouseBackDrawsTheHandAndLettingGoSwingsItAtASpeedInProportion) {
  // A copy, since every later check measures against the place the hand had before the mouse
  // moved.
  const Vec3 rest = Right().Position;
  // The cursor gets to its start in a frame of its own, before the button goes down, so the pull
  // counts from y = 300.
  Frame([](WindowInput& w) { w.SetCursorPosition({640.0f, 300.0f}); });
  Frame([](WindowInput& w) { w.SetMouseButton(0, true); });
  Frame([](WindowInput& w) { w.SetCursorPosition({640.0f, 500.0f}); });  // 200 pixels towards the player
  EXPECT_EQ(sim->SwingPhase(), SimulatedHeadset::Swing::DrawBack);
  // Window y grows downwards, so going from 300 to 500 is a pull of 200 pixels. The check below
  // expects the whole of it, so it has to stay within `MaxPull`.
  const float pull = 200.0f * sim->PullPerPixel;
  EXPECT_NEAR(Right().Position.z, rest.z - pull, 1e-4f) << "drawn back along the view by the pull";
  EXPECT_GT(Right().Position.y, rest.y) << "and lifted a little";
  EXPECT_EQ(Right().Trigger, 1.0f);
  Frame([](WindowInput& w) { w.SetCursorPosition({640.0f, 100.0f}); });  // pushed forward past the start
  EXPECT_GT(Right().Position.z, rest.z - pull) << "shortening the pull brings the hand forward";
  // One centimetre in a frame of 1/90 s keeps the hand under 0.9 m/s, although the cursor jumped
  // 400 pixels.
  EXPECT_LT(Right().Position.z, rest.z - pull + 0.01f) << "but gently: a quick push must not strike the ball";
  // Restores the full pull before the release; otherwise the swing would be compared with the
  // speed of a longer pull than it had.
  Frame([](WindowInput& w) { w.SetCursorPosition({640.0f, 500.0f}); });

  Frame([](WindowInput& w) { w.SetMouseButton(0, false); });
  float fastest = 0.0f, previous = Right().Position.z;
  float passedRestAt = -1.0f;
  // The bound of 200 frames, about 2.2 s, ends the loop even if the swing never leaves its forward
  // phase.
  for (int i = 0; i < 200 && sim->SwingPhase() == SimulatedHeadset::Swing::Forward; ++i) {
    Frame();
    // Distance per frame times 90 frames per second gives m/s: 0.02 m in one frame is 1.8 m/s.
    fastest = std::max(fastest, (Right().Position.z - previous) * 90.0f);
    // Keeps the height of the first frame beyond the rest point only. That frame can lie a little
    // past it, hence the 5 mm allowed below; if the hand never gets there, the -1 fails that
    // check.
    if (passedRestAt < 0.0f && Right().Position.z > rest.z) passedRestAt = Right().Position.y;
    previous = Right().Position.z;
  }
  EXPECT_NEAR(fastest, sim->SpeedForPull(pull), 0.02f) << "the swing's speed is the pull's";
  EXPECT_NEAR(sim->SpeedForPull(sim->MaxPull) * pull / sim->MaxPull, sim->SpeedForPull(pull), 1e-5f) << "in proportion";
  EXPECT_NEAR(passedRestAt, rest.y, 0.005f) << "the hand passes its rest point at rest height";
  EXPECT_GT(Right().Position.z, rest.z) << "it follows through and stops";
  // 120 frames are 1.33 s, time for the hand to return from its follow-through.
  for (int i = 0; i < 120; ++i) Frame();
  EXPECT_EQ(sim->SwingPhase(), SimulatedHeadset::Swing::Rest);
  EXPECT_NEAR(glm::length(Right().Position - rest), 0.0f, 1e-4f);
}

TEST(SimulatedHeadsetRates, TheSwingMovesTheHandAlongTheSamePathInTimeAt72And90And120Hz) {
  // The hand's position against time through the forward swing, sampled by each rate's frames:
  // the same path.
  std::vector<std::pair<double, float>> paths[3];
  // The order matters: index 1, 90 Hz, is the reference path that the comparison below
  // interpolates.
  const int rates[] = {72, 90, 120};
  for (int r = 0; r < 3; ++r) {
    World world;
    WindowInput& window = world.Emplace<WindowInput>();
    auto backend = std::make_unique<SimulatedHeadset>();
    SimulatedHeadset& headset = *backend;
    XRInput& input = XRInput::Enable(world, std::move(backend));
    const double dt = 1.0 / rates[r];
    // The fixture's frame with this run's own time step; the fixture itself is fixed at 90 Hz.
    auto frame = [&](auto change) {
      window.BeginFrame();
      change(window);
      window.EndFrame();
      world.RunFrame(dt);
    };
    frame([](WindowInput& w) { w.SetCursorPosition({640.0f, 300.0f}); });
    frame([](WindowInput& w) { w.SetMouseButton(0, true); });
    frame([](WindowInput& w) { w.SetCursorPosition({640.0f, 450.0f}); });
    frame([](WindowInput& w) { w.SetMouseButton(0, false); });
    // Times count from here because the four frames so far lasted 56 ms at 72 Hz but only 33 ms at
    // 120 Hz.
    const double released = world.GetTime().RealtimeSinceStartup();
    while (headset.SwingPhase() == SimulatedHeadset::Swing::Forward) {
      frame([](WindowInput&) {});
      paths[r].emplace_back(world.GetTime().RealtimeSinceStartup() - released, input.State(XRNode::RightHand).Position.z);
    }
  }
  // Each 72 and 120 Hz sample lies on the 90 Hz path (interpolated between its samples).
  for (int r : {0, 2})
    for (const auto& [t, z] : paths[r]) {
      const auto& p = paths[1];
      // Pairs compare by time first and then by position, so the very low position makes this find
      // the first sample at or after `t`, even when the times are equal.
      auto after = std::lower_bound(p.begin(), p.end(), std::make_pair(t, -1e9f));
      // A sample without a 90 Hz neighbour on both sides is skipped, such as the first at 120 Hz:
      // 8.3 ms, before the reference's first at 11.1 ms.
      if (after == p.begin() || after == p.end()) continue;
      auto before = after - 1;
      // The second 120 Hz sample, at 16.7 ms, lies between 11.1 and 22.2 ms, so `u` is 0.5.
      const float u = static_cast<float>((t - before->first) / (after->first - before->first));
      // The path curves within a frame only where it speeds up or slows down: a few millimetres.
      EXPECT_NEAR(z, before->second + (after->second - before->second) * u, 0.004f) << rates[r] << " Hz at " << t << " s";
    }
}

TEST_F(SimulatedHeadsetTest, TheWheelScrollsAMenuListUnderTheRayAndOtherwiseRaisesTheHand) {
  const float height = Right().Position.y;
  Frame([](WindowInput& w) { w.Scroll = Vec2(0.0f, 2.0f); });
  EXPECT_NEAR(Right().Position.y, height + 0.04f, 1e-4f) << "no menu ray: the hand rises 2 cm a step";
  EXPECT_EQ(Right().Thumbstick, Vec2(0.0f));

  SceneObject& offset = world.CreateObject("CameraOffset");
  SceneObject& head = world.CreateObject("Camera", &offset);
  head.SetTag("MainCamera");
  head.AddComponent<Camera>();
  SceneObject& ui = world.CreateObject("RightUI", &offset);
  ui.AddComponent<XRController>().Node = XRNode::RightHand;
  ui.AddComponent<XRRayInteractor>();
  // The ray gets a frame of its own, so the wheel step that follows meets one that is already
  // there.
  Frame();
  Frame([](WindowInput& w) { w.Scroll = Vec2(0.0f, -1.0f); });
  EXPECT_EQ(Right().Thumbstick.y, -1.0f) << "over a menu a wheel step pushes the stick down, as a thumbstick scrolls";
  // Starts at 1 for the frame that turned the wheel. The loop also counts the frame in which the
  // stick returns to zero, which the tolerance of 2.5 frames covers.
  int pushed = 1;
  while (Right().Thumbstick.y != 0.0f && pushed < 100) {
    Frame();
    ++pushed;
  }
  EXPECT_NEAR(pushed / 90.0f, sim->ScrollSecondsPerStep, 2.5f / 90.0f) << "for a moment per step";
}

TEST_F(SimulatedHeadsetTest, KeysWorkTheButtonsOfTheActiveHandAndTheHeadset) {
  Frame([](WindowInput& w) { w.SetKey('G', true); });
  EXPECT_EQ(Right().Grip, 1.0f) << "the right hand is active at first";
  // Letting go of G must leave the grip as it is, because only a press toggles it. Up and Right
  // together give a stick of length 1, so each axis reads 0.7071 and not 1.
  Frame([](WindowInput& w) {
    w.SetKey('G', false);
    w.SetKey(Keys::Up, true);
    w.SetKey(Keys::Right, true);
    w.SetKey('R', true);
    w.SetKey(Keys::Escape, true);
  });
  EXPECT_NEAR(Right().Thumbstick.x, 0.7071f, 1e-4f);
  EXPECT_NEAR(Right().Thumbstick.y, 0.7071f, 1e-4f);
  EXPECT_TRUE(Right().PrimaryButton);
  EXPECT_TRUE(Left().MenuButton) << "the menu button is the left controller's";
  EXPECT_EQ(Right().Grip, 1.0f) << "the grip key toggles";

  // The arrows are released before the left hand takes over; with Up still held, its stick could
  // not read exactly (-1, 0) below.
  Frame([](WindowInput& w) {
    w.SetKey(Keys::Up, false);
    w.SetKey(Keys::Right, false);
    w.SetKey('R', false);
    w.SetKey(Keys::Escape, false);
    w.SetKey(Keys::Tab, true);
  });
  Frame([](WindowInput& w) {
    w.SetKey(Keys::Tab, false);
    // A fresh press, now that Tab has made the left hand active: it toggles the left grip and
    // leaves the right one on.
    w.SetKey('G', true);
    w.SetKey(Keys::Left, true);
  });
  EXPECT_EQ(Left().Grip, 1.0f);
  EXPECT_EQ(Right().Grip, 1.0f) << "each hand keeps its own grip";
  EXPECT_EQ(Left().Thumbstick, Vec2(-1.0f, 0.0f));
  EXPECT_EQ(Right().Thumbstick, Vec2(0.0f));

  Frame([](WindowInput& w) {
    w.SetKey('H', true);
    w.Focused = false;
  });
  EXPECT_FALSE(input->Headset().UserPresent);
  EXPECT_FALSE(input->Headset().InputFocus);
}

TEST_F(SimulatedHeadsetTest, WhileTheHandsMenuRayIsShownItPointsWhereTheMouseDoes) {
  SceneObject& offset = world.CreateObject("CameraOffset");
  SceneObject& head = world.CreateObject("Camera", &offset);
  head.SetTag("MainCamera");
  auto& camera = head.AddComponent<Camera>();
  head.AddComponent<XRController>().Node = XRNode::Head;
  SceneObject& ui = world.CreateObject("RightUI", &offset);
  ui.AddComponent<XRController>().Node = XRNode::RightHand;
  auto& ray = ui.AddComponent<XRRayInteractor>();
  const Vec2 cursor(900.0f, 200.0f);
  Frame([&](WindowInput& w) { w.SetCursorPosition(cursor); });
  // A second frame with the cursor unmoved, so that the head, the hand and the ray are compared at
  // rest.
  Frame();

  // The point 3.5 m along the mouse's ray through the view.
  float t = std::tan(camera.FieldOfView * 0.5f * kDegToRad);
  // The cursor at (900, 200) is 0.406 right and 0.444 up on a scale from -1 to 1; y is flipped
  // because window y grows downwards. The field of view is vertical, so only x is multiplied by
  // the aspect ratio.
  Vec3 dir = glm::normalize(
      Vec3((2.0f * cursor.x / 1280.0f - 1.0f) * t * 1280.0f / 720.0f, (1.0f - 2.0f * cursor.y / 720.0f) * t, 1.0f));
  Vec3 target = head.Position() + head.Rotation() * dir * sim->PointerDistance;
  Vec3 toTarget = target - ray.PointerOrigin();
  // The cross product of a unit direction with the vector to the target has the length of the
  // target's distance from the ray's line. Comparing directions would not do, since the hand's ray
  // and the view's start from different places and need to meet only at the target.
  float miss = glm::length(glm::cross(glm::normalize(ray.PointerDirection()), toTarget));
  EXPECT_LT(miss, 1e-3f);

  EXPECT_FALSE(window->CursorLockWanted) << "over a menu the mouse is the pointer";
  // A click quicker than a frame (down and up between two frames) still presses for a frame.
  Frame([](WindowInput& w) {
    // Both events fall within one window frame, so the button is already up when the world runs;
    // the press must still show for that frame and be gone in the next.
    w.SetMouseButton(0, true);
    w.SetMouseButton(0, false);
  });
  EXPECT_EQ(Right().Trigger, 1.0f);
  Frame();
  EXPECT_EQ(Right().Trigger, 0.0f);

  ui.SetActive(false);  // no menu ray: the hand goes back to its place in front of the body
  Frame();
  EXPECT_NEAR(Right().Position.z, sim->HandReach, 1e-4f);
  EXPECT_TRUE(window->CursorLockWanted) << "in play the mouse aims and pulls past the screen's edge";
}
