// XR input: feature reads, device and application events, tracked nodes, haptics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/ManualInputBackend.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRManager.h"

using namespace engine;

namespace {

/// Notes what the left hand looks like from inside a frame update and a physics step.
class Reader : public Component {
  CROQUET_COMPONENT(Reader, "Reader")
 public:
  Ref<XRController> Hand;
  // Both start at -1 because a failed TryGetGrip leaves its argument alone, so a failed read or a
  // hook that never ran cannot pass for the 0.25 the test sets.
  float gripInUpdate = -1, gripInStep = -1;
  Vec3 handInUpdate{0.0f};

 protected:
  void OnUpdate() override {
    Hand->Device().TryGetGrip(gripInUpdate);
    handInUpdate = Hand->Object().Position();
  }
  void OnPhysicsStep() override { Hand->Device().TryGetGrip(gripInStep); }
};

struct XRInputTest : ::testing::Test {
  World world;
  XRManager manager;
  // Borrowed: the XRInput takes over the backend in SetUp, and this pointer stays behind so that
  // tests can change device states between frames.
  ManualInputBackend* backend = nullptr;
  XRInput* input = nullptr;

  void SetUp() override {
    world.Set<XRManager>(&manager);
    auto b = std::make_unique<ManualInputBackend>("bench display");
    backend = b.get();
    input = &XRInput::Enable(world, std::move(b));
  }
  // One step at 90 Hz, about 11.1 ms. Tests change the backend first and then call this, since
  // device handles are expected to show the change after the frame.
  void Frame() { world.RunFrame(1.0 / 90.0); }
};

}  // namespace

TEST_F(XRInputTest, AReadFailsWhenTheDeviceDoesNotOfferTheFeatureOrIsGone) {
  Frame();
  // The handle is taken once and kept on purpose: the reads below go through it after the features
  // change and again after the device is gone.
  InputDevice left = input->GetDeviceAtXRNode(XRNode::LeftHand);
  backend->Device(XRNode::LeftHand).Grip = 0.7f;
  backend->Device(XRNode::LeftHand).MenuButton = true;
  // Clears the grip bit alone. The state still holds 0.7, so the read below has to fail because of
  // the missing feature and not for want of a value.
  backend->Device(XRNode::LeftHand).Features = XRFeature::All & ~XRFeature::Grip;
  Frame();
  float grip = -1.0f;
  bool menu = false;
  Vec2 stick(9.0f);
  EXPECT_FALSE(left.TryGetGrip(grip));
  EXPECT_EQ(grip, -1.0f) << "a failed read leaves the value alone";
  EXPECT_TRUE(left.TryGetMenuButton(menu));
  EXPECT_TRUE(menu);
  EXPECT_TRUE(left.TryGetThumbstick(stick));

  float trigger = -1.0f;
  EXPECT_FALSE(input->GetDeviceAtXRNode(XRNode::Head).TryGetTrigger(trigger)) << "a headset has no trigger";
  backend->Device(XRNode::LeftHand).Connected = false;
  Frame();
  EXPECT_FALSE(left.IsValid());
  EXPECT_FALSE(left.TryGetMenuButton(menu));
  EXPECT_EQ(left.Name(), "");
  EXPECT_FALSE(InputDevice().TryGetThumbstick(stick)) << "a handle without input reads nothing";
}

TEST_F(XRInputTest, DeviceAndApplicationEventsCarryTheNodeAndComeAtTheStartOfTheFrame) {
  std::vector<std::string> events;
  input->DeviceConnected.Add([&](XRNode n) { events.push_back(std::string("+") + XRNodeWord(n)); });
  input->DeviceDisconnected.Add([&](XRNode n) { events.push_back(std::string("-") + XRNodeWord(n)); });
  input->ApplicationPause.Add([&](bool paused) { events.push_back(paused ? "pause" : "resume"); });
  Frame();
  // The handlers were added before the first frame, so the devices present from the start are
  // reported too, in the order left, right, head.
  EXPECT_EQ(events, (std::vector<std::string>{"+left", "+right", "+head"}));
  events.clear();
  // A lost device and two application events fall into one frame: the device event is expected
  // first, then the application events in the order they were queued.
  backend->Device(XRNode::RightHand).Connected = false;
  backend->QueueApplicationEvent(ApplicationEvent::Pause);
  backend->QueueApplicationEvent(ApplicationEvent::Resume);
  Frame();
  EXPECT_EQ(events, (std::vector<std::string>{"-right", "pause", "resume"}));
  events.clear();
  Frame();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(manager.DisplayName(), "bench display") << "the backend names the display device";
}

