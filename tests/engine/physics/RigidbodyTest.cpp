// Rigid body controls: drag, forces, sleep, kinematic moves, limits, gravity, teleports, and
// bit-for-bit repeatable runs.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PhysicsFixture.h"
#include "engine/base/Log.h"

using namespace physics_test;

namespace {

/// A free-floating ball (no gravity, no drag) high above nothing.
Rigidbody& FloatingBall(PhysicsFixture& f, Vec3 at = Vec3(0.0f, 10.0f, 0.0f)) {
  Rigidbody& b = f.Ball(at);
  // With gravity off, the velocity changes only through what a test does to the ball, so later
  // checks can compare exact numbers.
  b.UseGravity = false;
  return b;
}

}  // namespace

TEST_F(PhysicsFixture, GrowingDragSlowsAndNeverReverses) {
  Rigidbody& ball = FloatingBall(*this);
  ball.SetVelocity(Vec3(3.0f, 0.0f, 0.0f));
  ball.SetAngularVelocity(Vec3(0.0f, 20.0f, 0.0f));
  float last = 3.0f, lastSpin = 20.0f;
  // Thirteen drags run from 0.5 to 5e11. At a step of 1/90 s a plain factor of 1 - drag * dt would
  // already be about -4.6 at drag 500 and throw the ball backwards, so the range reaches far past
  // the point where such a formula changes sign.
  for (float drag = 0.5f; drag < 1e12f; drag *= 10.0f) {
    ball.Drag = drag;
    ball.AngularDrag = drag;
    Step();
    const Vec3 v = ball.Velocity();
    const Vec3 w = ball.AngularVelocity();
    EXPECT_GE(v.x, 0.0f) << "drag " << drag;
    EXPECT_LE(v.x, last) << "drag " << drag;
    EXPECT_GE(w.y, 0.0f) << "drag " << drag;
    EXPECT_LE(w.y, lastSpin) << "drag " << drag;
    // The next pass compares against this step's result, not the starting speed, so even a small
    // gain between two steps fails.
    last = v.x;
    lastSpin = w.y;
  }
  EXPECT_LT(last, 1e-6f);
  ball.Drag = -1e-9f;  // what taking back added drag may leave
  Step();
  // Only the sign is checked here: a drag just below zero may leave the speed a hair larger, but
  // must not turn it round.
  EXPECT_GE(ball.Velocity().x, 0.0f);
}

TEST_F(PhysicsFixture, ForceModesChangeTheVelocityAsDocumented) {
  struct Case {
    ForceMode mode;
    float amount;
    float expected;  // m/s after one step, for a 2 kg body
  };
  // With dt = 1/90 s, a Force of 9 on 2 kg gives 4.5 m/s² and so 0.05 m/s, while an Acceleration
  // of 9 ignores the mass and gives 0.1 m/s. Impulse divides by the mass but not by time (1 / 2 =
  // 0.5), and VelocityChange is taken as it is.
  const float dt = Dt();
  for (const Case& c : {Case{ForceMode::Force, 9.0f, 9.0f / 2.0f * dt}, Case{ForceMode::Acceleration, 9.0f, 9.0f * dt},
                        Case{ForceMode::Impulse, 1.0f, 0.5f}, Case{ForceMode::VelocityChange, 1.0f, 1.0f}}) {
    // The balls of earlier cases stay in the world, so the numeric value of the mode sets them 3 m
    // apart along x, where they cannot touch.
    Rigidbody& ball = FloatingBall(*this, Vec3(float(c.mode) * 3.0f, 10.0f, 0.0f));
    ball.Mass = 2.0f;
    Step();
    ball.AddForce(Vec3(c.amount, 0.0f, 0.0f), c.mode);
    Step();
    EXPECT_NEAR(ball.Velocity().x, c.expected, 1e-6f) << "mode " << int(c.mode);
    // No force is added before this second step, so a force that was kept instead of cleared would
    // show up as a doubled speed.
    Step();
    EXPECT_NEAR(ball.Velocity().x, c.expected, 1e-6f) << "mode " << int(c.mode) << ": a force lasts one step";
  }
}

