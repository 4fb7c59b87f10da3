// What the courses' surfaces do to the ball: AreaEffect zones (boost, slow, jump, one-way) and
// TerrainBallFriction on gentle slopes, with the real physics. Zones are tested on a floating
// ball (no gravity, no drag), so that every change of its velocity is the zone's.
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "app/Session.h"
#include "engine/base/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/Reflect.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/World.h"
#include "player/AreaEffect.h"
#include "player/Ball.h"
#include "player/TerrainBallFriction.h"
#include "tests/app/TestSession.h"

using engine::Vec3;

namespace {

constexpr float kMass = 0.43f;  // the wooden ball's

struct SurfaceTest : ::testing::Test {
  SurfaceTest() : session(app_test::Options()) {}

  void SetUp() override {
    ASSERT_TRUE(session.Start());
    world = &session.World();
    engine::Log::SetConsoleEnabled(false);
    auto t = engine::LoadTemplate(*world, "templates/balls/ball_wood.json");
    ASSERT_TRUE(t.Ok()) << t.ErrorMessage();
    ballTemplate = t.Value();
  }
  void TearDown() override { engine::Log::SetConsoleEnabled(true); }

  void Frames(int n) {
    double step = world->GetTime().FixedDeltaTime();
    for (int i = 0; i < n; ++i) world->RunFrame(step);
  }
  float Dt() const { return world->GetTime().FixedDeltaTime(); }

  engine::Rigidbody& Ball(Vec3 position, Vec3 velocity, bool floating) {
    engine::SceneObject* o = world->Instantiate(*ballTemplate, position, engine::Identity());
    auto& body = *o->GetComponent<engine::Rigidbody>();
    EXPECT_EQ(body.Mass, kMass);
    if (floating) {
      body.UseGravity = false;
      body.AngularDrag = 0.0f;
    }
    body.SetVelocity(velocity);
    return body;
  }

  /// A trigger box of 4 m around the origin, its forward axis turned `yaw` degrees from +z.
  AreaEffect& Zone(AreaEffect::eEffectType effect, AreaEffect::eForceType force, AreaEffect::eDirection direction, float strength,
                   float yaw = 0.0f) {
    engine::SceneObject& o = world->CreateObject("Zone");
    o.SetRotation(engine::AngleAxis(yaw, engine::kUp));
    auto& box = o.AddComponent<engine::BoxCollider>();
    box.Size = Vec3(4.0f);
    box.IsTrigger = true;
    auto& zone = o.AddComponent<AreaEffect>();
    zone.EffectType = effect;
    zone.ForceType = force;
    zone.Direction = direction;
    zone.Force = strength;
    return zone;
  }

  /// A static ground 4 m square whose top face passes through the origin, tilted `degrees`
  /// downhill towards +z.
  engine::SceneObject& Slope(float degrees, bool terrainFriction, float friction = 0.5f) {
    engine::SceneObject& o = world->CreateObject("Slope");
    engine::Quat tilt = engine::AngleAxis(degrees, engine::kRight);
    o.SetPositionAndRotation(tilt * Vec3(0.0f, -0.05f, 0.0f), tilt);
    auto& box = o.AddComponent<engine::BoxCollider>();
    box.Size = {4.0f, 0.1f, 4.0f};
    box.Material.Ptr = std::make_shared<engine::PhysicsMaterial>();
    box.Material.Ptr->Friction = friction;
    if (terrainFriction) o.AddComponent<TerrainBallFriction>();
    return o;
  }
  /// Where a ball of radius r rests on that slope at its origin.
  static Vec3 OnSlope(float degrees, float r) { return engine::AngleAxis(degrees, engine::kRight) * Vec3(0.0f, r, 0.0f); }
  static Vec3 Downhill(float degrees) { return engine::AngleAxis(degrees, engine::kRight) * engine::kForward; }
  float Radius() const { return ballTemplate->GetComponent<engine::SphereCollider>()->Radius; }

