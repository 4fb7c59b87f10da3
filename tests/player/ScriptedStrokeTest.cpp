// The committed input file tests/player/input/stroke_take_back_turns.input played on the Sandbox
// course, the way `croquet --scene Sandbox --start-level 1 --input FILE` plays it.
#include "engine/physics/Rigidbody.h"
#include "tests/player/SandboxFixture.h"

// Times in the test count from the program's start, so each check falls between two actions of the
// input file and has to move if the file's timing changes.
struct ScriptedStrokeTest : SandboxFixture {
  ScriptedStrokeTest() {
    inputFile = CROQUET_SOURCE_DIR "/tests/player/input/stroke_take_back_turns.input";
    startupFrames = 1;  // the program starts the course after its first frame
  }
  double Now() const { return world->GetTime().RealtimeSinceStartup(); }
  // Takes an absolute time, not a duration, and returns early once the input ends. The 1e-9 keeps
  // a clock that rounding left just short of the target, say 0.9999999999 for 1.0, from running
  // one frame more.
  void RunUntil(double seconds) {
    while (Now() + 1e-9 < seconds && !xr->InputFinished()) Frames(1);
  }
};

TEST_F(ScriptedStrokeTest, OneStrokeRestsIsTakenBackAndTheRacketTurnsTwiceBeforeItIsLetGo) {
  Level::Level& level = StartCourse();
  engine::Rigidbody& ball = *level.SpawnedBall()->Rigidbody.Get();
  const engine::Vec3 spawn = ball.Position();

  RunUntil(1.0);
  ASSERT_NE(HeldRacket(), nullptr) << "the grip at 0.5 s brought the racket";
  RunUntil(8.9);
  EXPECT_EQ(level.Hits(), 1);
  EXPECT_EQ(Count("hits++"), 1u);
  EXPECT_GT(glm::length(ball.Position() - spawn), 0.5f) << "the stroke sent the ball on";
  EXPECT_LT(glm::length(ball.Velocity()), 0.001f) << "and it rests before the take-back";
  bool impact = false;
  for (size_t i = 0; i < xr->HapticCount(); ++i) {
    const engine::HapticImpulse& h = xr->Haptic(i);
    // The pulse's length, compared exactly, tells the impact from other pulses on this hand.
    if (h.Node == engine::XRNode::RightHand && h.Seconds == 0.1f && h.Amplitude > 0.0f) impact = true;
  }
  EXPECT_TRUE(impact) << "the impact reached the right hand as a haptic pulse";

  RunUntil(9.5);
  // 1 stroke played plus 2 for the take-back.
  EXPECT_EQ(level.Hits(), 3) << "a take-back costs two strokes";
  EXPECT_LT(glm::length(ball.Position() - spawn), 1e-3f);

  RunUntil(11.4);
  // A missing key would read as -1, so this also shows the angle was stored.
  EXPECT_FLOAT_EQ(StoredAngle(), 90.0f);
  ASSERT_NE(HeldRacket(), nullptr);
  // 20 s is only an upper bound; the next check fails if the input has not ended by then.
  RunUntil(20.0);
  EXPECT_TRUE(xr->InputFinished());
  EXPECT_EQ(HeldRacket(), nullptr) << "letting go removes the racket";
  // Still one, though the level counts 3: the take-back's two strokes do not log this line.
  EXPECT_EQ(Count("hits++"), 1u);
}
