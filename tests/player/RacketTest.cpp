// The racket following a hand: where it sits once attached, how its two ghost bodies chase the
// hand through the physics, and what it reports. The racket is built in code with grip points
// turned unlike the hand, so that rotations show.
#include <gtest/gtest.h>

#include "app/Session.h"
#include "audio/SoundPool.h"
#include "engine/base/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/World.h"
#include "player/CollisionEventEmitter.h"
#include "player/Racket.h"
#include "tests/app/TestSession.h"

using engine::Quat;
using engine::Vec3;

namespace {

// Counts the trigger contacts that reach its object.
class TriggerProbe : public engine::Component {
  CROQUET_COMPONENT(TriggerProbe, "TriggerProbe")
 public:
  int entered = 0;
  void OnTriggerEnter(engine::Collider&) override { ++entered; }
};

struct RacketTest : ::testing::Test {
  RacketTest() : session(app_test::Options()) {}

  void SetUp() override {
    ASSERT_TRUE(session.Start());
    world = &session.World();
    engine::Log::SetConsoleEnabled(false);
  }
  void TearDown() override { engine::Log::SetConsoleEnabled(true); }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->RunFrame(1.0 / 90.0);
  }
  float Step() const { return world->GetTime().FixedDeltaTime(); }

  /// A racket template: grip points on the shaft, turned; a hitting body and a kinematic sound
  /// body with a pool, both at the racket's origin (the head's centre).
  Racket& MakeTemplate(bool setFields = true) {
    engine::SceneObject& root = world->CreateStagedObject("Racket");
    engine::SceneObject& left = world->CreateStagedObject("GripLeft", &root);
    left.SetLocalPose({0.0f, 0.8f, 0.0f}, engine::FromEuler({20.0f, 0.0f, 0.0f}));
    engine::SceneObject& right = world->CreateStagedObject("GripRight", &root);
    right.SetLocalPose({0.01f, 0.78f, 0.0f}, engine::FromEuler({0.0f, 0.0f, -15.0f}));
    engine::SceneObject& hitting = world->CreateStagedObject("HittingBody", &root);
    hitting.SetTag("Racket");
    auto& hitBody = hitting.AddComponent<engine::Rigidbody>();
    hitBody.Mass = 1.3f;
    hitBody.UseGravity = false;
    hitting.AddComponent<engine::BoxCollider>().Size = {0.075f, 0.075f, 0.23f};
    engine::SceneObject& sound = world->CreateStagedObject("SoundBody", &root);
    auto& soundBody = sound.AddComponent<engine::Rigidbody>();
    soundBody.IsKinematic = true;
    soundBody.UseGravity = false;
    auto& trigger = sound.AddComponent<engine::BoxCollider>();
    trigger.Size = {0.075f, 0.075f, 0.23f};
    trigger.IsTrigger = true;
    auto& pool = sound.AddComponent<Sounds::SoundPool>();
    sound.AddComponent<TriggerProbe>();
    auto& racket = root.AddComponent<Racket>();
    auto& emitter = hitting.AddComponent<CollisionEventEmitter>();
    emitter.Racket = &racket;
    emitter.SoundPool = &pool;
    if (setFields) {
      racket.AttachTransformLeft = left.Ref();
      racket.AttachTransformRight = right.Ref();
      racket.RigidbodyGhost = &hitBody;
      racket.RigidbodyGhostSound = &soundBody;
      racket.SoundPool = &pool;
    }
    return racket;
  }

  engine::SceneObject& MakeHand(Vec3 position, Quat rotation, Vec3 scale = Vec3(1.0f)) {
    engine::SceneObject& hand = world->CreateObject("Hand");
    hand.SetPositionAndRotation(position, rotation);
    hand.SetLocalScale(scale);
    return hand;
  }

  /// A copy at the hand's pose, attached to it, as the controller system makes one.
  Racket& Spawn(Racket& tmpl, engine::SceneObject& hand, Racket::EAttachDirection side) {
    Racket* racket = world->Instantiate(tmpl, hand.Position(), hand.Rotation());
    racket->SetParentTransform(hand, side);
    return *racket;
  }

  app::Session session;
  engine::World* world = nullptr;
};

void ExpectNear(Vec3 a, Vec3 b, float tolerance = 1e-4f) {
  EXPECT_LT(glm::length(a - b), tolerance) << a.x << " " << a.y << " " << a.z;
}
void ExpectSameRotation(Quat a, Quat b) { EXPECT_GT(std::fabs(glm::dot(a, b)), 1.0f - 1e-6f); }

}  // namespace