TEST_F(PhysicsFixture, ASleepingBallKeepsStillUntilWokenWithItsVelocity) {
  Ground(Material(0.5f));
  Rigidbody& ball = Ball(Vec3(0.0f, 0.05f, 0.0f), 0.05f, Material(0.5f));
  Step(5);
  ball.SetVelocity(Vec3(0.5f, 0.0f, 0.0f));
  // 10 rad/s times the 0.05 m radius is 0.5 m/s, so the ball rolls without slipping and friction
  // has no reason to change its speed before it is read back.
  ball.SetAngularVelocity(Vec3(0.0f, 0.0f, -10.0f));
  Step(5);
  // Both velocities must be read before Sleep(), which leaves the body with a velocity of zero;
  // the caller has to hand them back after waking.
  const Vec3 remembered = ball.Velocity();
  const Vec3 rememberedSpin = ball.AngularVelocity();
  ball.Sleep();
  EXPECT_TRUE(ball.IsSleeping());
  EXPECT_EQ(ball.Velocity(), Vec3(0.0f));
  const Vec3 where = ball.Position();
  Step(30);
  EXPECT_TRUE(ball.IsSleeping());
  // Exact equality is intended: a sleeping body must not be integrated at all, so not even
  // rounding may move it in 30 steps.
  EXPECT_EQ(ball.Position(), where);

  ball.WakeUp();
  ball.SetVelocity(remembered);
  ball.SetAngularVelocity(rememberedSpin);
  EXPECT_FALSE(ball.IsSleeping());
  Step();
  // One step at 0.5 m/s covers about 5.6 mm, so the 4 mm bound allows for some loss but not for a
  // body that is still asleep or has lost its velocity.
  EXPECT_GT(ball.Position().x, where.x + 0.004f);

  ball.Sleep();
  // There is no WakeUp() here on purpose, unlike above: the setter alone has to wake the body.
  ball.SetVelocity(Vec3(0.0f, 0.0f, 0.5f));
  EXPECT_FALSE(ball.IsSleeping()) << "setting a velocity wakes the body";
  Step();
  EXPECT_GT(ball.Position().z, where.z);
}

TEST_F(PhysicsFixture, AKinematicMoveArrivesInOneStepWithItsVelocityAndPushes) {
  Ground(Material(0.5f));
  Rigidbody& ball = Ball(Vec3(0.3f, 0.05f, 0.0f), 0.05f, Material(0.5f));
  SceneObject& o = world.CreateObject("sound body");
  o.SetPosition(Vec3(0.0f, 0.05f, 0.0f));
  Rigidbody& racket = o.AddComponent<Rigidbody>();
  racket.IsKinematic = true;
  // Half the box size is 0.05 m, so its front face is 0.2 m short of the ball's near side at 0.25
  // m. At 3 m/s, or 0.033 m a step, it reaches the ball after about six of the 20 steps.
  o.AddComponent<BoxCollider>().Size = Vec3(0.1f);
  Step(3);
  const Vec3 start = racket.Position();
  const float speed = 3.0f;
  for (int i = 0; i < 20; ++i) {
    // Targets are counted from the start and not from the current position, so a body that lags or
    // is pushed back misses its target instead of shifting the later ones.
    const Vec3 target = start + Vec3(speed * Dt() * float(i + 1), 0.0f, 0.0f);
    racket.MovePosition(target);
    racket.MoveRotation(AngleAxis(float(i), kUp));
    Step();
    EXPECT_NEAR(racket.Position().x, target.x, 1e-5f);
    EXPECT_NEAR(o.Position().x, target.x, 1e-5f) << "the object follows";
    EXPECT_NEAR(racket.Velocity().x, speed, 1e-3f);
  }
  // The last pass had i = 19, hence the angle. Turned forward axes are compared because a
  // quaternion and its negative stand for the same rotation.
  EXPECT_NEAR(Angle(racket.Rotation() * kForward, AngleAxis(19.0f, kUp) * kForward), 0.0f, 0.01f);
  EXPECT_GT(ball.Velocity().x, 1.0f) << "the kinematic body pushed the ball";
  EXPECT_NEAR(racket.Position().x, start.x + speed * Dt() * 20.0f, 1e-4f) << "and was not pushed back";
}

