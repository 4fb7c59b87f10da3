// The rig, exclusive locomotion, and teleporting with a teleport ray.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/LocomotionSystem.h"
#include "engine/xr/ManualInputBackend.h"
#include "engine/xr/Teleportation.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRRayInteractor.h"
#include "engine/xr/XRRig.h"

using namespace engine;

namespace {

// The heading in degrees about the up axis: 0 looks along +z, 90 along +x and -90 along -x. The
// height of the direction drops out, so (-1, 0.5, 0) also gives -90. A direction straight up has
// no meaningful result.
float YawOf(Quat q) {
  Vec3 f = q * kForward;
  return std::atan2(f.x, f.z) * kRadToDeg;
}

/// What the game does with a teleport ray: hide it in its update once the stick comes back.
class HideOnRelease : public Component {
  CROQUET_COMPONENT(HideOnRelease, "HideOnRelease")
 public:
  Ref<XRRayInteractor> Ray;

 protected:
  // A stick that is pushed less than 0.2 counts as back. Hiding acts on the whole object, so the
  // ray and the controller beside it are switched off together.
  void OnUpdate() override {
    Vec2 stick;
    if (Ray && Ray->Controller->Device().TryGetThumbstick(stick) && glm::length(stick) < 0.2f) Ray->Object().SetActive(false);
  }
};

/// A rig standing at (1, 0, 1) turned by 30 degrees, the head off its origin, a right hand with
/// an arced teleport ray, a floor that is a teleport area and a wall that is not.
struct LocomotionTest : ::testing::Test {
  World world;
  // The world owns the objects and components these point to, so the pointers hold only as long as
  // the world does.
  ManualInputBackend* backend = nullptr;
  XRRig* rig = nullptr;
  LocomotionSystem* system = nullptr;
  TeleportationProvider* provider = nullptr;
  XRRayInteractor* ray = nullptr;
  SceneObject* camera = nullptr;
  int started = 0, ended = 0;

  void SetUp() override {
    EnablePhysics(world);
    auto b = std::make_unique<ManualInputBackend>();
    // Taken before the move below, which leaves b empty; the tests steer the devices through this
    // pointer.
    backend = b.get();
    XRInput::Enable(world, std::move(b));
    // The head stands beside the rig's origin on purpose: a move that put the rig and not the
    // camera on the target would miss by this offset.
    backend->Device(XRNode::Head).Position = Vec3(0.3f, 1.6f, 0.2f);
    backend->Device(XRNode::RightHand).Position = Vec3(0.2f, 1.0f, 0.3f);

    SceneObject& floor = world.CreateObject("Floor");
    // The box is 0.1 thick and centred at -0.05, so its top lies at y = 0, the height at which
    // landings are expected.
    floor.SetPosition(Vec3(0.0f, -0.05f, 0.0f));
    floor.AddComponent<BoxCollider>().Size = Vec3(40.0f, 0.1f, 40.0f);
    floor.AddComponent<TeleportationArea>();
    SceneObject& wall = world.CreateObject("Wall");
    // The near face is at x = -1.9, and there is no teleport area on it, so a ray can hit it
    // without having a valid target.
    wall.SetPosition(Vec3(-2.0f, 1.0f, 1.0f));
    wall.AddComponent<BoxCollider>().Size = Vec3(0.2f, 2.0f, 10.0f);

    SceneObject& root = world.CreateObject("Rig");
    // The camera and the hand hang below the offset, which hangs below the rig, so moving or
    // turning the rig carries both along.
    SceneObject& offset = world.CreateObject("CameraOffset", &root);
    camera = &world.CreateObject("Camera", &offset);
    camera->AddComponent<XRController>().Node = XRNode::Head;
    SceneObject& hand = world.CreateObject("RightTeleport", &offset);
    hand.AddComponent<XRController>().Node = XRNode::RightHand;
    SceneObject& reticle = world.CreateObject("Reticle", &hand);
    ray = &hand.AddComponent<XRRayInteractor>();
    ray->Mode = XRRayInteractor::eMode::Teleport;
    ray->LineType = XRRayInteractor::eLineType::ProjectileCurve;
    ray->Reticle = reticle.Ref();
    rig = &root.AddComponent<XRRig>();
    rig->CameraOffset = offset.Ref();
    rig->CameraObject = camera->Ref();
    system = &root.AddComponent<LocomotionSystem>();
    provider = &root.AddComponent<TeleportationProvider>();
    provider->LocomotionStarted.Add([this](LocomotionSystem&) { ++started; });
    provider->LocomotionEnded.Add([this](LocomotionSystem&) { ++ended; });
    // The rig is placed after its parts are built. The frames that follow bring the device poses
    // into the scene, since tests read the camera right after this.
    root.SetPositionAndRotation(Vec3(1.0f, 0.0f, 1.0f), AngleAxis(30.0f, kUp));
    Frames(2);
  }
  void Frames(int n) {
    // A fixed step of 1/90 second, so timing depends on the number of frames and not on the
    // machine: 50 frames are about 0.56 seconds.
    for (int i = 0; i < n; ++i) world.RunFrame(1.0 / 90.0);
  }
};

}  // namespace

