// Grabbing with a hand's touch (DirectInteractor, Interactable) and the hand models (HandPresence).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Animator.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/ManualInputBackend.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRInteractionManager.h"
#include "player/DirectInteractor.h"
#include "player/HandPresence.h"
#include "player/Interactable.h"

using namespace engine;

namespace {

/// A right hand with a touch interactor, and a 10 cm box on a shelf within its reach.
struct InteractableTest : ::testing::Test {
  World world;
  ManualInputBackend* backend = nullptr;
  DirectInteractor* hand = nullptr;
  Interactable* box = nullptr;
  Rigidbody* body = nullptr;
  SceneObject* shelf = nullptr;

  // The device pose is set before the hand and box are built, and one frame runs at the end, so
  // every test starts from objects that have already been through an update.
  void SetUp() override {
    EnablePhysics(world);
    auto b = std::make_unique<ManualInputBackend>();
    // Ownership of the backend passes to XRInput two lines down; this raw pointer is how the tests
    // keep scripting the device afterwards.
    backend = b.get();
    XRInput::Enable(world, std::move(b));
    Right().Position = Vec3(0.0f, 1.0f, 0.0f);
    world.CreateObject("Interaction").AddComponent<XRInteractionManager>();
    SceneObject& handObject = world.CreateObject("RightHand");
    handObject.AddComponent<XRController>().Node = XRNode::RightHand;
    hand = &handObject.AddComponent<DirectInteractor>();
    shelf = &world.CreateObject("Shelf");
    SceneObject& boxObject = world.CreateObject("Box", shelf);
    // With a 0.1 m cube centred at z = 0.05, the back face lies at z = 0, exactly where the hand
    // is, so the two touch from the start.
    boxObject.SetPosition(Vec3(0.0f, 1.0f, 0.05f));
    body = &boxObject.AddComponent<Rigidbody>();
    // The drags and the collision mode are read back after a release, to show that holding the box
    // leaves no trace on its body.
    body->Drag = 0.3f;
    body->AngularDrag = 0.2f;
    body->CollisionDetection = CollisionDetectionMode::Continuous;
    boxObject.AddComponent<BoxCollider>().Size = Vec3(0.1f);
    box = &boxObject.AddComponent<Interactable>();
    // Nothing to fall onto: gravity off until the box is thrown.
    body->UseGravity = false;
    Frames(1);
  }
  // Writes through this reference reach the game only when the next frame runs.
  XRDeviceState& Right() { return backend->Device(XRNode::RightHand); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world.RunFrame(1.0 / 90.0);
  }
  /// Moves the hand along `velocity` (m/s) for `seconds`, one step a frame.
  void MoveHand(Vec3 velocity, float seconds) {
    // Rounds to whole frames, halves upwards: 0.3 s gives 27 frames and 0.05 s (4.5) gives 5.
    // Truncating could lose a frame to float error.
    int frames = static_cast<int>(std::lround(seconds * 90.0f));
    for (int i = 0; i < frames; ++i) {
      // The step is a fixed 1/90 s of real motion, so the hand keeps moving even while the game's
      // time scale is 0.
      Right().Position += velocity / 90.0f;
      Frames(1);
    }
  }
};

}  // namespace

TEST_F(InteractableTest, AGripTakesTheBoxAndReleasingThrowsItWithTheHandsSmoothedMotion) {
  Right().Grip = 1.0f;
  Frames(1);
  ASSERT_TRUE(box->IsSelected());
  EXPECT_TRUE(body->IsKinematic);
  // While held, the box leaves the shelf's hierarchy; the release has to put it back.
  EXPECT_EQ(box->Object().Parent(), nullptr);

  MoveHand(Vec3(0.0f, 0.0f, 2.0f), 0.3f);
  // At 2 m/s the hand covers about 0.022 m a frame, so 0.03 m allows one frame of lag but not two
  // (0.044 m).
  EXPECT_NEAR(glm::length(body->Position() - Right().Position), 0.0f, 0.03f) << "its origin in the hand, a frame behind";
  Right().Grip = 0.0f;
  Frames(1);
  EXPECT_FALSE(box->IsSelected());
  EXPECT_NEAR(box->DetachVelocity().z, 3.0f, 0.05f) << "2 m/s times the velocity scale of 1.5";
  EXPECT_NEAR(box->DetachVelocity().x, 0.0f, 1e-3f);
  EXPECT_NEAR(body->Velocity().z, 3.0f, 0.05f) << "given to the body in the late phase";

  // From here on the body must have the settings it had before the grab, including gravity, which
  // SetUp had switched off.
  EXPECT_FALSE(body->IsKinematic);
  EXPECT_FALSE(body->UseGravity);
  EXPECT_EQ(body->Drag, 0.3f);
  EXPECT_EQ(body->AngularDrag, 0.2f);
  EXPECT_EQ(body->CollisionDetection, CollisionDetectionMode::Continuous);
  EXPECT_EQ(box->Object().Parent(), shelf) << "back under its old parent";
}

