/*
 * Checks how a path hands the active role from the start stick over the hoops to the end stick,
 * and how pickups and the preview behave in a running world. MakePath builds a path from the real
 * templates and counts its three events; the path tests then set the index and pass parts, either
 * by rolling a ball into a stick with Touch or by raising a part's event directly. The pickup and
 * preview tests need no path and work in the bare fixture world.
 */
#include "tests/course/CourseFixture.h"

#include "core/Messaging/Messages.h"
#include "core/Messaging/Messenger.h"
#include "course/BonusPoints.h"
#include "course/Level_Path.h"
#include "course/Preview.h"
#include "course/Stick.h"
#include "player/Ball.h"

using engine::Vec3;
using namespace Messaging::Messages;

namespace {

struct PathTest : CourseFixture {
  Level::Level_Path* path = nullptr;
  int started = 0, passed = 0, finished = 0;

  /// A path of a start stick, `goals` hoops along +z and an end stick.
  void MakePath(int goals) {
    // Staged objects are put together first and activated at the end, so the sticks, hoops and
    // handlers are all in place when the path comes alive.
    engine::SceneObject& root = world->CreateStagedObject("Path");
    path = &root.AddComponent<Level::Level_Path>();
    auto stick = [&](const char* file) {
      auto t = engine::LoadTemplate(*world, file);
      return world->InstantiateStaged(*t.Value(), &root)->GetComponent<Level::Stick>();
    };
    Level::Stick* start = stick("templates/course/start_stick.json");
    start->Object().SetLocalPosition({0.0f, 0.0f, 0.0f});
    path->StartStick = start;
    for (int i = 0; i < goals; ++i) {
      auto t = engine::LoadTemplate(*world, "templates/course/hoop.json");
      engine::SceneObject* hoop = world->InstantiateStaged(*t.Value(), &root);
      // A hoop is played along its local -z, so the half turn makes +z the playing direction. Two
      // goals stand at z = 1 and z = 2.
      hoop->SetLocalPose({0.0f, 0.0f, 1.0f + i}, engine::AngleAxis(180.0f, engine::kUp));
      path->Goals.emplace_back(hoop->GetComponent<Level::Goal>());
    }
    Level::Stick* end = stick("templates/course/end_stick.json");
    // Off the line of hoops and 2 m from the start stick: a ball rolled at the start stick covers
    // at most 1.33 m in Touch and cannot reach this one.
    end->Object().SetLocalPosition({2.0f, 0.0f, 0.0f});
    path->EndStick = end;
    path->OnPathStarted.Add([this] { ++started; });
    path->OnPathPartPassed.Add([this] { ++passed; });
    path->OnPathFinished.Add([this] { ++finished; });
    world->ActivateStaged({&root});
    Steps(1);
  }

  /// A real ball (with the Ball component) rolled into a stick.
  void Touch(Level::Stick& stick) {
    Vec3 p = stick.Object().Position();
    engine::Rigidbody& ball = MakeBall(p + Vec3(-0.4f, 0.045f, 0.0f), Vec3(2.0f, 0.0f, 0.0f));
    auto& b = ball.Object().AddComponent<Level::Ball>();
    b.Rigidbody = &ball;
    // The stick is 0.4 m away, about 18 steps at 2 m/s, so 60 steps leave ample time for the
    // contact.
    Steps(60);
    // The ball is removed before the next Touch, which may start a new one at the same spot.
    world->Destroy(ball.Object());
    Steps(1);
  }
};

}  // namespace

