// The simulated headset: keyboard and mouse of the desktop window as a headset and two hands.
#include <gtest/gtest.h>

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

struct SimulatedHeadsetTest : ::testing::Test {
  World world;
  WindowInput* window = nullptr;
  SimulatedHeadset* sim = nullptr;
  XRInput* input = nullptr;

  void SetUp() override {
    window = &world.Emplace<WindowInput>();
    window->FramebufferWidth = 1280;
    window->FramebufferHeight = 720;
    auto b = std::make_unique<SimulatedHeadset>();
    sim = b.get();
    input = &XRInput::Enable(world, std::move(b));
    Frame();
  }
  /// One frame with the window's state changed by `change` first (as the window reports events).
  template <class F>
  void Frame(F change) {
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

TEST_F(SimulatedHeadsetTest, HoldingTheMouseDrawsTheHandBackAndReleasingSwingsItThroughItsRest) {
  const Vec3 rest = Right().Position;
  Frame([](WindowInput& w) { w.SetMouseButton(0, true); });
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_EQ(sim->SwingPhase(), SimulatedHeadset::Swing::DrawBack);
  EXPECT_NEAR(Right().Position.z, rest.z - sim->MaxDrawBack, 1e-4f) << "drawn back fully along the view";
  EXPECT_GT(Right().Position.y, rest.y) << "and lifted a little";
  EXPECT_EQ(Right().Trigger, 1.0f);

  Frame([](WindowInput& w) { w.SetMouseButton(0, false); });
  float fastest = 0.0f, previous = Right().Position.z;
  float passedRestAt = -1.0f;
  for (int i = 0; i < 60 && sim->SwingPhase() == SimulatedHeadset::Swing::Forward; ++i) {
    Frame();
    fastest = std::max(fastest, (Right().Position.z - previous) * 90.0f);
    if (passedRestAt < 0.0f && Right().Position.z > rest.z) passedRestAt = Right().Position.y;
    previous = Right().Position.z;
  }
  EXPECT_NEAR(fastest, sim->SwingSpeedMax, 0.05f) << "a full draw swings at full speed";
  EXPECT_NEAR(passedRestAt, rest.y, 0.01f) << "the hand passes its rest point at rest height";
  EXPECT_NEAR(Right().Position.z, rest.z + sim->FollowThrough, 1e-4f);
  for (int i = 0; i < 120; ++i) Frame();
  EXPECT_EQ(sim->SwingPhase(), SimulatedHeadset::Swing::Rest);
  EXPECT_NEAR(glm::length(Right().Position - rest), 0.0f, 1e-4f);
}

TEST_F(SimulatedHeadsetTest, KeysWorkTheButtonsOfTheActiveHandAndTheHeadset) {
  Frame([](WindowInput& w) { w.SetKey('G', true); });
  EXPECT_EQ(Right().Grip, 1.0f) << "the right hand is active at first";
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

  Frame([](WindowInput& w) {
    w.SetKey(Keys::Up, false);
    w.SetKey(Keys::Right, false);
    w.SetKey('R', false);
    w.SetKey(Keys::Escape, false);
    w.SetKey(Keys::Tab, true);
  });
  Frame([](WindowInput& w) {
    w.SetKey(Keys::Tab, false);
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
  Frame([&](WindowInput& w) { w.CursorPosition = cursor; });
  Frame();

  // The point 3.5 m along the mouse's ray through the view.
  float t = std::tan(camera.FieldOfView * 0.5f * kDegToRad);
  Vec3 dir = glm::normalize(Vec3((2.0f * cursor.x / 1280.0f - 1.0f) * t * 1280.0f / 720.0f, (1.0f - 2.0f * cursor.y / 720.0f) * t, 1.0f));
  Vec3 target = head.Position() + head.Rotation() * dir * sim->PointerDistance;
  Vec3 toTarget = target - ray.PointerOrigin();
  float miss = glm::length(glm::cross(glm::normalize(ray.PointerDirection()), toTarget));
  EXPECT_LT(miss, 1e-3f);

  ui.SetActive(false);  // no menu ray: the hand goes back to its place in front of the body
  Frame();
  EXPECT_NEAR(Right().Position.z, sim->HandReach, 1e-4f);
}
