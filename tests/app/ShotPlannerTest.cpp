// The bot's judgement, on a course laid out in code (a flat lawn with a start stick, one hoop
// played towards +z and the end stick) rather than from the default start: the shots are a
// function of where the ball lies, and a table of balls and expected aims states them. The power
// model is checked against its tuning table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/Session.h"
#include "app/bot/FlatVectors.h"
#include "app/bot/ShotPlanner.h"
#include "engine/physics/BoxCollider.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "tests/app/TestSession.h"

using bot::CourseMap;
using bot::PowerModel;
using bot::Shot;
using engine::Vec3;

namespace {

constexpr float kBallRadius = 0.046f;

struct ShotPlannerTest : ::testing::Test {
  app::Session session{app_test::Options()};
  engine::World* world = nullptr;
  CourseMap map;

  void SetUp() override {
    ASSERT_TRUE(session.Start());
    world = &session.World();
    Box("Lawn", "PortableTarget", Vec3(0.0f, -0.05f, 3.0f), Vec3(20.0f, 0.1f, 20.0f));
    map.count = 3;
    map.parts[0].kind = CourseMap::Kind::StartStick;
    map.parts[0].position = Vec3(0.0f, 0.0f, 0.0f);
    map.parts[1].kind = CourseMap::Kind::Hoop;
    map.parts[1].position = Vec3(0.0f, 0.0f, 3.0f);
    map.parts[1].direction = Vec3(0.0f, 0.0f, 1.0f);
    map.parts[1].right = bot::RightOf(map.parts[1].direction);
    map.parts[2].kind = CourseMap::Kind::EndStick;
    map.parts[2].position = Vec3(0.0f, 0.0f, 6.0f);
  }

  void Box(const std::string& name, const char* layer, Vec3 centre, Vec3 size) {
    engine::SceneObject& o = world->CreateObject(name);
    o.SetLayer(world->GetLayers().NameToLayer(layer));
    o.SetPosition(centre);
    o.AddComponent<engine::BoxCollider>().Size = size;
    world->RunFrame(1.0 / 90.0);  // the collider takes its place in the physics world
  }

  Shot Plan(int pathIndex, float x, float z) const {
    bot::ShotPlanner planner(*world, map);
    return planner.Plan(map, pathIndex, Vec3(x, kBallRadius, z), kBallRadius);
  }
};

float Degrees(Vec3 a, Vec3 b) {
  return glm::degrees(std::acos(std::clamp(glm::dot(bot::FlatDirection(a), bot::FlatDirection(b)), -1.0f, 1.0f)));
}

}  // namespace

TEST_F(ShotPlannerTest, EachBallOnOpenLawnGetsItsShotKindAimAndLength) {
  struct Case {
    const char* where;
    int pathIndex;
    float x, z;
    Shot::Kind kind;
    Vec3 aim;
    float distance;
  };
  const Case cases[] = {
      // In front of the hoop on its line: through it and on to the end stick, into its pole.
      {"on the hoop's line", 1, 0.0f, 2.0f, Shot::Kind::Through, Vec3(0, 0, 1), 1.0f + 3.3f},
      // At 27 degrees to its line: through it, and just clear of it (the end stick is off that line).
      {"in front, to the side", 1, 1.0f, 1.0f, Shot::Kind::Through, Vec3(-1, 0, 2), std::sqrt(5.0f) + 0.6f},
      // Too far to the side to go through: to the line of play, as far out as it lies aside (1.6 m).
      {"far to the side", 1, 2.0f, 2.0f, Shot::Kind::Approach, Vec3(-2, 0, -0.6f), std::sqrt(4.36f)},
      // Past the hoop: round its side, on the ball's side.
      {"behind the hoop", 1, 0.1f, 3.5f, Shot::Kind::Approach, Vec3(0.25f, 0, -0.7f), std::sqrt(0.5525f)},
      // Inside it, short of its middle: back out to the line of play a little aside.
      {"inside the hoop", 1, -0.1f, 2.95f, Shot::Kind::Approach, Vec3(-0.1f, 0, -0.55f), std::sqrt(0.3125f)},
      // The end stick: straight at it and 40 cm on into its pole.
      {"before the end stick", 2, 1.0f, 5.0f, Shot::Kind::End, Vec3(-1, 0, 1), std::sqrt(2.0f) + 0.4f},
  };
  for (const Case& c : cases) {
    const Shot shot = Plan(c.pathIndex, c.x, c.z);
    EXPECT_EQ(shot.kind, c.kind) << c.where << ": " << bot::ShotKindName(shot.kind);
    EXPECT_LT(Degrees(shot.direction, c.aim), 0.1f) << c.where;
    EXPECT_NEAR(shot.distance, c.distance, 1e-3f) << c.where;
    EXPECT_NEAR(glm::length(shot.direction), 1.0f, 1e-5f) << c.where;
  }
}