TEST_F(PhysicsFixture, ASmallBoxRestsOnACourseAtItsTrueHeight) {
  // Bullet's default box margin (0.04 m) is taken from inside the box: a 6 cm box sank 6.6 mm
  // into a triangle mesh with it.
  MeshGround(FlatGrid(20, 0.1f), Material(0.5f));
  SceneObject& o = world.CreateObject("mallet head");
  o.SetPosition(Vec3(0.03f, 0.2f, 0.02f));
  // The tilt makes the box land on an edge, so it has to tip over and settle on a face before its
  // height is measured.
  o.SetRotation(AngleAxis(17.0f, Vec3(1, 0, 0)));
  o.AddComponent<Rigidbody>().Mass = 0.3f;
  o.AddComponent<BoxCollider>().Size = Vec3(0.06f);
  Step(2 * 90);
  // The accepted range is 0.031 to 0.033 m. A box that sank by 6.6 mm would be at about 0.025 m
  // and fail.
  EXPECT_NEAR(o.Position().y, 0.03f + 0.002f, 0.001f) << "half its size above the course (and the mesh margin)";
}

TEST_F(PhysicsFixture, ABallRestsFlatOnTheSeamOfTwoBoxes) {
  // Two lawn slabs side by side, 0.3 m thick. Rounded by a large margin their meeting edges made a
  // groove: a ball sank 6 mm into it and crept along it for good.
  StaticBox(Vec3(-1.0f, -0.15f, 0.0f), Vec3(2.0f, 0.3f, 4.0f), "left");
  StaticBox(Vec3(1.0f, -0.15f, 0.0f), Vec3(2.0f, 0.3f, 4.0f), "right");
  Rigidbody& ball = Ball(Vec3(0.0f, 0.06f, 0.3f), 0.046f, Material(0.5f, 0.0f, 0.004f));
  Step(90);
  const Vec3 settled = ball.Position();
  EXPECT_NEAR(settled.y, 0.046f, 0.0005f) << "the ball rests on the surface, not in the seam";
  // Creeping is slow, so the ball is watched for another 450 steps, five seconds, from where it
  // settled.
  Step(5 * 90);
  EXPECT_LT(glm::length(ball.Position() - settled), 0.001f) << "and stays there";
}

TEST_F(PhysicsFixture, AngularVelocityIsClampedToItsLimitUnlessLifted) {
  Rigidbody& limited = FloatingBall(*this, Vec3(0.0f, 10.0f, 0.0f));
  limited.MaxAngularVelocity = 10.0f;
  Rigidbody& free = FloatingBall(*this, Vec3(2.0f, 10.0f, 0.0f));
  free.MaxAngularVelocity = kFloatMax;
  Step();
  limited.SetAngularVelocity(Vec3(0.0f, 100.0f, 0.0f));
  free.SetAngularVelocity(Vec3(0.0f, 500.0f, 0.0f));
  Step();
  // The spin asked for was 100 about y; the clamp shortens it to the body's own limit of 10. The
  // other body shows that the limit belongs to one body and not to the world.
  EXPECT_NEAR(glm::length(limited.AngularVelocity()), 10.0f, 1e-4f);
  EXPECT_NEAR(glm::length(free.AngularVelocity()), 500.0f, 1e-2f);
}

TEST_F(PhysicsFixture, GravityCanBeSwitchedPerBodyAndForTheWorld) {
  Rigidbody& ball = FloatingBall(*this);
  Step(30);
  // The height is compared exactly, since even one step of gravity would change it.
  EXPECT_EQ(ball.Position().y, 10.0f);
  ball.Object().SetLayer(3);  // the body joins Bullet's world again, which resets gravity by default
  Step(30);
  EXPECT_EQ(ball.Position().y, 10.0f);
  ball.UseGravity = true;
  Step(30);
  // Thirty steps are a third of a second, which at 9.81 m/s² gives about -3.27 m/s.
  EXPECT_LT(ball.Velocity().y, -3.0f);
  physics->SetGravity(Vec3(0.0f, 0.0f, 0.0f));
  // The ball is already falling, so after gravity is set to zero it must coast at exactly this
  // speed, neither gaining nor stopping.
  const float vy = ball.Velocity().y;
  Step(10);
  EXPECT_EQ(ball.Velocity().y, vy);
  EXPECT_EQ(physics->Gravity(), Vec3(0.0f));
}