TEST_F(LocomotionTest, TheRigMovesAndTurnsSoThatTheCameraStandsAndLooksWhereAsked) {
  EXPECT_NEAR(rig->CameraHeight(), 1.6f, 1e-5f);
  // The height equals the camera's height above the rig, so the rig has to stay at y = 0, which
  // the last check relies on.
  const Vec3 target(4.0f, 1.6f, -2.0f);
  ASSERT_TRUE(rig->MoveCameraTo(target));
  EXPECT_NEAR(glm::length(camera->Position() - target), 0.0f, 1e-5f);
  EXPECT_NEAR(YawOf(rig->Object().Rotation()), 30.0f, 1e-3f) << "moving does not turn";

  ASSERT_TRUE(rig->FaceCameraTowards(Vec3(-1.0f, 0.5f, 0.0f)));
  EXPECT_NEAR(YawOf(camera->Rotation()), -90.0f, 1e-3f);
  EXPECT_NEAR(glm::length(camera->Position() - target), 0.0f, 1e-4f) << "turned about the camera";
  EXPECT_FALSE(rig->FaceCameraTowards(kUp)) << "straight up has no heading";

  // The camera looked along -90 degrees, so a quarter turn brings it to 0. Its position must stay,
  // which means that the rig itself swings around it.
  ASSERT_TRUE(rig->TurnAroundCamera(90.0f));
  EXPECT_NEAR(YawOf(camera->Rotation()), 0.0f, 1e-3f);
  EXPECT_NEAR(glm::length(camera->Position() - target), 0.0f, 1e-4f);
  EXPECT_NEAR(rig->Object().Position().y, 0.0f, 1e-5f);
}

TEST_F(LocomotionTest, AnExclusiveOperationIsHeldByOneProviderAtATimeAndTakenBackAfterItsTimeout) {
  SceneObject& other = world.CreateObject("Other");
  auto& second = other.AddComponent<TeleportationProvider>();
  EXPECT_EQ(system->RequestExclusiveOperation(second), RequestResult::Success);
  EXPECT_EQ(system->RequestExclusiveOperation(*provider), RequestResult::Busy);
  EXPECT_EQ(system->RequestExclusiveOperation(second), RequestResult::Error) << "it holds it already";
  EXPECT_EQ(system->FinishExclusiveOperation(*provider), RequestResult::Error) << "not its operation";
  EXPECT_EQ(system->FinishExclusiveOperation(second), RequestResult::Success);
  EXPECT_FALSE(system->Busy());

  // The 50 frames below last about 0.56 seconds, just over this limit, so the operation that was
  // not finished can be handed to the other provider.
  system->Timeout = 0.5f;
  EXPECT_EQ(system->RequestExclusiveOperation(second), RequestResult::Success);
  Frames(50);
  EXPECT_EQ(system->RequestExclusiveOperation(*provider), RequestResult::Success) << "never finished: taken back";

  SceneObject& lonely = world.CreateObject("No rig");
  auto& rigless = lonely.AddComponent<LocomotionSystem>();
  // Without a rig a request ends in Error, although nobody holds this system.
  rigless.Rig = nullptr;
  EXPECT_EQ(rigless.RequestExclusiveOperation(second), RequestResult::Error);
}

TEST_F(LocomotionTest, ReleasingTheStickWhileTheArcHitsATeleportAreaTeleportsToTheLandingPoint) {
  backend->Device(XRNode::RightHand).Thumbstick = Vec2(0.0f, 1.0f);
  Frames(2);
  ASSERT_TRUE(ray->HasValidTarget());
  // Copied before the release, because the teleport moves the rig and the ray with it.
  const Vec3 landing = ray->TargetPoint();
  EXPECT_NEAR(landing.y, 0.0f, 1e-4f);
  EXPECT_GT(glm::length(landing - rig->Object().Position()), 2.0f) << "the arc reaches metres ahead";
  ASSERT_TRUE(ray->Reticle->ActiveSelf());
  EXPECT_NEAR(glm::length(ray->Reticle->Position() - landing), 0.0f, 1e-5f);
  EXPECT_EQ(started, 0);

  backend->Device(XRNode::RightHand).Thumbstick = Vec2(0.0f, 0.1f);  // below the threshold: released
  // One frame is enough for the ray to see the release and for the provider to start and finish
  // the move.
  Frames(1);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(ended, 1);
  // The camera, not the rig, arrives above the landing point in x and z; the rig's origin lies off
  // to the side by the head's offset. The height is checked on the rig, which stays on the floor.
  EXPECT_NEAR(camera->Position().x, landing.x, 1e-4f);
  EXPECT_NEAR(camera->Position().z, landing.z, 1e-4f);
  EXPECT_NEAR(rig->Object().Position().y, 0.0f, 1e-4f);
  EXPECT_NEAR(YawOf(rig->Object().Rotation()), 30.0f, 1e-3f) << "a plain area keeps the orientation";
  Frames(5);
  EXPECT_EQ(started, 1) << "one release, one teleport";
}