TEST_F(RacketTest, AttachingPutsTheHandsGripPointInTheHand) {
  Racket& tmpl = MakeTemplate();
  const Vec3 p(1.0f, 1.2f, -0.5f);
  const Quat r = engine::FromEuler({10.0f, 40.0f, 0.0f});
  for (auto side : {Racket::EAttachDirection::Left, Racket::EAttachDirection::Right}) {
    SCOPED_TRACE(static_cast<int>(side));
    engine::SceneObject& hand = MakeHand(p, r);
    Racket& racket = Spawn(tmpl, hand, side);
    engine::SceneObject& grip =
        *(side == Racket::EAttachDirection::Left ? racket.AttachTransformLeft : racket.AttachTransformRight).Get();
    EXPECT_EQ(racket.Object().Parent(), &hand);
    EXPECT_EQ(racket.ParentTransform(), &hand);
    EXPECT_EQ(racket.AttachDirection(), side);
    ExpectNear(grip.Position(), p);
    ExpectSameRotation(grip.Rotation(), r);
    // The ghosts leave the racket's hierarchy and start at its pose.
    for (engine::Rigidbody* body : {racket.RigidbodyGhost.Get(), racket.RigidbodyGhostSound.Get()}) {
      EXPECT_EQ(body->Object().Parent(), nullptr);
      ExpectNear(body->Position(), racket.Object().Position());
      ExpectSameRotation(body->Rotation(), racket.Object().Rotation());
    }
  }
}

TEST_F(RacketTest, WithoutAGripPointTheRacketsOriginLiesInTheHand) {
  Racket& tmpl = MakeTemplate();
  tmpl.AttachTransformRight.Reset();
  const Vec3 p(0.3f, 1.0f, 0.2f);
  const Quat r = engine::FromEuler({0.0f, 70.0f, 15.0f});
  Racket& racket = Spawn(tmpl, MakeHand(p, r), Racket::EAttachDirection::Right);
  ExpectNear(racket.Object().Position(), p);
  ExpectSameRotation(racket.Object().Rotation(), r);
}

TEST_F(RacketTest, AScaledHandDividesTheGripOffsetByItsScale) {
  Racket& tmpl = MakeTemplate();
  const Vec3 p(0.0f, 1.0f, 0.0f);
  Racket& normal = Spawn(tmpl, MakeHand(p, engine::Identity()), Racket::EAttachDirection::Left);
  Racket& scaled = Spawn(tmpl, MakeHand(p, engine::Identity(), Vec3(2.0f)), Racket::EAttachDirection::Left);
  float reach = glm::length(normal.TargetWorldPosition() - p);
  EXPECT_NEAR(reach, 0.8f, 1e-4f);
  EXPECT_NEAR(glm::length(scaled.TargetWorldPosition() - p), reach / 2.0f, 1e-4f);
}

TEST_F(RacketTest, SetAngleTurnsTheRacketTheMirroredWayInEachHand) {
  Racket& tmpl = MakeTemplate();
  tmpl.AttachTransformLeft.Reset();
  tmpl.AttachTransformRight.Reset();
  struct Case {
    Racket::EAttachDirection side;
    Vec3 forward;
  };
  for (Case c :
       {Case{Racket::EAttachDirection::Left, {1.0f, 0.0f, 0.0f}}, Case{Racket::EAttachDirection::Right, {-1.0f, 0.0f, 0.0f}}}) {
    SCOPED_TRACE(static_cast<int>(c.side));
    const Vec3 p(0.0f, 1.0f, 0.0f);
    Racket& racket = Spawn(tmpl, MakeHand(p, engine::Identity()), c.side);
    racket.SetAngle(90.0f);
    ExpectNear(racket.Object().Forward(), c.forward);
    ExpectNear(racket.Object().Up(), engine::kUp);
    ExpectNear(racket.Object().Position(), p);
  }
}

TEST_F(RacketTest, TheHittingBodyMovesWithTheHandAndIsPulledRoundTheRestOfTheWay) {
  Racket& tmpl = MakeTemplate();
  // More than 180 degrees to go turns the longer way round: the angle is taken as it comes.
  for (float turn : {30.0f, 200.0f}) {
    SCOPED_TRACE(turn);
    engine::SceneObject& hand = MakeHand({0.0f, 1.0f, 0.0f}, engine::Identity());
    Racket& racket = Spawn(tmpl, hand, Racket::EAttachDirection::Left);
    engine::Rigidbody& ghost = *racket.RigidbodyGhost.Get();
    Frames(2);
    // The hand moves steadily, a little each frame before the frame runs (as tracking moves it):
    // each step ends with the body where the hand puts it, at the hand's velocity once the
    // velocity's window (75 ms at 2 m/s) holds only the movement.
    const Vec3 velocity(0.9f, 0.0f, 1.8f);
    for (int i = 0; i < 14; ++i) {
      hand.SetPosition(hand.Position() + velocity * Step());
      const Vec3 offset = racket.Object().Position() - hand.Position();
      Frames(1);
      ExpectNear(ghost.Position(), hand.Position() + offset, 1e-3f);
      if (i >= 8) ExpectNear(ghost.Velocity(), velocity, 1e-2f);
    }

    hand.SetRotation(engine::AngleAxis(turn, engine::kUp));
    racket.UpdateTarget();
    racket.PerformPositionUpdate();
    // The rotation still to go, in degrees, taken as radians per second.
    ExpectNear(ghost.AngularVelocity(), Vec3(0.0f, turn, 0.0f), 1e-2f);
    world->Destroy(racket.Object());
    world->Destroy(hand);
    Frames(1);
  }
}