TEST_F(PhysicsFixture, MovingTheObjectTeleportsTheBodyAndKeepsItsVelocity) {
  Rigidbody& ball = FloatingBall(*this);
  ball.SetVelocity(Vec3(0.0f, 0.0f, 1.0f));
  Step();
  ball.Object().SetPosition(Vec3(5.0f, 5.0f, 5.0f));
  Step();
  EXPECT_NEAR(ball.Position().x, 5.0f, 1e-6f);
  // The step after the teleport still integrates the kept velocity: 1 m/s for one Dt() beyond z =
  // 5.
  EXPECT_NEAR(ball.Position().z, 5.0f + Dt(), 1e-5f);
  // A jump of about 5 m must not be read as motion; over one step of 1/90 s it would amount to
  // roughly 450 m/s.
  EXPECT_EQ(ball.Velocity(), Vec3(0.0f, 0.0f, 1.0f));
}

TEST(PhysicsSetUp, EnablingPhysicsLateTakesInTheSceneAsItIs) {
  World w;
  SceneObject& o = w.CreateObject("ball");
  o.SetPosition(Vec3(0.0f, 1.0f, 0.0f));
  Rigidbody& ball = o.AddComponent<Rigidbody>();
  o.AddComponent<SphereCollider>();
  SceneObject& inactive = w.CreateObject("inactive");
  inactive.SetActive(false);
  inactive.AddComponent<BoxCollider>();
  // Physics is enabled only after the objects exist, so the bodies and colliders must be gathered
  // from the scene rather than registered as they are added.
  PhysicsWorld& physics = EnablePhysics(w);
  EXPECT_EQ(&EnablePhysics(w), &physics) << "once per world";
  EXPECT_EQ(physics.BodyCount(), 1u);
  EXPECT_EQ(physics.ColliderCount(), 1u) << "inactive objects stay out";
  w.RunFrame(1.0 / 90.0);
  EXPECT_LT(ball.Velocity().y, 0.0f);
}

