// One swing at the refresh rates headsets run at. The hitting body follows the hand's tracked
// path over real time, so the same swing gives the same shot at any rate, the ball moves in the
// frame the drawn racket reaches it, a fast swing never passes through it, tracking jitter and
// lost samples neither spoil a shot nor nudge a resting ball, and the hit's buzz follows its
// strength.
//
// On the Sandbox scene: the player's real rig, controller system and racket, and a flat lawn on
// which a stroke's travel and direction can be compared across rates (the game's courses, with
// their slopes and borders, would blur them). The right hand is driven through the input layer
// (ManualInputBackend), one pose per frame for the frame's time, as a tracked controller is.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "tests/player/SandboxFixture.h"

using engine::Vec3;

namespace {

constexpr double kRates[] = {72.0, 80.0, 90.0, 120.0, 144.0};
// The standard racket: the head's centre hangs this far below the grip, its half-length along
// the striking axis and its radius (the drawn cylinder).
constexpr float kGripHeight = 0.8525f;
constexpr float kHeadHalfLength = 0.115f;
constexpr float kHeadRadius = 0.0375f;

/// A straight swing along +z in tracking space, the head's centre passing through `through`
/// (the ball's centre, moved `side` metres along x): from rest, speeding up evenly for `ramp`
/// seconds, at `speed` until the head's centre is `past` metres past the ball's centre, then
/// slowing down evenly over `ramp` seconds (a follow-through that lets the ball go).
struct Swing {
  float speed = 1.2f;
  float ramp = 0.15f;
  float side = 0.0f;
  float run = 0.4f;  // metres at full speed before the head's centre reaches the ball's centre
  float past = 0.0f;
  Vec3 through{0.0f};

  float RampDistance() const { return 0.5f * speed * ramp; }
  float Cruise() const { return run + past; }
  double Duration() const { return 2.0 * ramp + Cruise() / speed; }
  /// The hand (the grip) after `t` seconds.
  Vec3 HandAt(double t) const {
    t = std::clamp(t, 0.0, Duration());
    const double accel = speed / ramp, cruiseEnd = ramp + Cruise() / speed;
    double z;
    if (t < ramp) z = 0.5 * accel * t * t;
    else if (t < cruiseEnd) z = RampDistance() + speed * (t - ramp);
    else z = 2.0 * RampDistance() + Cruise() - 0.5 * accel * (Duration() - t) * (Duration() - t);
    const float start = through.z - run - RampDistance();
    return {through.x + side, through.y + kGripHeight, start + static_cast<float>(z)};
  }
};

/// Tracking noise: each axis of the hand's position off by up to `jitter` metres, a new draw each
/// frame; every `dropEvery`-th sample lost (the device reports no pose that frame).
struct Noise {
  float jitter = 0.0f;
  int dropEvery = 0;
  uint32_t seed = 1;
};

struct Outcome {
  float travel = 0.0f;   // m, from where the ball lay to where it rests
  float launch = 0.0f;   // m/s, the ball's top speed in the 0.3 s after it starts moving
  Vec3 direction{0.0f};  // the ball's way, unit, on the ground
  int hits = 0;
  int movingFrames = 0;  // frames in which the ball moves
  int stalled = 0;       // ... and its drawn position did not change
  int backwards = 0;     // ... or went back
  int touchFrame = -1;   // the first frame the drawn head reaches the ball
  int moveFrame = -1;    // the first frame the drawn ball has left its place
  float buzz = 0.0f;     // the amplitude of the right hand's impact pulse
};

/// Distance from `p` to a solid cylinder (centre, unit axis, half-length, radius).
float DistanceToCylinder(Vec3 p, Vec3 centre, Vec3 axis, float halfLength, float radius) {
  const Vec3 d = p - centre;
  const float along = glm::dot(d, axis);
  const float across = glm::length(d - axis * along);
  const float a = std::max(std::fabs(along) - halfLength, 0.0f), r = std::max(across - radius, 0.0f);
  return std::sqrt(a * a + r * r);
}

struct StrokeRateTest : SandboxFixture {
  Level::Level* level = nullptr;
  engine::Rigidbody* ball = nullptr;

  void SetUp() override {
    SandboxFixture::SetUp();
    Right().Rotation = engine::Identity();
    level = &StartCourse();
    ball = level->SpawnedBall()->Rigidbody.Get();
    ASSERT_NE(ball, nullptr);
  }

  engine::SceneObject& Tracking() { return *rig->CameraOffsetNode(); }
  float BallRadius() const { return ball->Object().GetComponent<engine::SphereCollider>()->Radius; }
  /// The ball's centre in tracking space, where the hand's poses are.
  Vec3 BallInTracking() { return Tracking().InverseTransformPoint(ball->Position()); }