TEST_F(RacketTest, AHiddenHittingBodyGivesNoSpeedWhileTheSoundBodyFollowsAndStillTouches) {
  Racket& tmpl = MakeTemplate();
  tmpl.AttachTransformLeft.Reset();  // the head's centre in the hand
  engine::SceneObject& hand = MakeHand({0.0f, 0.0f, -0.5f}, engine::Identity());
  Racket& racket = Spawn(tmpl, hand, Racket::EAttachDirection::Left);
  engine::SceneObject& ball = world->CreateObject("Ball");
  ball.SetTag("Ball");
  ball.SetPosition({0.0f, 0.0f, 0.3f});
  auto& ballBody = ball.AddComponent<engine::Rigidbody>();
  ballBody.UseGravity = false;
  ball.AddComponent<engine::SphereCollider>().Radius = 0.046f;
  Sounds::SoundPool& pool = *racket.SoundPool.Get();
  engine::Rigidbody& sound = *racket.RigidbodyGhostSound.Get();

  racket.RigidbodyGhost->Object().SetActive(false);
  // The hand sweeps the head through the ball and 0.2 m beyond, at 1.8 m/s.
  for (int i = 0; i < 50; ++i) {
    hand.SetPosition(hand.Position() + Vec3(0.0f, 0.0f, 0.02f));
    Frames(1);
    EXPECT_EQ(pool.CurrentSpeed, 0.0f);
  }
  ExpectNear(sound.Position(), racket.TargetWorldPosition(), 0.025f);
  EXPECT_EQ(sound.Object().GetComponent<TriggerProbe>()->entered, 1) << "the sound body touched the ball";
  EXPECT_EQ(ballBody.Velocity(), Vec3(0.0f)) << "and did not push it";

  // Shown again where the racket is, as the controller system does.
  racket.RigidbodyGhost->Object().SetPositionAndRotation(racket.Object().Position(), racket.Object().Rotation());
  racket.RigidbodyGhost->Object().SetActive(true);
  Frames(3);
  // The body moves with the hand, and the pool reads its speed at the start of each step.
  for (int i = 0; i < 12; ++i) {
    hand.SetPosition(hand.Position() + Vec3(0.0f, 0.0f, 0.02f));
    Frames(1);
  }
  EXPECT_NEAR(pool.CurrentSpeed, 0.02f / Step(), 0.05f);
}

TEST_F(RacketTest, UnsetBodiesAndPoolAreTakenFromTheRacketsChildren) {
  Racket& tmpl = MakeTemplate(false);
  // The hitting body's object is inactive: it still counts, and comes first in child order.
  tmpl.Object().Find("HittingBody")->SetActive(false);
  Racket* racket = world->Instantiate(tmpl);
  ASSERT_NE(racket->RigidbodyGhost.Get(), nullptr);
  EXPECT_EQ(racket->RigidbodyGhost->Object().Name(), "HittingBody");
  ASSERT_NE(racket->RigidbodyGhostSound.Get(), nullptr);
  EXPECT_EQ(racket->RigidbodyGhostSound->Object().Name(), "SoundBody") << "a body of its own, not the hitting body";
  EXPECT_EQ(racket->SoundPool.Get(), racket->RigidbodyGhostSound->Object().GetComponent<Sounds::SoundPool>());
  EXPECT_EQ(racket->RigidbodyGhost->MaxAngularVelocity, engine::kFloatMax);
  EXPECT_EQ(racket->RigidbodyGhostSound->AngularDrag, 0.0f);
}

TEST_F(RacketTest, DestroyingTheRacketTakesBothGhostsWithIt) {
  Racket& tmpl = MakeTemplate();
  Racket& racket = Spawn(tmpl, MakeHand({0.0f, 1.0f, 0.0f}, engine::Identity()), Racket::EAttachDirection::Right);
  engine::ObjectRef hitting = racket.RigidbodyGhost->Object().Ref();
  engine::ObjectRef sound = racket.RigidbodyGhostSound->Object().Ref();
  world->Destroy(racket.Object());
  Frames(1);
  EXPECT_FALSE(hitting);
  EXPECT_FALSE(sound);
}
