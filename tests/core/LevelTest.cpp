/*
 * Exercises a single level: its stroke count, its clock, the limits that end it, the taking back
 * of a stroke and its answer to transition messages. The fixture plays the part of the ball by
 * sending hit and rest messages through a messenger of its own, and tests move the ball's body by
 * hand where its position matters. Tests of the clock invoke OnPathStarted first, since no time is
 * counted before that.
 */
#include "tests/core/CoreFixture.h"

#include "core/Messaging/Messages.h"

using namespace Messaging::Messages;

namespace {

struct LevelTest : CoreFixture {
  // The base fixture is constructed before this member, so session already exists when its world
  // is taken here.
  Messaging::Messenger ballSide{session.World()};
  void Hit(Level::Level& level) {
    BallHitMessage m;
    m.Ball = level.SpawnedBall();
    ballSide.SendMessage(m);
  }
  void Rested() {
    HitFinishedMessage m;
    ballSide.SendMessage(m);
  }
};

}  // namespace

TEST_F(LevelTest, StrokesBeforeTheStartStickCountAndTheClockStartsThere) {
  Level::Level& level = Play(1);
  Hit(level);
  Hit(level);
  EXPECT_EQ(level.Hits(), 2);
  EXPECT_TRUE(Logged("hits++"));
  Frames(30);
  EXPECT_FLOAT_EQ(level.timePlayed(), 0.0f) << "the clock waits for the start stick";
  // Has to be replaced before the path starts, because that event reads the curve: two strokes
  // give 0.75, and 3500 x 0.75 = 2625 points.
  gm->GoalPointsCurve = engine::AnimationCurve({{0, 0.5f}, {1, 1}, {2, 0.75f}, {5, 0.1f}});
  level.LevelPath->OnPathStarted.Invoke();
  EXPECT_FLOAT_EQ(level.Points(), 3500.0f * 0.75f) << "scored at the stroke count so far";
  EXPECT_EQ(level.HitsSinceLastGoal(), 0);
  Frames(90);
  EXPECT_NEAR(level.timePlayed(), 1.0f, 0.02f);
}

TEST_F(LevelTest, ClockRunsOnlyWhileRunningAndEndsTheLevelAfter99Minutes) {
  Level::Level& level = Play(1);
  level.LevelPath->OnPathStarted.Invoke();
  // The path has started already, so it is the pause alone that keeps the clock at zero for these
  // 45 frames.
  gm->PauseLevel();
  Frames(45);
  EXPECT_FLOAT_EQ(level.timePlayed(), 0.0f);
  gm->ResumeLevel();
  // Sets the clock to 5940 s, right at the limit; the level is lost only when the next frame moves
  // the time past it.
  level.SetTimePlayed(99.0f * 60.0f);
  Frames(1);
  EXPECT_EQ(gm->CurrentLevel(), nullptr) << "lost on the step the clock passed 99 minutes";
  EXPECT_EQ(completed->Result.TotalPoints, 0);
}

TEST_F(LevelTest, HundredthStrokeLosesTheLevelWhenTheRacketComesBack) {
  Level::Level& level = Play(1);
  for (int i = 0; i < 98; ++i) Hit(level);
  gm->SetRacketGhostActive(false);
  gm->SetRacketGhostActive(true);
  EXPECT_NE(gm->CurrentLevel(), nullptr) << "98 strokes: a 99th is allowed";
  Hit(level);
  gm->SetRacketGhostActive(false);
  EXPECT_NE(gm->CurrentLevel(), nullptr) << "the 99th stroke rolls on until the ball rests";
  // The limit is checked when the ghost becomes active again, not at the stroke itself. The same
  // off and on at 98 strokes left the level current.
  gm->SetRacketGhostActive(true);
  EXPECT_EQ(gm->CurrentLevel(), nullptr);
  EXPECT_EQ(completed->Result.Hits, 99);
}

TEST_F(LevelTest, TakingBackAStroke) {
  Level::Level& level = Play(1);
  Level::Ball& ball = *level.SpawnedBall();
  engine::Vec3 spawn = ball.Object().Position();
  level.RevertLastHit();
  EXPECT_EQ(level.Hits(), 0) << "the ball still lies where it was placed: nothing to take back";

  Hit(level);
  engine::Vec3 rolledTo = spawn + engine::Vec3(1.0f, 0.0f, 2.0f);
  ball.Rigidbody->SetPosition(rolledTo);
  // The rest message records where the ball lies now, so it must follow the move; sent earlier, it
  // would make the spawn the place to return to.
  Rested();
  Hit(level);  // the second stroke starts where the first came to rest
  ball.Rigidbody->SetPosition(rolledTo + engine::Vec3(0.5f, 0.0f, 0.0f));
  ball.Rigidbody->SetVelocity({0.3f, 0.0f, 0.0f});  // still rolling
  // Two strokes and two more for the take-back make 4. The velocity is cleared as well, or the
  // ball would roll away from the restored place.
  level.RevertLastHit();
  EXPECT_EQ(level.Hits(), 4) << "the stroke stays counted and costs two more";
  EXPECT_NEAR(glm::length(ball.Object().Position() - rolledTo), 0.0f, 1e-5f) << "back where the stroke began";
  EXPECT_EQ(ball.Rigidbody->Velocity(), engine::Vec3(0.0f));
  level.RevertLastHit();
  EXPECT_EQ(level.Hits(), 4) << "a second take-back at the same place does nothing";
  Rested();
  level.RevertLastHit();
  EXPECT_EQ(level.Hits(), 4) << "the next rest records that same position";
}

TEST_F(LevelTest, TakeBackBeforeAnyStartDoesNothing) {
  gm->LoadLevel(1);
  Level::Level& level = Current();
  level.RevertLastHit();
  EXPECT_EQ(level.Hits(), 0);
}

TEST_F(LevelTest, PauseFromInitialAndMessagesForOtherLevels) {
  gm->LoadLevel(1);
  Level::Level& level = Current();
  LevelTransitionMessage pause;
  pause.Level = &level;
  pause.Transition = Level::LevelTransition::Pause;
  gm->GetMessenger().SendMessage(pause);
  EXPECT_EQ(level.State, Level::LevelState::Paused);
  LevelTransitionMessage other;
  // Level 0's template is named while level 1 is being played, so this Resume must leave the state
  // as it is.
  other.Level = gm->Levels[0].Get();  // another ID
  other.Transition = Level::LevelTransition::Resume;
  gm->GetMessenger().SendMessage(other);
  EXPECT_EQ(level.State, Level::LevelState::Paused) << "messages about other levels are ignored";
  // The same message object is used again and still names the current level, so now the transition
  // takes effect.
  pause.Transition = Level::LevelTransition::Resume;
  gm->GetMessenger().SendMessage(pause);
  EXPECT_EQ(level.State, Level::LevelState::Running) << "resumed without a start";
}