  /// Frames at `hz` for `seconds`, the hand at `hand(t)` for each frame's time t from now on,
  /// with `noise`; `each(frame)` runs after each frame.
  template <class Hand, class Each>
  void Run(double hz, double seconds, Hand hand, const Noise& noise, Each each) {
    uint32_t state = noise.seed * 2654435761u;
    auto draw = [&] {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    };
    const int frames = static_cast<int>(std::lround(seconds * hz));
    for (int i = 0; i < frames; ++i) {
      const double t = (i + 1) / hz;
      Right().Position = hand(t) + Vec3(draw(), draw(), draw()) * noise.jitter;
      const bool lost = noise.dropEvery > 0 && (i + static_cast<int>(noise.seed)) % noise.dropEvery == 0;
      Right().Features = lost ? (engine::XRFeature::All & ~engine::XRFeature::Pose) : engine::XRFeature::All;
      world->RunFrame(1.0 / hz);
      each(i);
    }
    Right().Features = engine::XRFeature::All;
  }

  /// Grips at the swing's start, lets the racket settle, swings and waits for the ball to rest.
  Outcome Play(double hz, Swing swing, const Noise& noise = {}) {
    swing.through = BallInTracking();
    Outcome out;
    const Vec3 start = ball->Position();
    Right().Position = swing.HandAt(0.0);
    Right().Grip = 1.0f;
    Run(
        hz, 0.5, [&](double) { return swing.HandAt(0.0); }, Noise{}, [](int) {});
    xr->ClearHaptics();
    const int hitsBefore = level->Hits();
    Vec3 drawnBefore = ball->Object().Position();
    Run(
        hz, swing.Duration() + 8.0, [&](double t) { return swing.HandAt(t); }, noise,
        [&](int frame) {
          const Vec3 drawn = ball->Object().Position();
          if (::Racket* racket = HeldRacket(); racket && out.touchFrame < 0) {
            engine::SceneObject& head = *racket->Object().Find("Model/Head");
            if (DistanceToCylinder(start, head.Position(), head.Up(), kHeadHalfLength, kHeadRadius) <= BallRadius() + 1e-4f)
              out.touchFrame = frame;
          }
          if (out.moveFrame < 0 && glm::length(drawn - start) > 1e-4f) out.moveFrame = frame;
          const float speed = glm::length(ball->Velocity());
          if (out.moveFrame >= 0 && frame <= out.moveFrame + 0.3 * hz) out.launch = std::max(out.launch, speed);
          if (speed > 0.01f) {
            const Vec3 step = drawn - drawnBefore;
            ++out.movingFrames;
            if (glm::length(step) == 0.0f) ++out.stalled;
            else if (glm::dot(step, ball->Velocity()) < 0.0f) ++out.backwards;
          }
          drawnBefore = drawn;
        });
    out.hits = level->Hits() - hitsBefore;
    Vec3 way = ball->Position() - start;
    out.travel = glm::length(way);
    way.y = 0.0f;
    if (glm::length(way) > 0.0f) out.direction = glm::normalize(way);
    for (size_t i = 0; i < xr->HapticCount(); ++i)
      if (xr->Haptic(i).Node == engine::XRNode::RightHand) out.buzz = std::max(out.buzz, xr->Haptic(i).Amplitude);
    Right().Grip = 0.0f;
    Frames(2);
    return out;
  }

  /// The course again from the start: the ball back at its spawn point, at rest.
  void Restart() {
    gm->StopLevel();
    Frames(2);
    level = &StartCourse();
    ball = level->SpawnedBall()->Rigidbody.Get();
  }
};

}  // namespace

TEST_F(StrokeRateTest, TheSameSwingRollsTheBallAsFarAtEveryRefreshRateAndItsDrawnMotionNeverStalls) {
  for (float speed : {1.2f, 3.0f}) {
    Swing swing;
    swing.speed = speed;
    Restart();
    const Outcome at90 = Play(90.0, swing);
    ASSERT_EQ(at90.hits, 1);
    for (double hz : kRates) {
      SCOPED_TRACE(testing::Message() << speed << " m/s at " << hz << " Hz");
      Restart();
      const Outcome o = Play(hz, swing);
      EXPECT_EQ(o.hits, 1);
      EXPECT_NEAR(o.travel, at90.travel, 0.02f * at90.travel);
      EXPECT_NEAR(o.launch, at90.launch, 0.02f * at90.launch);
      EXPECT_GT(o.movingFrames, hz);
      EXPECT_EQ(o.stalled, 0) << "frames in which the rolling ball was drawn where it was drawn before";
      EXPECT_EQ(o.backwards, 0);
      // The buzz: half the head's speed, at most 1.
      EXPECT_NEAR(o.buzz, std::min(0.5f * speed, 1.0f), 0.03f);
    }
  }
}

