// A ball rolling over courses: no hops at triangle edges, rest through rolling friction, and no
// premature freezing by deactivation.
#include <cmath>
#include <string>

#include "PhysicsFixture.h"

using namespace physics_test;

namespace {

/// Starts the ball rolling (no slip) at `speed` along `direction` on ground whose normal is up.
void Roll(Rigidbody& ball, float radius, Vec3 direction, float speed) {
  const Vec3 v = glm::normalize(direction) * speed;
  ball.SetVelocity(v);
  ball.SetAngularVelocity(glm::cross(kUp, v) / radius);
}

struct HopCase {
  float cell;    // m, edge of the grid squares
  float radius;  // m, ball radius
  Vec3 direction;
};

std::string HopCaseName(const ::testing::TestParamInfo<HopCase>& info) {
  const HopCase& c = info.param;
  return "cell" + std::to_string(int(std::lround(c.cell * 1000))) + "mm_ball" + std::to_string(int(std::lround(c.radius * 2000))) +
         "mm_" + std::to_string(info.index);
}

/// A valley along x whose cross-section is a circular arc of radius `curvature` (lowest at
/// z = 0, where a row of vertices makes the floor a shallow V of two triangle rows).
std::shared_ptr<Mesh> Valley(float curvature, float cell, float length, float width) {
  auto mesh = std::make_shared<Mesh>();
  const int nx = int(std::lround(length / cell)), nz = int(std::lround(width / cell));
  for (int z = 0; z <= nz; ++z) {
    for (int x = 0; x <= nx; ++x) {
      const float px = x * cell - length * 0.5f, pz = z * cell - width * 0.5f;
      mesh->Positions.push_back(Vec3(px, curvature - std::sqrt(curvature * curvature - pz * pz), pz));
    }
  }
  const uint32_t row = uint32_t(nx + 1);
  for (int z = 0; z < nz; ++z) {
    for (int x = 0; x < nx; ++x) {
      const uint32_t i = uint32_t(z) * row + uint32_t(x);
      mesh->Indices.insert(mesh->Indices.end(), {i, i + row, i + 1, i + 1, i + row, i + row + 1});
    }
  }
  return mesh;
}

class RollingOverMesh : public PhysicsFixture, public ::testing::WithParamInterface<HopCase> {};

}  // namespace

TEST_P(RollingOverMesh, BallDoesNotHopAtInternalEdges) {
  const HopCase c = GetParam();
  const int cells = int(std::lround(3.0f / c.cell));
  MeshGround(FlatGrid(cells, c.cell), Material(0.5f));
  Rigidbody& ball = Ball(Vec3(-1.0f, c.radius, -0.4f), c.radius, Material(0.5f));
  Step(30);  // settle
  Roll(ball, c.radius, c.direction, 1.0f);
  float maxVertical = 0.0f;
  for (int i = 0; i < 90; ++i) {
    Step();
    maxVertical = std::max(maxVertical, std::abs(ball.Velocity().y));
  }
  EXPECT_LT(maxVertical, 0.001f) << "vertical speed while rolling at 1 m/s";
  EXPECT_GT(glm::length(ball.Velocity()), 0.97f) << "edges must not brake the ball";
  EXPECT_NEAR(ball.Position().y, c.radius, 0.002f);
}

INSTANTIATE_TEST_SUITE_P(TileSizesAndBalls, RollingOverMesh,
                         ::testing::Values(HopCase{0.02f, 0.05f, Vec3(1, 0, 0.37f)},  // croquet ball, 2 cm
                                           HopCase{0.02f, 0.05f, Vec3(1, 0, 1)},      // along the diagonals
                                           HopCase{0.05f, 0.05f, Vec3(1, 0, 0.2f)},
                                           HopCase{0.02f, 0.0214f, Vec3(1, 0, 0.37f)},  // golf-size
                                           HopCase{0.1f, 0.0214f, Vec3(0.3f, 0, 1)}),
                         HopCaseName);