TEST_F(PhysicsFixture, NonFiniteValuesAreRefusedWithAWarning) {
  std::vector<std::string> warnings;
  // The sink writes to a local vector by reference, so it must be removed before this test
  // returns. Use no ASSERT between here and RemoveSink: a failing one returns at once and would
  // leave the sink and the silenced console behind.
  const int sink = Log::AddSink([&](LogLevel level, std::string_view text) {
    if (level == LogLevel::Warning) warnings.emplace_back(text);
  });
  Log::SetConsoleEnabled(false);
  Rigidbody& ball = FloatingBall(*this);
  ball.SetVelocity(Vec3(1.0f, 0.0f, 0.0f));
  Step();
  const float zero = 0.0f;
  ball.SetVelocity(Vec3(1.0f / zero, 0.0f, 0.0f));  // (target - position) / a frame time of 0
  ball.SetAngularVelocity(Vec3(zero / zero));
  ball.MovePosition(Vec3(std::nanf("")));
  Step();
  Log::RemoveSink(sink);
  Log::SetConsoleEnabled(true);
  // The refused calls leave the last accepted velocity in place, rather than zeroing or clamping
  // it.
  EXPECT_EQ(ball.Velocity(), Vec3(1.0f, 0.0f, 0.0f));
  EXPECT_TRUE(std::isfinite(ball.Position().x));
  // Three calls were refused but only the first, SetVelocity, is reported. This is an ASSERT
  // because the lines below read warnings[0].
  ASSERT_EQ(warnings.size(), 1u) << "once per body";
  EXPECT_NE(warnings[0].find("SetVelocity must be finite"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("ball"), std::string::npos) << "names the object";
}

namespace {

/// A small game moment: a velocity-driven mallet strikes a ball across a tiled course with
/// boxes, through triggers, while a kinematic body sweeps along. Returns a hash of the final
/// state, bit for bit.
uint64_t PlayAndHash(float strikeSpeed) {
  // The run builds its own World, so two calls share no scene state and any difference must come
  // from strikeSpeed or from the simulation itself.
  World w;
  EnablePhysics(w);
  SceneObject& course = w.CreateObject("course");
  auto& mesh = course.AddComponent<MeshCollider>();
  mesh.Mesh.Ptr = FlatGrid(60, 0.1f);
  mesh.Material.Ptr = Material(0.5f);
  for (int i = 0; i < 6; ++i) {
    SceneObject& b = w.CreateObject("wall");
    b.SetPosition(Vec3(-2.5f + i, 0.1f, 1.5f - 0.4f * i));
    b.SetRotation(AngleAxis(17.0f * i, kUp));
    b.AddComponent<BoxCollider>().Size = Vec3(0.6f, 0.2f, 0.05f);
    b.GetComponent<BoxCollider>()->Material.Ptr = Material(0.5f, 0.4f);
  }
  for (int i = 0; i < 3; ++i) {
    SceneObject& t = w.CreateObject("zone");
    // The zones reach 0.15 m to either side of z = 0, so a ball struck along z = 0.1 passes
    // through them.
    t.SetPosition(Vec3(-1.0f + i, 0.1f, 0.0f));
    auto& box = t.AddComponent<BoxCollider>();
    box.Size = Vec3(0.3f);
    box.IsTrigger = true;
  }
  SceneObject& ballObject = w.CreateObject("ball");
  ballObject.SetPosition(Vec3(-2.0f, 0.05f, 0.1f));
  auto& ball = ballObject.AddComponent<Rigidbody>();
  ball.Mass = 0.45f;
  ball.CollisionDetection = CollisionDetectionMode::Continuous;
  auto& sphere = ballObject.AddComponent<SphereCollider>();
  sphere.Radius = 0.05f;
  sphere.Material.Ptr = Material(0.5f, 0.3f, 0.005f);
  SceneObject& malletObject = w.CreateObject("mallet");
  malletObject.SetPosition(Vec3(-2.4f, 0.06f, 0.1f));
  auto& mallet = malletObject.AddComponent<Rigidbody>();
  mallet.Mass = 1.3f;
  mallet.UseGravity = false;
  mallet.CollisionDetection = CollisionDetectionMode::Continuous;
  malletObject.AddComponent<BoxCollider>().Size = Vec3(0.06f, 0.06f, 0.2f);
  SceneObject& sweeperObject = w.CreateObject("sweeper");
  sweeperObject.SetPosition(Vec3(0.0f, 0.05f, -1.0f));
  auto& sweeper = sweeperObject.AddComponent<Rigidbody>();
  sweeper.IsKinematic = true;
  sweeperObject.AddComponent<CapsuleCollider>().Radius = 0.04f;

  const float dt = w.GetTime().FixedDeltaTime();
  for (int step = 0; step < 300; ++step) {
    if (step < 20) {
      const Vec3 target(-2.4f + strikeSpeed * dt * float(step), 0.06f, 0.1f);
      // Dividing the remaining distance by dt gives the velocity that arrives in one step. It is
      // worked out anew from the real position, so whatever the strike cost the mallet is made up
      // in the next step. At 6 m/s the mallet meets the ball after about five steps.
      mallet.SetVelocity((target - mallet.Position()) / dt);
      mallet.SetAngularVelocity(Vec3(0.0f, 3.0f, 0.0f));
    } else if (step == 20) {
      // Switching the mallet off in mid-run also puts the removal of a body into the repeated
      // sequence, and leaves the ball to roll on alone.
      malletObject.SetActive(false);
    }
    sweeper.MovePosition(Vec3(std::sin(step * 0.05f), 0.05f, -1.0f));
    w.RunFrame(1.0 / 90.0);
  }
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const void* data, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Each byte is xored in before the multiplication, so the order of the bytes counts as well as
    // their values; unsigned overflow wraps and is part of the mixing.
    for (size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  };
  for (Rigidbody* rb : {&ball, &sweeper}) {
    const Vec3 p = rb->Position(), v = rb->Velocity(), a = rb->AngularVelocity();
    const Quat q = rb->Rotation();
    // Raw bytes are stricter than ==: 0.0 and -0.0 compare equal as floats but give different
    // hashes.
    mix(&p, sizeof p);
    mix(&v, sizeof v);
    mix(&a, sizeof a);
    mix(&q, sizeof q);
  }
  return hash;
}

}  // namespace

TEST(Determinism, TwoIdenticalRunsEndBitForBitTheSame) {
  const uint64_t first = PlayAndHash(6.0f);
  EXPECT_EQ(PlayAndHash(6.0f), first);
  // Without this check a hash that missed the state, or a mallet that missed the ball, would pass
  // the comparison above.
  EXPECT_NE(PlayAndHash(6.001f), first) << "the hash sees the state";
}