TEST_F(ShotPlannerTest, TheStartIsAGlancingTouchOfTheStickAndABlockedLineTurnsAside) {
  // Beside and behind the start stick: a line that touches the pole (it passes closer than the
  // pole's and the ball's radii) and rolls on past it.
  const Shot start = Plan(0, 0.5f, -1.0f);
  EXPECT_EQ(start.kind, Shot::Kind::Start);
  const Vec3 ball(0.5f, 0.0f, -1.0f), toStick = -ball;
  const float passes = std::abs(toStick.x * start.direction.z - toStick.z * start.direction.x);
  EXPECT_LT(passes, map.parts[0].radius + kBallRadius);
  EXPECT_GT(start.distance, bot::FlatLength(toStick));

  // A block 40 cm wide a metre before the end stick: the line turns by the least multiple of
  // 5 degrees that passes it (15 degrees) and rolls on for as long as it leads closer.
  Box("Block", "Default", Vec3(0.0f, 0.15f, 5.0f), Vec3(0.4f, 0.3f, 0.1f));
  const Shot around = Plan(2, 0.0f, 4.0f);
  EXPECT_EQ(around.kind, Shot::Kind::Around);
  EXPECT_NEAR(Degrees(around.direction, Vec3(0, 0, 1)), 15.0f, 0.1f);
  EXPECT_NEAR(around.distance, 2.0f * std::cos(glm::radians(15.0f)), 1e-3f);
  EXPECT_FALSE(around.teachesPower);
}

TEST(PowerModel, HandSpeedsFollowTheTuningTableWithinTheBotsRange) {
  const PowerModel power;
  struct Case {
    float metres, handSpeed;
  };
  const Case cases[] = {
      {0.5f, 0.5f},
      {1.8f, 1.0f},
      {2.55f, 1.25f},
      {4.7f, 2.0f},
      {18.0f, 4.0f},                       // on the table and between
      {0.1f, PowerModel::kMinHandSpeed},   // shorter than the gentlest swing
      {25.0f, PowerModel::kMaxHandSpeed},  // further than the hardest
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(power.HandSpeed(c.metres), c.handSpeed, 1e-4f) << c.metres << " m";
    if (c.handSpeed > PowerModel::kMinHandSpeed && c.metres <= 18.0f) {
      EXPECT_NEAR(power.Distance(c.handSpeed), c.metres, 1e-3f) << "and back: " << c.handSpeed << " m/s";
    }
  }
}

TEST(PowerModel, LearningMovesTheScaleHalfwayAndWithinBounds) {
  PowerModel power;
  power.Learn(2.0f, 4.0f);  // rolled twice as far: the lawn is faster than the table
  EXPECT_NEAR(power.Scale(), std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(power.HandSpeed(1.8f * std::sqrt(2.0f)), 1.0f, 1e-4f);
  power.Learn(0.2f, 3.0f);   // too short a plan to learn from
  power.Learn(2.0f, 0.05f);  // the ball hardly moved (a miss, a post)
  EXPECT_NEAR(power.Scale(), std::sqrt(2.0f), 1e-5f);
  for (int i = 0; i < 5; ++i) power.Learn(1.0f, 10.0f);  // each at most doubles, the scale at most 2
  EXPECT_FLOAT_EQ(power.Scale(), 2.0f);
  for (int i = 0; i < 10; ++i) power.Learn(4.0f, 0.5f);
  EXPECT_FLOAT_EQ(power.Scale(), 0.5f);
}
