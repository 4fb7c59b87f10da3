#include "tests/course/CourseFixture.h"

using engine::Vec3;

namespace {

// The balls here belong to no level: a goal tracks every collider on the Ball layer, whoever
// placed it (in play there is one, the current level's), so a check of the ball's owner would
// fail these cases.
struct GoalTest : CourseFixture {
  Level::Goal* goal = nullptr;
  int passages = 0;
  void SetUp() override {
    CourseFixture::SetUp();
    // Unturned: the playing direction is the hoop's -z, so balls come from +z.
    goal = Place("templates/course/hoop.json", Vec3(0.0f)).GetComponent<Level::Goal>();
    ASSERT_NE(goal, nullptr);
    goal->SetActivePart(true);
    goal->OnPartPassed.Add([this] { ++passages; });
  }
  /// A ball that floats (no gravity) and is moved from step to step by hand.
  engine::Rigidbody& Floating(Vec3 at) {
    engine::Rigidbody& b = MakeBall(at);
    b.UseGravity = false;
    return b;
  }
  void MoveTo(engine::Rigidbody& ball, Vec3 p, int steps = 1) {
    ball.SetPosition(p);
    Steps(steps);
  }
};

}  // namespace

TEST_F(GoalTest, RollingBallsThroughBesideAndBackwards) {
  struct Case {
    const char* name;
    Vec3 start;
    Vec3 velocity;
    int expected;
  };
  const Case cases[] = {
      {"straight through at 1 m/s", {0.0f, 0.045f, 1.0f}, {0.0f, 0.0f, -1.5f}, 1},
      {"straight through at 15 m/s", {0.0f, 0.045f, 1.5f}, {0.0f, 0.0f, -15.0f}, 1},
      {"a grazing angle still between the posts", {-0.5f, 0.045f, 1.2f}, {0.57f, 0.0f, -1.5f}, 1},
      {"beside the hoop", {0.4f, 0.045f, 1.0f}, {0.0f, 0.0f, -1.5f}, 0},
      {"backwards", {0.0f, 0.045f, -1.0f}, {0.0f, 0.0f, 1.5f}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    passages = 0;
    engine::Rigidbody& ball = MakeBall(c.start, c.velocity);
    Steps(200);
    EXPECT_EQ(passages, c.expected);
    EXPECT_LT(glm::length(ball.Velocity()), 20.0f);
    world->Destroy(ball.Object());
    Steps(2);
  }
}

TEST_F(GoalTest, StoppingInsideTheBoxCountsOnlyWhenMovingOn) {
  engine::Rigidbody& ball = Floating({0.0f, 0.045f, 0.5f});
  Steps(1);
  MoveTo(ball, {0.0f, 0.045f, -0.005f}, 20);  // just past the plane, inside the opening
  EXPECT_EQ(passages, 0) << "a step that ends inside the box does not count yet";
  MoveTo(ball, {0.0f, 0.045f, -0.3f});
  EXPECT_EQ(passages, 1);
}

TEST_F(GoalTest, PassBackAndPassAgainCountsOnceUntilTheBallLeavesTheSphere) {
  engine::Rigidbody& ball = Floating({0.0f, 0.045f, 0.5f});
  Steps(1);
  MoveTo(ball, {0.0f, 0.045f, -0.4f});
  MoveTo(ball, {0.0f, 0.045f, 0.4f});
  MoveTo(ball, {0.0f, 0.045f, -0.4f});
  EXPECT_EQ(passages, 1) << "inside the tracking sphere the passage counts once";
  MoveTo(ball, {0.0f, 0.045f, 4.0f});  // out of the 2 m sphere: the record is dropped
  MoveTo(ball, {0.0f, 0.045f, 0.5f});
  MoveTo(ball, {0.0f, 0.045f, -0.4f});
  EXPECT_EQ(passages, 2);
  MoveTo(ball, {0.0f, 0.045f, -0.4f});
  EXPECT_EQ(passages, 2) << "a ball that did not move cannot pass";
}

TEST_F(GoalTest, InactiveGoalIgnoresBallsUnlessSetForTesting) {
  goal->SetActivePart(false);
  engine::Rigidbody& ball = Floating({0.0f, 0.045f, 0.5f});
  Steps(1);
  MoveTo(ball, {0.0f, 0.045f, -0.4f});
  EXPECT_EQ(passages, 0);
  EXPECT_EQ(Count("Goal passed"), 0);
  goal->ActiveForTesting = true;
  MoveTo(ball, {0.0f, 0.045f, 0.5f});
  MoveTo(ball, {0.0f, 0.045f, 4.0f});
  MoveTo(ball, {0.0f, 0.045f, 0.5f});
  MoveTo(ball, {0.0f, 0.045f, -0.4f});
  EXPECT_EQ(Count("Goal passed"), 1) << "tracked and logged for testing";
  EXPECT_EQ(passages, 0) << "but no event while not the active part";
  EXPECT_FALSE(log.empty());
}

TEST_F(GoalTest, OnlyBallLayerCountsAndTheMarkerFindsTheGround) {
  engine::Rigidbody& ball = Floating({0.0f, 0.045f, 0.5f});
  ball.Object().SetLayer(world->GetLayers().NameToLayer("Default"));
  Steps(1);
  MoveTo(ball, {0.0f, 0.045f, -0.4f});
  EXPECT_EQ(passages, 0) << "only colliders on the Ball layer are tracked";
  engine::SceneObject* marker = goal->DirectionPlane.Get();
  ASSERT_NE(marker, nullptr);
  EXPECT_NEAR(marker->Position().y, 0.03f, 1e-3f) << "placed on the ground below it";
  EXPECT_TRUE(marker->ActiveSelf()) << "shown while the goal is active";
}
