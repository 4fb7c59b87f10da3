// Strokes with the full physics: the standard racket in a scripted hand swings through the wooden
// ball on a flat lawn, and the ball decides when a stroke begins, when the racket must stop
// pushing, when the stroke is over and whether a hoop was passed cleanly.
#include <gtest/gtest.h>

#include "core/Messaging/Messages.h"
#include "engine/physics/Collision.h"
#include "tests/player/PlayerWorld.h"

namespace {

struct StrokeTest : ::testing::Test {
  void Build(PlayerWorldOptions options = {}) {
    world = std::make_unique<PlayerWorld>(std::move(options));
    world->QuietLog();
    ASSERT_EQ(world->Start(), "");
  }

  std::unique_ptr<PlayerWorld> world;
};

int StepsBetween(const PlayerWorld& w, std::string_view from, std::string_view to) {
  const PlayerWorld::Event* a = w.Find(from);
  const PlayerWorld::Event* b = w.Find(to);
  return a && b ? static_cast<int>(b->step) - static_cast<int>(a->step) : -1;
}

}  // namespace

TEST_F(StrokeTest, SeveralRacketContactsInTheWindowMakeOneStroke) {
  Build();
  PlayerWorld& w = *world;
  // At 1 m/s the ball leaves the head a little faster than the head and is caught up again
  // before the window closes.
  w.BeginSwing(w.SwingThroughBall(1.0f));
  w.Frames(60);
  ASSERT_NE(w.Find("ghost false"), nullptr);
  int contactsInWindow = 0;
  for (const auto& e : w.events)
    if (e.what == "racketHit Ball" && e.step < w.Find("ghost false")->step) ++contactsInWindow;
  EXPECT_GE(contactsInWindow, 2);
  EXPECT_EQ(w.Count("hit"), 1);
  EXPECT_EQ(w.level->Hits(), 1);
  // The stroke begins with the racket turning see-through, in the step of the first contact.
  EXPECT_EQ(w.IndexOf("transparent true"), 0);
  EXPECT_EQ(w.Find("hit")->step, w.Find("racketHit Ball")->step);
}

TEST_F(StrokeTest, TheWindowClosesAfterTimeToHitAndHittingComesBackWhenTheBallRests) {
  Build();
  PlayerWorld& w = *world;
  w.BeginSwing(w.SwingThroughBall(2.0f));
  while (w.Count("ghost false") == 0 && w.Seconds() < 5.0f) w.Frames(1);
  ASSERT_EQ(w.Count("ghost false"), 1);
  float window = StepsBetween(w, "hit", "ghost false") * w.world->GetTime().FixedDeltaTime();
  EXPECT_GE(window, w.ball->TimeToHit);
  EXPECT_LT(window, w.ball->TimeToHit + 2.0f * w.world->GetTime().FixedDeltaTime());
  EXPECT_FALSE(w.gm->RacketGhostActive());
  EXPECT_FALSE(w.ball->AllowCollision);
  EXPECT_FALSE(w.ball->TimerStarted);
  EXPECT_FALSE(w.HittingBody().Object().ActiveSelf()) << "the controller's part: hidden between strokes";
  EXPECT_GT(w.BallSpeed(), 1.0f);

  ASSERT_TRUE(w.RunUntilFinished(20.0f));
  EXPECT_LT(w.BallSpeed(), w.ball->MinVelocity);
  EXPECT_GT(w.ball->Object().Position().z, 3.0f);
  // Hitting is switched back on, the racket turns opaque, then the stroke is reported: in one step.
  int ghost = w.IndexOf("ghost true");
  ASSERT_GE(ghost, 0);
  ASSERT_EQ(w.events.size(), static_cast<size_t>(ghost + 3));
  EXPECT_EQ(w.events[ghost + 1].what, "transparent false");
  EXPECT_EQ(w.events[ghost + 2].what, "finished");
  EXPECT_EQ(w.events[ghost].step, w.events[ghost + 2].step);
  EXPECT_TRUE(w.gm->RacketGhostActive());
  EXPECT_TRUE(w.ball->AllowCollision);
  EXPECT_TRUE(w.HittingBody().Object().ActiveSelf());
}