  app::Session session;
  engine::World* world = nullptr;
  engine::SceneObject* ballTemplate = nullptr;
};

void ExpectNear(Vec3 a, Vec3 b, float tolerance = 1e-4f) {
  EXPECT_LT(glm::length(a - b), tolerance) << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", "
                                           << b.z << ")";
}

/// Writes an authored float field of a component by its name, as a scene file would.
void SetAuthored(engine::Component& c, std::string_view name, float value) {
  struct Setter : engine::FieldVisitor {
    std::string_view name;
    float value;
    void Visit(const engine::FieldDesc& f) override {
      if (f.name == name && f.kind == engine::FieldKind::Float) *static_cast<float*>(f.ptr) = value;
    }
  } setter;
  setter.name = name;
  setter.value = value;
  c.Reflect(setter);
}

using Effect = AreaEffect::eEffectType;
using Force = AreaEffect::eForceType;
using Direction = AreaEffect::eDirection;

}  // namespace

TEST_F(SurfaceTest, ASlowZoneOfForce2Takes4PercentPerStepOf20Milliseconds) {
  world->GetTime().SetFixedDeltaTime(0.02f);
  Zone(Effect::Slow, Force::Add, Direction::Input, 2.0f);
  engine::Rigidbody& ball = Ball({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, true);
  Frames(1);  // entering does nothing
  ExpectNear(ball.Velocity(), {0.0f, 0.0f, 1.0f});
  float v = 1.0f;
  for (int i = 0; i < 10; ++i) {
    Frames(1);
    v *= 0.96f;
    EXPECT_NEAR(ball.Velocity().z, v, 1e-5f) << "step " << i;
  }
}

TEST_F(SurfaceTest, AJumpZoneThrowsTheBallUpOnEntryOnly) {
  struct Case {
    Force force;
    float strength;
    Vec3 expected;  // velocity after entering, m/s
  };
  const Case cases[] = {
      {Force::Add, 4.0f, {0.0f, 4.0f / kMass, 0.3f}},  // an impulse of 4 N s on top of its motion
      {Force::Set, 3.0f, {0.0f, 3.0f, 0.0f}},
      {Force::Multiply, 3.0f, {0.0f, 3.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.force));
    AreaEffect& zone = Zone(Effect::Jump, c.force, Direction::Input, c.strength);
    engine::Rigidbody& ball = Ball({0.0f, -1.5f, 0.0f}, {0.0f, 0.0f, 0.3f}, true);
    Frames(1);
    ExpectNear(ball.Velocity(), c.expected, 1e-4f);
    Frames(4);  // still inside: nothing more
    ExpectNear(ball.Velocity(), c.expected, 1e-4f);
    world->Destroy(zone.Object());
    world->Destroy(ball.Object());
    Frames(1);
  }
}

TEST_F(SurfaceTest, BoostZonesPushOnEntryOrWhileTheBallStays) {
  struct Case {
    const char* name;
    Force force;
    Direction direction;
    float strength;
    Vec3 after5Steps;  // of a ball entering at (0, 0, 1) m/s a zone whose forward axis is +x
  };
  const float dt = 1.0f / 90.0f;
  const Case cases[] = {
      {"multiply forward: turned onto the axis, speed times Force", Force::Multiply, Direction::Forward, 2.0f, {2.0f, 0.0f, 0.0f}},
      {"multiply input: its own way, speed times Force", Force::Multiply, Direction::Input, 1.5f, {0.0f, 0.0f, 1.5f}},
      {"set forward: Force along the axis", Force::Set, Direction::Forward, 3.0f, {3.0f, 0.0f, 0.0f}},
      {"set input: Force its own way", Force::Set, Direction::Input, 0.5f, {0.0f, 0.0f, 0.5f}},
      // The force of each staying step acts in the next one: steps 3 to 5 are pushed.
      {"add forward: Force newtons along the axis", Force::Add, Direction::Forward, 0.9f, {3.0f * 0.9f / kMass * dt, 0.0f, 1.0f}},
      {"add input: Force newtons its own way", Force::Add, Direction::Input, 0.9f, {0.0f, 0.0f, 1.0f + 3.0f * 0.9f / kMass * dt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaEffect& zone = Zone(Effect::Boost, c.force, c.direction, c.strength, 90.0f);
    engine::Rigidbody& ball = Ball({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, true);
    Frames(5);
    ExpectNear(ball.Velocity(), c.after5Steps, 2e-4f);
    world->Destroy(zone.Object());
    world->Destroy(ball.Object());
    Frames(1);
  }
}

TEST_F(SurfaceTest, AOneWayZoneIgnoresABallCrossingAgainstItsForwardAxis) {
  struct Case {
    float headingDegrees;  // of the ball's horizontal travel, from the zone's forward axis
    bool boosted;
  };
  for (Case c : {Case{0.0f, true}, Case{80.0f, true}, Case{100.0f, false}, Case{180.0f, false}}) {
    SCOPED_TRACE(c.headingDegrees);
    AreaEffect& zone = Zone(Effect::Boost, Force::Multiply, Direction::Input, 2.0f);
    zone.OneWay = true;
    Vec3 v = engine::AngleAxis(c.headingDegrees, engine::kUp) * Vec3(0.0f, 0.0f, 1.0f);
    engine::Rigidbody& ball = Ball({0.0f, 0.0f, 0.0f}, v, true);
    Frames(2);
    ExpectNear(ball.Velocity(), c.boosted ? v * 2.0f : v);
    world->Destroy(zone.Object());
    world->Destroy(ball.Object());
    Frames(1);
  }
}

TEST_F(SurfaceTest, FlatGroundKeepsFullGravityAndTheBallsDrag) {
  Slope(0.0f, true);
  engine::Rigidbody& ball = Ball(OnSlope(0.0f, Radius()), {0.0f, 0.0f, 0.03f}, false);
  float drag = ball.Drag;
  for (int i = 0; i < 30; ++i) {
    Frames(1);
    ASSERT_TRUE(ball.UseGravity);
    ASSERT_EQ(ball.Drag, drag);
  }
}

TEST_F(SurfaceTest, ABallAtRestOnAFiveDegreeSlopeDoesNotCreep) {
  for (bool terrainFriction : {true, false}) {
    SCOPED_TRACE(terrainFriction ? "with TerrainBallFriction" : "bare slope");
    engine::SceneObject& slope = Slope(5.0f, terrainFriction);
    engine::Rigidbody& ball = Ball(OnSlope(5.0f, Radius()), Vec3(0.0f), false);
    Frames(90);
    Vec3 settled = ball.Position();
    Frames(900);
    float crept = glm::length(ball.Position() - settled);
    if (terrainFriction) {
      EXPECT_LT(crept, 0.001f);
      EXPECT_LT(glm::length(settled - OnSlope(5.0f, Radius())), 0.01f);
    } else {
      EXPECT_GT(crept, 1.0f) << "without it the ball rolls away";
    }
    world->Destroy(slope);
    world->Destroy(ball.Object());
    Frames(1);
  }
}

TEST_F(SurfaceTest, OnTheSlopeBandGravityScalesWithTheBallsSpeed) {
  // Frictionless, so that the ball slides and the pull down the slope is all the change.
  const float slope = 5.0f;
  struct Case {
    float speed;   // m/s down the slope
    bool clamped;  // at 0.5 m/s and above the ball feels 0.4999 of gravity
  };
  for (Case c : {Case{0.3f, false}, Case{0.8f, true}}) {
    SCOPED_TRACE(c.speed);
    engine::SceneObject& ground = Slope(slope, true, 0.0f);
    engine::Rigidbody& ball = Ball(OnSlope(slope, Radius()), Downhill(slope) * c.speed, false);
    Frames(3);  // the contact begins, then stays
    ASSERT_FALSE(ball.UseGravity);
    float before = glm::length(ball.Velocity());
    Frames(1);
    ASSERT_EQ(before > 0.5f, c.clamped);
    float fraction = std::min(before, 0.5f) - 0.0001f;
    EXPECT_NEAR((glm::length(ball.Velocity()) - before) / Dt(), fraction * 9.81f * std::sin(slope * engine::kDegToRad), 0.01f);
    world->Destroy(ground);
    world->Destroy(ball.Object());
    Frames(1);
  }
}

TEST_F(SurfaceTest, DragAddedToASlowBallOnASlopeIsTakenBackExactly) {
  Slope(3.0f, true);
  engine::Rigidbody& ball = Ball(OnSlope(3.0f, Radius()), Downhill(3.0f) * 0.03f, false);
  ball.Drag = 0.1f;  // not a round sum of the additions
  ball.AngularDrag = 0.07f;
  Frames(3);
  float last = ball.Drag;
  for (int i = 0; i < 20; ++i) {
    Frames(1);
    EXPECT_GT(ball.Drag, last) << "grows every step while the ball is slow";
    last = ball.Drag;
  }
  EXPECT_GT(ball.AngularDrag, 1.0f);
  // Off the surface: the contact ends a few steps later.
  ball.SetPosition(ball.Position() + Vec3(0.0f, 0.5f, 0.0f));
  Frames(6);
  EXPECT_EQ(ball.Drag, 0.1f);
  EXPECT_EQ(ball.AngularDrag, 0.07f);
  EXPECT_TRUE(ball.UseGravity);
}

TEST_F(SurfaceTest, ASecondColliderOfTheSurfaceTouchingTheBallDoesNotStrandItsDrag) {
  engine::SceneObject& slope = Slope(3.0f, true);
  // A second box of the same surface, under the same spot, that joins while drag is held.
  auto& second = slope.AddComponent<engine::BoxCollider>();
  second.Size = {1.0f, 0.1f, 1.0f};
  second.SetEnabled(false);
  engine::Rigidbody& ball = Ball(OnSlope(3.0f, Radius()), Vec3(0.0f), false);
  Frames(30);
  ASSERT_GT(ball.Drag, 1.0f);
  second.SetEnabled(true);
  Frames(10);
  ball.SetPosition(ball.Position() + Vec3(0.0f, 0.5f, 0.0f));
  Frames(6);
  EXPECT_EQ(ball.Drag, 0.0f);
  EXPECT_EQ(ball.AngularDrag, 0.05f);
}

TEST_F(SurfaceTest, ABallAtRestOnTheBandGainsTwiceAndThriceTheSlownessAsDragAndAngularDragEachStep) {
  // Slower than 0.01 m/s the slowness factor is 0.8: 1.6 drag and 2.4 angular drag a step.
  engine::SceneObject& slope = Slope(3.0f, true);
  engine::Rigidbody& ball = Ball(OnSlope(3.0f, Radius()), Vec3(0.0f), false);
  Frames(30);
  auto& surface = *slope.GetComponent<TerrainBallFriction>();
  ASSERT_LT(glm::length(ball.Velocity()), 0.01f);
  for (int i = 0; i < 5; ++i) {
    const float drag = surface.DragDifference(), angular = surface.AngularDragDifference();
    Frames(1);
    EXPECT_NEAR(surface.DragDifference() - drag, 1.6f, 1e-3f);
    EXPECT_NEAR(surface.AngularDragDifference() - angular, 2.4f, 1e-3f);
  }
}

TEST_F(SurfaceTest, ASlopeExactlyAtEitherBoundOfTheBandIsInsideIt) {
  // Flat ground measures exactly 0 degrees every step; a band ending at 0 takes it in.
  struct Case {
    const char* name;
    float lower, upper;
    bool inside;
  };
  const Case cases[] = {
      {"the lower bound at the slope", 0.0f, 7.0f, true},
      {"the upper bound at the slope", -1.0f, 0.0f, true},
      {"the lower bound just above it", std::nextafter(0.0f, 1.0f), 7.0f, false},
      {"the upper bound just below it", -1.0f, std::nextafter(0.0f, -1.0f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::SceneObject& ground = Slope(0.0f, true);
    auto& surface = *ground.GetComponent<TerrainBallFriction>();
    SetAuthored(surface, "LowerBounds", c.lower);
    SetAuthored(surface, "UpperBounds", c.upper);
    engine::Rigidbody& ball = Ball(OnSlope(0.0f, Radius()), {0.0f, 0.0f, 0.02f}, false);
    Frames(5);
    ASSERT_EQ(surface.GroundSlopeAngle(), 0.0f);
    EXPECT_EQ(ball.UseGravity, !c.inside) << "inside the band the ball's own gravity is off";
    EXPECT_EQ(surface.DragDifference() > 0.0f, c.inside) << "and the slow ball gains drag";
    world->Destroy(ground);
    world->Destroy(ball.Object());
    Frames(1);
  }
}