// With one hoop, index 0 is the start stick, 1 the hoop and 2 the end stick.
TEST_F(PathTest, PartsCountOnlyWhileActiveAndInOrder) {
  MakePath(1);
  Level::Stick& start = *path->StartStick.Get();
  Level::Stick& end = *path->EndStick.Get();
  Touch(start);
  EXPECT_EQ(started, 0) << "nothing is active before the level starts";
  path->SetPathIndex(0);
  EXPECT_TRUE(start.ActivePart());
  EXPECT_TRUE(start.ActivePlane->ActiveSelf()) << "the marker shows the active part";
  Touch(end);
  EXPECT_EQ(finished, 0) << "the end stick is not active yet";
  Touch(start);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(path->PathIndex(), 1) << "the next part is active before the handlers run";
  Touch(start);
  EXPECT_EQ(started, 1) << "the start stick is no longer active";
  // The hoop's event is raised by hand; here only the path's reaction to it matters.
  path->Goals[0]->RaisePassedEvent();
  EXPECT_EQ(passed, 1);
  EXPECT_TRUE(end.ActivePart());
  Touch(end);
  Touch(end);
  EXPECT_EQ(finished, 2) << "the end stick stays active and finishes again";
}

// With an empty hoop list the end stick follows the start stick directly. After StopPath no part
// is active and the index is -1.
TEST_F(PathTest, PathWithoutHoopsGoesFromStartToEnd) {
  MakePath(0);
  path->SetPathIndex(0);
  path->StartStick->RaisePassedEvent();
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(path->EndStick->ActivePart());
  path->StopPath();
  EXPECT_FALSE(path->EndStick->ActivePart());
  EXPECT_EQ(path->PathIndex(), -1);
}

TEST_F(PathTest, PickupCountsOnceAndOnlyForBalls) {
  engine::SceneObject& pickup = Place("templates/course/pickup.json", Vec3(0.0f, 0.0f, 1.0f));
  Messaging::Messenger listener{*world};
  std::vector<int> points;
  listener.Subscribe<BonusPointsMessage>(
      &listener, std::function<void(BonusPointsMessage&)>([&](BonusPointsMessage& m) { points.push_back(m.Points); }));
  Steps(1);
  engine::Rigidbody& racket = MakeBall({0.0f, 0.08f, 0.0f}, {0.0f, 0.0f, 2.0f}, "Racket");
  // One second at 2 m/s is up to 2 m, well past the pickup at z = 1.
  Steps(90);
  EXPECT_TRUE(points.empty()) << "only objects tagged Ball collect";
  world->Destroy(racket.Object());
  MakeBall({0.0f, 0.045f, 0.0f}, {0.0f, 0.0f, 2.0f});
  // Starts 0.6 m behind the first ball and so arrives about 0.3 s after it, when the pickup should
  // already be gone.
  MakeBall({0.05f, 0.045f, -0.6f}, {0.0f, 0.0f, 2.0f});
  Steps(120);
  // The braces make a vector of one element, so this checks both the value 250 and that a single
  // message came.
  EXPECT_EQ(points, std::vector<int>{250}) << "the pickup hides itself after the first ball";
  EXPECT_FALSE(pickup.ActiveSelf());
}

// One second at speed 2 turns the yaw from 10 to 12 degrees, half a second the other way brings it
// back to 11, and a time scale of zero holds it there.
TEST_F(PathTest, PreviewTurnsBySpeedPerSecondOfGameTime) {
  engine::SceneObject& o = world->CreateObject("Preview");
  o.SetLocalRotation(engine::FromEuler({20.0f, 10.0f, 0.0f}));
  auto& preview = o.AddComponent<Level::Preview>();
  preview.Speed = 2.0f;
  Steps(90);
  EXPECT_NEAR(engine::EulerAngles(o.Rotation()).y, 12.0f, 0.05f);
  EXPECT_NEAR(engine::EulerAngles(o.Rotation()).x, 0.0f, 1e-3f) << "the tilt is discarded";
  preview.Direction = Level::Preview::eDirection::CounterClockwise;
  Steps(45);
  EXPECT_NEAR(engine::EulerAngles(o.Rotation()).y, 11.0f, 0.05f);
  world->GetTime().SetTimeScale(0.0f);
  Steps(45);
  EXPECT_NEAR(engine::EulerAngles(o.Rotation()).y, 11.0f, 0.05f) << "game time stopped";
}