TEST_F(StrokeTest, RacketContactsWhileTheBallRollsStartNoStroke) {
  PlayerWorldOptions o;
  o.hideGhost = false;  // the hitting body keeps pushing: only the ball can refuse the stroke
  Build(o);
  PlayerWorld& w = *world;
  w.BeginSwing(w.SwingThroughBall(0.8f));
  while (w.Count("ghost false") == 0) w.Frames(1);
  w.Frames(5);
  // A much faster swing from behind catches the rolling ball.
  w.BeginSwing(w.SwingThroughBall(4.0f));
  w.Frames(40);
  EXPECT_GT(w.Count("racketHit Ball"), 0);
  EXPECT_EQ(w.Count("hit"), 0);
  EXPECT_EQ(w.Count("transparent true"), 0);
  EXPECT_EQ(w.level->Hits(), 1);
}

TEST_F(StrokeTest, AStrokeDoesNotEndWhileTheBallKeepsMoving) {
  PlayerWorldOptions o;
  o.ground = false;  // nothing brakes the ball
  Build(o);
  PlayerWorld& w = *world;
  w.BeginSwing(w.SwingThroughBall(1.0f));
  EXPECT_FALSE(w.RunUntilFinished(10.0f));
  EXPECT_EQ(w.Count("hit"), 1);
  EXPECT_FALSE(w.gm->RacketGhostActive());
  EXPECT_GT(w.BallSpeed(), 0.5f);
}

TEST_F(StrokeTest, OnlyASpeedBelowMinVelocityCountsAsResting) {
  PlayerWorldOptions o;
  o.ground = false;
  Build(o);
  PlayerWorld& w = *world;
  struct Case {
    float speedFactor;  // of MinVelocity
    bool finishes;
  };
  for (Case c : {Case{1.1f, false}, Case{1.0f, false}, Case{0.9f, true}}) {
    SCOPED_TRACE(c.speedFactor);
    // Rolling without a racket: held off, then let go.
    w.ball->ForcePreventCollision(true);
    w.ball->ForcePreventCollision(false);
    engine::Vec3 v(0.0f, 0.0f, w.ball->MinVelocity * c.speedFactor);
    w.BallBody().SetVelocity(v);
    w.BallBody().SetAngularVelocity(engine::Vec3(0.0f));
    ASSERT_EQ(glm::length(w.BallBody().Velocity()) == w.ball->MinVelocity, c.speedFactor == 1.0f);
    w.events.clear();
    w.Frames(90);
    EXPECT_EQ(w.Count("finished"), c.finishes ? 1 : 0);
    EXPECT_EQ(w.ball->AllowCollision, c.finishes);
    w.BallBody().SetVelocity(engine::Vec3(0.0f));
    w.Frames(1);
  }
}

TEST_F(StrokeTest, AHoopPassedCleanlyIsAPerfectShotAndOneTouchedIsNot) {
  struct Case {
    const char* name;
    float ballX;  // m sideways; the hoop's posts stand at +-0.097 m, 0.024 m thick
    bool perfect;
  };
  for (Case c : {Case{"through the middle", 0.0f, true}, Case{"glancing the right post", 0.05f, false}}) {
    SCOPED_TRACE(c.name);
    PlayerWorldOptions o;
    o.hoopDistance = 1.2f;
    Build(o);
    PlayerWorld& w = *world;
    w.BallBody().SetPosition({c.ballX, w.BallRadius(), 0.0f});
    w.Frames(10);
    w.BeginSwing(w.SwingThroughBall(1.5f));
    ASSERT_TRUE(w.RunUntilFinished(20.0f));
    ASSERT_EQ(w.Count("goal"), 1) << "the ball passes the hoop either way";
    EXPECT_GT(w.ball->Object().Position().z, 1.2f);
    EXPECT_EQ(w.Count("perfect"), c.perfect ? 1 : 0);
    if (c.perfect) {
      EXPECT_LT(w.IndexOf("goal"), w.IndexOf("perfect"));
    }
    EXPECT_FALSE(w.ball->WatchingForPerfectShot());
  }
}