TEST_F(XRInputTest, TrackedNodesStandAtThisFramesPoseBeforeAnyComponentRuns) {
  SceneObject& offset = world.CreateObject("CameraOffset");
  // The shift of 10 along x tells world from local space: the local pose (0, 1, 0.5) must be read
  // as (10, 1, 0.5).
  offset.SetPosition(Vec3(10.0f, 0.0f, 0.0f));
  SceneObject& hand = world.CreateObject("LeftHand", &offset);
  auto& controller = hand.AddComponent<XRController>();
  controller.Node = XRNode::LeftHand;
  auto& reader = world.CreateObject("Reader").AddComponent<Reader>();
  reader.Hand = &controller;
  backend->Device(XRNode::LeftHand).Position = Vec3(0.0f, 1.0f, 0.5f);
  backend->Device(XRNode::LeftHand).Grip = 0.25f;
  Frame();
  EXPECT_EQ(reader.gripInUpdate, 0.25f);
  EXPECT_EQ(reader.gripInStep, 0.25f);
  EXPECT_EQ(reader.handInUpdate, Vec3(10.0f, 1.0f, 0.5f)) << "the pose is local to the camera offset";

  // The pose moves while the hand is hidden. The frame must leave y at 1.0, and SetActive alone,
  // with no further frame, must bring it to 1.2.
  backend->Device(XRNode::LeftHand).Position = Vec3(0.0f, 1.2f, 0.5f);
  hand.SetActive(false);
  Frame();
  EXPECT_EQ(hand.LocalPosition().y, 1.0f) << "a hidden node is not tracked";
  hand.SetActive(true);
  EXPECT_EQ(hand.LocalPosition().y, 1.2f) << "shown again, it stands at this frame's pose at once";
}

TEST_F(XRInputTest, HapticImpulsesAreClampedRecordedAndRefusedWithoutHaptics) {
  Frame();
  EXPECT_TRUE(input->SendHapticImpulse(XRNode::RightHand, 1.7f, 0.1f));
  ASSERT_EQ(input->HapticCount(), 1u);
  EXPECT_EQ(input->Haptic(0).Amplitude, 1.0f);
  EXPECT_EQ(input->Haptic(0).Node, XRNode::RightHand);
  EXPECT_FALSE(input->SendHapticImpulse(XRNode::Head, 0.5f, 0.1f)) << "the headset offers no haptics";
  backend->Device(XRNode::LeftHand).Connected = false;
  Frame();
  EXPECT_FALSE(input->GetDeviceAtXRNode(XRNode::LeftHand).SendHapticImpulse(0.5f, 0.1f));
  // Amplitudes run from 0 to 0.99. With the one impulse accepted earlier the total is 101, as the
  // two refused ones do not count, while the list keeps only the latest kKeptHaptics entries.
  for (int i = 0; i < 100; ++i) input->SendHapticImpulse(XRNode::RightHand, i / 100.0f, 0.05f);
  EXPECT_EQ(input->TotalHaptics(), 101u);
  EXPECT_EQ(input->HapticCount(), XRInput::kKeptHaptics);
  EXPECT_EQ(input->Haptic(XRInput::kKeptHaptics - 1).Amplitude, 0.99f) << "the newest is last";
}

TEST_F(XRInputTest, DevicesAreFoundByTheirCharacteristics) {
  Frame();
  std::vector<InputDevice> found;
  // A device must have both bits: the left controller shares Controller but lacks Right, so one
  // device is left.
  input->GetDevicesWithCharacteristics(XRCharacteristic::Controller | XRCharacteristic::Right, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Node(), XRNode::RightHand);
  EXPECT_EQ(found[0].Name(), "Controller - Right");
  // The vector still holds the earlier result. A size of 2 shows that the call replaces the
  // contents, since appending would give 3.
  input->GetDevicesWithCharacteristics(XRCharacteristic::HeldInHand, found);
  EXPECT_EQ(found.size(), 2u);
  backend->Device(XRNode::RightHand).Connected = false;
  Frame();
  input->GetDevicesWithCharacteristics(XRCharacteristic::Controller | XRCharacteristic::Right, found);
  EXPECT_TRUE(found.empty());
}