TEST_F(PhysicsFixture, BallRollsAlongACurvedValleyFloorWithoutJitter) {
  // Without keeping one point per smooth patch, the points on the two floor rows brake and push
  // the ball about: 5 to 11 mm/s vertical and a centimetre sideways within 2 s.
  for (float cell : {0.02f, 0.05f}) {
    World w;
    EnablePhysics(w);
    SceneObject& course = w.CreateObject("valley");
    auto& mesh = course.AddComponent<MeshCollider>();
    mesh.Mesh.Ptr = Valley(1.0f, cell, 3.0f, 0.8f);
    mesh.Material.Ptr = Material(0.5f);
    SceneObject& o = w.CreateObject("ball");
    o.SetPosition(Vec3(-1.2f, 0.0501f, 0.0f));
    auto& ball = o.AddComponent<Rigidbody>();
    ball.AngularDrag = 0.0f;
    o.AddComponent<SphereCollider>().Radius = 0.05f;
    o.GetComponent<SphereCollider>()->Material.Ptr = Material(0.5f);
    Roll(ball, 0.05f, Vec3(1, 0, 0), 1.0f);
    float maxVertical = 0.0f;
    for (int i = 0; i < 180; ++i) {
      w.RunFrame(1.0 / 90.0);
      if (i > 10) maxVertical = std::max(maxVertical, std::abs(ball.Velocity().y));
    }
    EXPECT_LT(maxVertical, 0.001f) << "cells of " << cell << " m";
    EXPECT_NEAR(ball.Position().z, 0.0f, 0.002f) << "cells of " << cell << " m";
    EXPECT_NEAR(glm::length(ball.Velocity()), 1.0f, 0.01f) << "cells of " << cell << " m";
  }
}

namespace {
class ComingToRest : public PhysicsFixture, public ::testing::WithParamInterface<bool> {};
}  // namespace

TEST_P(ComingToRest, RollingFrictionStopsTheBall) {
  const bool meshGround = GetParam();
  if (meshGround) MeshGround(FlatGrid(60, 0.1f), Material(0.5f));
  else Ground(Material(0.5f));
  Rigidbody& ball = Ball(Vec3(-2.0f, 0.05f, 0.0f), 0.05f, Material(0.5f, 0.0f, 0.005f));
  Step(10);
  Roll(ball, 0.05f, Vec3(1, 0, 0), 1.0f);
  int stepsToRest = -1;
  for (int i = 0; i < 5 * 90 && stepsToRest < 0; ++i) {
    Step();
    if (glm::length(ball.Velocity()) < 0.001f) stepsToRest = i;
  }
  ASSERT_GE(stepsToRest, 0) << "the ball never fell below 0.001 m/s within 5 s";
  EXPECT_GT(stepsToRest, 45) << "it rolled instead of stopping at once";
  EXPECT_GT(ball.Position().x, -1.8f);
  // And it stays at rest (no creeping off again).
  Step(90);
  EXPECT_LT(glm::length(ball.Velocity()), 0.001f);
}

INSTANTIATE_TEST_SUITE_P(BoxAndMeshGround, ComingToRest, ::testing::Bool());

TEST_F(PhysicsFixture, SlowlyRollingBallIsNotFrozen) {
  Ground(Material(0.5f));
  Rigidbody& ball = Ball(Vec3(0.0f, 0.05f, 0.0f), 0.05f, Material(0.5f));
  Step(10);
  Roll(ball, 0.05f, Vec3(0, 0, 1), 0.02f);
  Step(4 * 90);
  EXPECT_FALSE(ball.IsSleeping());
  EXPECT_GT(glm::length(ball.Velocity()), 0.015f) << "a ball rolling at 2 cm/s must keep rolling";
}

TEST_F(PhysicsFixture, BallAtRestFallsAsleepWithZeroVelocity) {
  Ground(Material(0.5f));
  Rigidbody& ball = Ball(Vec3(0.0f, 0.05f, 0.0f), 0.05f, Material(0.5f));
  Step(4 * 90);
  EXPECT_TRUE(ball.IsSleeping());
  EXPECT_EQ(ball.Velocity(), Vec3(0.0f));
}

// Rolling friction must slow a ball along its own line: applied about fixed world axes it slows
// each component alike, and a ball rolling at an angle drifts towards the nearer axis.
TEST_F(PhysicsFixture, RollingFrictionKeepsTheBallOnItsLine) {
  auto ground = Material(0.5f, 0.0f, 0.004f);
  Ground(ground);
  for (float degrees : {5.0f, 20.0f, 35.0f}) {
    SCOPED_TRACE(degrees);
    Rigidbody& ball = Ball(Vec3(0.0f, 0.046f, -5.0f), 0.046f, Material(0.5f, 0.6f, 0.004f));
    Step(2);
    Vec3 dir(std::sin(degrees * kDegToRad), 0.0f, std::cos(degrees * kDegToRad));
    Roll(ball, 0.046f, dir, 2.5f);
    Step(90);
    Vec3 v = ball.Velocity();
    ASSERT_GT(glm::length(v), 0.3f) << "still rolling";
    float heading = std::atan2(v.x, v.z) * kRadToDeg;
    EXPECT_NEAR(heading, degrees, 0.5f);
    world.Destroy(ball.Object());
    Step(1);
  }
}