TEST_F(StrokeTest, APausedBallStandsStillAndResumesWithItsVelocities) {
  Build();
  PlayerWorld& w = *world;
  w.BeginSwing(w.SwingThroughBall(2.0f));
  w.Frames(90);
  ASSERT_GT(w.BallSpeed(), 1.0f);
  w.Frames(1);
  // The velocities it has when paused, not those its last step started from: resuming with
  // those would play that step's slowing down again.
  engine::Vec3 velocity = w.BallBody().Velocity();
  engine::Vec3 spin = w.BallBody().AngularVelocity();
  w.gm->PauseLevel();
  engine::Vec3 pausedAt = w.ball->Object().Position();
  EXPECT_EQ(w.BallBody().Velocity(), engine::Vec3(0.0f));
  w.Frames(90);
  EXPECT_EQ(w.ball->Object().Position(), pausedAt);
  // A resting ball ends the stroke even while paused; it accepts hits again on resume.
  EXPECT_EQ(w.Count("finished"), 1);

  w.gm->ResumeLevel();
  EXPECT_EQ(w.BallBody().Velocity(), velocity);
  EXPECT_EQ(w.BallBody().AngularVelocity(), spin);
  w.Frames(30);
  EXPECT_GT(w.ball->Object().Position().z, pausedAt.z + 0.3f);
}

TEST_F(StrokeTest, ThePerfectShotWatchEndsTenCentimetresOnForgetsItsContactAndStartsOverAtAStroke) {
  // The ball rolls at 1 m/s without the racket; the hoop's passage, a touch of a post and the
  // start of a stroke are handed to it as the physics and the hoop would.
  struct Case {
    const char* name;
    bool touchFirst;   // a post touched during a first watch, which ends after 0.2 m
    bool strokeStart;  // a stroke begins right after the hoop
    int perfect;       // perfect shots 0.2 m after the (last) hoop
    bool watching;     // still watching then
  };
  for (const Case c : {Case{"clean: ended by the distance while still rolling", false, false, 1, false},
                       Case{"a touched watch ends; the next hoop starts clean", true, false, 1, false},
                       Case{"a stroke starts: the watch lasts until the ball rests", false, true, 0, true}}) {
    SCOPED_TRACE(c.name);
    Build();
    PlayerWorld& w = *world;
    w.Frames(10);
    engine::SceneObject& post = w.world->CreateObject("Post");
    post.SetTag("Goal");
    engine::SceneObject& racket = w.world->CreateObject("Racket");
    racket.SetTag("Racket");
    auto touch = [&](engine::SceneObject& o) {
      engine::Collision contact;
      contact.Object = &o;
      w.ball->OnCollisionBegin(contact);
    };
    auto passHoop = [&] {
      Messaging::Messages::GoalPassedMessage passed;
      w.ball->OnGoalPassedMessage(passed);
    };
    w.BallBody().SetVelocity({0.0f, 0.0f, 1.0f});
    w.Frames(2);
    if (c.touchFirst) {
      passHoop();
      touch(post);
      w.Frames(18);
      ASSERT_FALSE(w.ball->WatchingForPerfectShot());
      ASSERT_EQ(w.Count("perfect"), 0);
    }
    passHoop();
    if (c.strokeStart) touch(racket);
    w.Frames(18);
    ASSERT_GT(glm::length(w.BallBody().Velocity()), w.ball->MinVelocity) << "still rolling";
    EXPECT_EQ(w.Count("perfect"), c.perfect);
    EXPECT_EQ(w.ball->WatchingForPerfectShot(), c.watching);
  }
}

TEST_F(StrokeTest, ABallPinnedAgainstAPostIsPushedNotShotAway) {
  Build();
  PlayerWorld& w = *world;
  // A post (a static box) touching the ball's far side, a little off its line, so that the ball
  // can squeeze out sideways; the swing goes on 0.3 m through where the ball is.
  engine::SceneObject& post = w.world->CreateObject("Post");
  const engine::Vec3 b = w.ball->Object().Position();
  post.SetPosition({b.x + 0.02f, b.y, b.z + w.BallRadius() + 0.02f});
  post.AddComponent<engine::BoxCollider>().Size = engine::Vec3(0.04f);
  w.Frames(10);
  Swing s = w.SwingThroughBall(1.5f);
  s.CruiseDistance += 0.05f;
  w.BeginSwing(s);
  float top = 0.0f;
  for (int i = 0; i < 90; ++i) {
    w.Frames(1);
    top = std::max(top, w.BallSpeed());
  }
  EXPECT_GT(top, 0.1f) << "the head reached the ball";
  // Squeezed out it may leave faster than a free ball (1.2 x the hand's speed), not as one shot by
  // a head that, held up, gathered speed as long as the hand went on (3.2 x; 2.2 x now).
  EXPECT_LT(top, 2.5f * 1.5f);
}