TEST_F(StrokeRateTest, TheBallMovesInTheFrameTheDrawnRacketReachesIt) {
  for (float speed : {0.8f, 1.5f, 4.0f}) {
    for (double hz : {72.0, 90.0, 120.0}) {
      SCOPED_TRACE(testing::Message() << speed << " m/s at " << hz << " Hz");
      Restart();
      Swing swing;
      swing.speed = speed;
      const Outcome o = Play(hz, swing);
      ASSERT_GE(o.touchFrame, 0);
      EXPECT_EQ(o.moveFrame, o.touchFrame);
    }
  }
}

TEST_F(StrokeRateTest, FastSwingsStrikeTheBallAtEveryRateAndAGlancingOneSendsItOffToTheSide) {
  for (double hz : kRates) {
    for (float speed : {10.0f, 15.0f}) {
      SCOPED_TRACE(testing::Message() << speed << " m/s at " << hz << " Hz");
      Restart();
      Swing swing;
      swing.speed = speed;
      swing.ramp = 0.05f;
      const Outcome o = Play(hz, swing);
      EXPECT_EQ(o.hits, 1);
      EXPECT_NEAR(o.launch, 1.2f * speed, 0.1f * speed) << "struck with the head's speed, not brushed";
      EXPECT_GT(o.direction.z, 0.99f);
    }
  }
  // The ball's centre 7 cm beside the head's: it meets the edge of the face and leaves to the side.
  Swing glancing;
  glancing.speed = 3.0f;
  glancing.side = -0.07f;
  Restart();
  const Outcome at90 = Play(90.0, glancing);
  EXPECT_GT(at90.direction.x, 0.3f) << "off to the side";
  EXPECT_LT(at90.launch, 0.8f * 1.2f * glancing.speed) << "slower than a full hit";
  for (double hz : kRates) {
    SCOPED_TRACE(testing::Message() << "glancing at " << hz << " Hz");
    Restart();
    const Outcome o = Play(hz, glancing);
    EXPECT_EQ(o.hits, 1);
    EXPECT_GT(glm::dot(o.direction, at90.direction), std::cos(glm::radians(3.0f)));
    EXPECT_NEAR(o.launch, at90.launch, 0.05f * at90.launch);
  }
}

TEST_F(StrokeRateTest, JitterAndLostSamplesNeitherSpoilAShotNorNudgeARestingBall) {
  const Noise noise{0.002f, 10};
  for (double hz : {72.0, 90.0, 120.0}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    Swing swing;
    swing.speed = 1.5f;
    Restart();
    const Outcome clean = Play(hz, swing);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(seed);
      Restart();
      Noise n = noise;
      n.seed = seed;
      const Outcome o = Play(hz, swing, n);
      EXPECT_EQ(o.hits, 1);
      EXPECT_NEAR(o.launch, clean.launch, 0.05f * clean.launch);
      EXPECT_NEAR(o.travel, clean.travel, 0.1f * clean.travel);
    }

    // A hand held still with the head 3 mm behind the ball, as a player lines up a stroke.
    Restart();
    const Vec3 b = BallInTracking();
    const Vec3 hold(b.x, b.y + kGripHeight, b.z - BallRadius() - kHeadHalfLength - 0.003f);
    const Vec3 rest = ball->Position();
    Right().Position = hold;
    Right().Grip = 1.0f;
    Run(
        hz, 3.0, [&](double) { return hold; }, noise,
        [&](int) { ASSERT_EQ(glm::length(ball->Position() - rest), 0.0f) << "the ball moved"; });
    EXPECT_EQ(level->Hits(), 0);
    Right().Grip = 0.0f;
    Frames(2);
  }
}

TEST_F(StrokeRateTest, ATeleportWithTheRacketInHandCarriesItAlongInsteadOfSweepingItThroughTheBall) {
  // The head 0.4 m behind the ball; the rig jumps 0.8 m ahead, which puts the head past it.
  const Vec3 b = BallInTracking();
  const Vec3 hold(b.x, b.y + kGripHeight, b.z - 0.4f);
  Right().Position = hold;
  Right().Grip = 1.0f;
  Run(
      90.0, 0.5, [&](double) { return hold; }, Noise{}, [](int) {});
  const Vec3 rest = ball->Position();
  engine::SceneObject& origin = rig->Object();
  origin.SetPosition(origin.Position() + origin.Forward() * 0.8f);
  Run(
      90.0, 1.0, [&](double) { return hold; }, Noise{}, [](int) {});
  EXPECT_EQ(ball->Position(), rest);
  EXPECT_EQ(level->Hits(), 0);
  const Vec3 head = HeldRacket()->RigidbodyGhost->Position();
  EXPECT_LT(glm::length(head - HeldRacket()->Object().Position()), 1e-3f) << "the head went with the hand";
}