TEST_F(InteractableTest, ATurningHandThrowsTheBoxSpinningAtAQuarterOfItsTurn) {
  Right().Grip = 1.0f;
  Frames(1);
  ASSERT_TRUE(box->IsSelected());
  // 4 rad/s about the vertical for 0.3 s, longer than the smoothing looks back.
  const float degreesPerFrame = 4.0f / 90.0f * kRadToDeg;
  // 27 frames of about 2.55 degrees each turn the hand roughly 69 degrees in all; AngleAxis takes
  // degrees, hence the conversion above.
  for (int i = 0; i < 27; ++i) {
    Right().Rotation = AngleAxis(degreesPerFrame, kUp) * Right().Rotation;
    Frames(1);
  }
  Right().Grip = 0.0f;
  Frames(1);
  ASSERT_FALSE(box->IsSelected());
  EXPECT_NEAR(box->DetachAngularVelocity().y, 1.0f, 0.01f) << "4 rad/s times the angular scale of 0.25";
  EXPECT_NEAR(box->DetachAngularVelocity().x, 0.0f, 1e-3f);
  EXPECT_NEAR(box->DetachAngularVelocity().z, 0.0f, 1e-3f);
  EXPECT_NEAR(body->AngularVelocity().y, 1.0f, 0.01f) << "given to the body in the late phase";
}

TEST_F(InteractableTest, GrabbedAndReleasedInOneFrameItIsNotThrown) {
  hand->ForceSelect(*box);
  EXPECT_TRUE(box->IsSelected()) << "taken at once";
  // No frame has run since the grab, so there is no hand motion to average and the throw must come
  // out as zero.
  hand->EndManualInteraction();
  EXPECT_FALSE(box->IsSelected());
  // The body receives its throw in the late phase, so a frame has to run before its velocity means
  // anything.
  Frames(1);
  EXPECT_EQ(box->DetachVelocity(), Vec3(0.0f));
  EXPECT_EQ(body->Velocity(), Vec3(0.0f));
}

TEST_F(InteractableTest, AHandThatStoodStillLongerThanTheSmoothingDurationThrowsNothing) {
  hand->ForceSelect(*box);
  // If samples of this move still counted at the release, the throw could reach 6 m/s (4 times the
  // scale of 1.5). The 27 still frames that follow must push them out of the smoothing.
  MoveHand(Vec3(4.0f, 0.0f, 0.0f), 0.2f);
  MoveHand(Vec3(0.0f), 0.3f);
  hand->EndManualInteraction();
  EXPECT_NEAR(glm::length(box->DetachVelocity()), 0.0f, 1e-5f) << "the walk stops after the first old sample";
}

TEST_F(InteractableTest, FramesOfNoGameTimeWhileHeldLeaveTheThrowFinite) {
  hand->ForceSelect(*box);
  MoveHand(Vec3(0.0f, 0.0f, 1.0f), 0.1f);
  world.GetTime().SetTimeScale(0.0f);  // the game pauses with the box in the hand
  // The hand moves for 5 frames in which no game time passes; dividing that distance by the
  // elapsed time would give an infinite or undefined velocity.
  MoveHand(Vec3(0.0f, 0.0f, 1.0f), 0.05f);
  world.GetTime().SetTimeScale(1.0f);
  hand->EndManualInteraction();
  Vec3 v = box->DetachVelocity();
  EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
  EXPECT_LT(glm::length(v), 1.5f + 1e-3f) << "at most the hand's speed times the velocity scale";
}