TEST_F(LocomotionTest, HidingTheRayInTheFrameTheStickComesBackStillConfirms) {
  world.CreateObject("Game").AddComponent<HideOnRelease>().Ray = ray;
  ray->Object().SetActive(false);  // re-enabled: its update now runs after the game's
  ray->Object().SetActive(true);
  backend->Device(XRNode::RightHand).Thumbstick = Vec2(0.0f, 1.0f);
  Frames(2);
  ASSERT_TRUE(ray->HasValidTarget());
  // The game's component runs first and switches the ray off before the ray's own update can see
  // the stick come back. The confirmation must therefore come from being switched off with the
  // stick released.
  backend->Device(XRNode::RightHand).Thumbstick = Vec2(0.0f);
  Frames(1);
  EXPECT_FALSE(ray->Object().ActiveSelf());
  Frames(1);  // the provider carries the request out in its next update
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(ray->Reticle->ActiveSelf());
}

TEST_F(LocomotionTest, NoTeleportWithoutAnAreaUnderTheRayOrWhileTheStickIsStillPushed) {
  // Aimed at the wall, which is no teleport area.
  rig->Object().SetRotation(AngleAxis(-90.0f, kUp));
  // The rig now faces -x, towards the wall. Tilting the hand up by 10 degrees carries the arc to
  // the wall, about 2.6 m away, before it comes down to the floor.
  backend->Device(XRNode::RightHand).Rotation = AngleAxis(-10.0f, kRight);
  backend->Device(XRNode::RightHand).Thumbstick = Vec2(0.0f, 1.0f);
  Frames(2);
  // A hit and a valid target are separate: the ray does strike the wall, but the reticle stays
  // hidden and a release starts nothing.
  ASSERT_TRUE(ray->HasHit());
  EXPECT_EQ(&ray->LastHit().Collider->Object(), world.FindObject("Wall"));
  EXPECT_FALSE(ray->HasValidTarget());
  EXPECT_FALSE(ray->Reticle->ActiveSelf());
  backend->Device(XRNode::RightHand).Thumbstick = Vec2(0.0f);
  Frames(2);
  EXPECT_EQ(started, 0);

  // Paused with the stick pushed: hiding the ray is no confirmation.
  rig->Object().SetRotation(Identity());
  // With the rig and the hand both turned back, the arc runs along +z and lands on the floor
  // again, so this time there is a valid target to refuse.
  backend->Device(XRNode::RightHand).Rotation = Identity();
  backend->Device(XRNode::RightHand).Thumbstick = Vec2(0.0f, 1.0f);
  Frames(2);
  ASSERT_TRUE(ray->HasValidTarget());
  ray->Object().SetActive(false);
  Frames(2);
  EXPECT_EQ(started, 0);
}

TEST_F(LocomotionTest, ATeleportWaitsWhileAnotherProviderMovesTheRig) {
  SceneObject& other = world.CreateObject("Other");
  auto& second = other.AddComponent<TeleportationProvider>();
  // The second provider takes the system before the request is queued, so the first one finds it
  // busy in each of the three frames.
  ASSERT_EQ(system->RequestExclusiveOperation(second), RequestResult::Success);
  TeleportRequest r;
  r.DestinationPosition = Vec3(3.0f, 0.0f, 3.0f);
  // Queuing only stores the request. It stays pending while the system is held, and no start is
  // reported until it gets its turn.
  provider->QueueTeleportRequest(r);
  Frames(3);
  EXPECT_TRUE(provider->HasPendingRequest());
  EXPECT_EQ(started, 0);
  system->FinishExclusiveOperation(second);
  // The waiting request goes through in the first frame after the system is free, without being
  // queued again.
  Frames(1);
  EXPECT_FALSE(provider->HasPendingRequest());
  EXPECT_NEAR(camera->Position().x, 3.0f, 1e-4f);
  EXPECT_EQ(ended, 1);
}
