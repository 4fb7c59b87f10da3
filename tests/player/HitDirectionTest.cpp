// Which face of an object a short ray from one node towards another strikes.
#include <gtest/gtest.h>

#include "app/Session.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/World.h"
#include "player/Ball.h"
#include "tests/app/TestSession.h"

using engine::Vec3;
using Direction = Level::HitDirection::Direction;

namespace {

struct HitDirectionTest : ::testing::Test {
  HitDirectionTest() : session(app_test::Options()) {}
  void SetUp() override {
    ASSERT_TRUE(session.Start());
    world = &session.World();
  }
  engine::SceneObject& Node(Vec3 position) {
    engine::SceneObject& o = world->CreateObject("Node");
    o.SetPosition(position);
    return o;
  }
  app::Session session;
  engine::World* world = nullptr;
};

}  // namespace

TEST_F(HitDirectionTest, NamesTheFaceOfTheNodesAxesThatTheRayStrikes) {
  // A box turned 90 degrees about y: its forward axis is world +x, its right axis world -z.
  engine::SceneObject& box = Node({0.0f, 1.0f, 0.0f});
  box.SetRotation(engine::AngleAxis(90.0f, engine::kUp));
  box.AddComponent<engine::BoxCollider>().Size = Vec3(0.4f);
  world->RunFrame(1.0 / 90.0);
  struct Case {
    Vec3 source;
    Direction face;
  };
  const Case cases[] = {
      {{0.0f, 1.6f, 0.0f}, Direction::Back},     // struck on the up face
      {{0.0f, 0.4f, 0.0f}, Direction::Forward},  // on the down face
      {{0.6f, 1.0f, 0.0f}, Direction::Top},      // on the forward face
      {{-0.6f, 1.0f, 0.0f}, Direction::Bottom},  // on the back face
      {{0.0f, 1.0f, -0.6f}, Direction::Left},    // on the right face
      {{0.0f, 1.0f, 0.6f}, Direction::Right},    // on the left face
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.face));
    Level::HitDirection hit = Level::HitDirection::Detect(Node(c.source), box);
    ASSERT_EQ(hit.Directions.size(), 1u);
    EXPECT_EQ(hit.Directions[0], c.face);
    bool flags[] = {hit.Top(), hit.Bottom(), hit.Forward(), hit.Back(), hit.Left(), hit.Right()};
    for (int d = 1; d <= 6; ++d) EXPECT_EQ(flags[d - 1], d == static_cast<int>(c.face)) << d;
  }
}

TEST_F(HitDirectionTest, FindsNothingBeyondOneUnitOrOnACurvedSurface) {
  engine::SceneObject& box = Node({0.0f, 0.0f, 0.0f});
  box.AddComponent<engine::BoxCollider>().Size = Vec3(0.4f);
  engine::SceneObject& sphere = Node({5.0f, 0.0f, 0.0f});
  sphere.AddComponent<engine::SphereCollider>().Radius = 0.3f;
  world->RunFrame(1.0 / 90.0);
  EXPECT_TRUE(Level::HitDirection::Detect(Node({0.0f, 0.0f, -1.3f}), box).Directions.empty()) << "1.1 m to the face";
  EXPECT_FALSE(Level::HitDirection::Detect(Node({0.0f, 0.0f, -1.1f}), box).Directions.empty()) << "0.9 m to the face";
  EXPECT_TRUE(Level::HitDirection::Detect(Node({5.5f, 0.0f, 0.5f}), sphere).Directions.empty());
}