TEST_F(InteractableTest, HeldByItsAttachPointTheBoxKeepsItsOffsetAndTurnsWithTheHand) {
  SceneObject& handle = world.CreateObject("Handle", &box->Object());
  handle.SetLocalPosition(Vec3(0.0f, 0.0f, -0.05f));  // on the box's back face, where the hand is
  box->AttachTransform = handle.Ref();
  hand->ForceSelect(*box);
  Right().Rotation = AngleAxis(90.0f, kUp);
  Frames(2);
  // The box's centre is 0.05 m ahead of the handle. A 90 degree turn about the vertical takes +z
  // to +x, so the centre swings from (0, 1, 0.05) to (0.05, 1, 0) while the handle stays in the
  // hand.
  EXPECT_NEAR(glm::length(body->Position() - Vec3(0.05f, 1.0f, 0.0f)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::angle(body->Rotation() * glm::inverse(AngleAxis(90.0f, kUp))), 0.0f, 1e-3f);
}

TEST(HandPresenceTest, WaitsForItsDeviceThenShowsTheHandDrivenByTriggerAndCappedGrip) {
  World world;
  auto b = std::make_unique<ManualInputBackend>();
  ManualInputBackend* backend = b.get();
  // Disconnected before input is enabled, so the first tries find no device.
  backend->Device(XRNode::LeftHand).Connected = false;
  XRInput::Enable(world, std::move(b));

  SceneObject& controllerModel = world.CreateStagedObject("Controller - Left");
  SceneObject& otherModel = world.CreateStagedObject("Another Controller");
  SceneObject& handModel = world.CreateStagedObject("Hand");
  handModel.AddComponent<Animator>();
  SceneObject& node = world.CreateStagedObject("LeftHand");
  auto& presence = node.AddComponent<HandPresence>();
  presence.controllerCharacteristics.Controller = true;
  presence.controllerCharacteristics.Left = true;
  // The model that does not match comes first, so simply taking the first entry would fail the
  // name check below.
  presence.controllerTemplates = {otherModel.Ref(), controllerModel.Ref()};
  presence.handModelTemplate = handModel.Ref();
  // Only the node is activated, once its fields are filled in; the models stay staged and serve as
  // templates to copy.
  world.ActivateStaged({&node});
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) world.RunFrame(1.0 / 90.0);
  };

  frames(200);  // 2.2 s: three tries
  EXPECT_EQ(presence.SpawnedHandModel(), nullptr);
  backend->Device(XRNode::LeftHand).Connected = true;
  backend->Device(XRNode::LeftHand).Grip = 0.9f;
  backend->Device(XRNode::LeftHand).Trigger = 0.4f;
  frames(60);  // 2.9 s
  EXPECT_EQ(presence.SpawnedHandModel(), nullptr) << "the next try is at 3 s";
  // 280 frames in all, about 3.1 s, which takes the clock past the try at 3 s.
  frames(20);
  ASSERT_NE(presence.SpawnedHandModel(), nullptr);
  ASSERT_NE(presence.SpawnedController(), nullptr);
  EXPECT_EQ(presence.SpawnedController()->Name(), "Controller - Left") << "the model named like the device";
  EXPECT_EQ(presence.SpawnedHandModel()->Parent(), &node);
  auto* animator = presence.SpawnedHandModel()->GetComponent<Animator>();
  // The grip of 0.9 is held down to 0.6, while the trigger of 0.4 passes through unchanged.
  EXPECT_FLOAT_EQ(animator->GetFloat("Grip"), 0.6f);
  EXPECT_FLOAT_EQ(animator->GetFloat("Trigger"), 0.4f);
  EXPECT_TRUE(presence.SpawnedHandModel()->ActiveSelf());
  EXPECT_FALSE(presence.SpawnedController()->ActiveSelf());

  // Both models exist already; the flag only swaps which one is active, and it is followed on the
  // next frame.
  presence.showController = true;
  frames(1);
  EXPECT_FALSE(presence.SpawnedHandModel()->ActiveSelf());
  EXPECT_TRUE(presence.SpawnedController()->ActiveSelf());

  // A new device name matches neither template. Over 2.2 s, longer than the gap between tries, the
  // node must still hold just the one hand and the one controller.
  backend->Device(XRNode::LeftHand).Name = "Unknown Controller";
  frames(200);
  EXPECT_EQ(node.ChildCount(), 2u) << "models are made once";
}
