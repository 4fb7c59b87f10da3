// Headset faults during play on the Sandbox course, through the XR layer's devices: the headset
// losing focus or being taken off while the ball rolls, and the racket hand's controller going
// away in the middle of a swing and coming back.
#include <cmath>
#include <functional>

#include "engine/physics/Rigidbody.h"
#include "tests/player/SandboxFixture.h"

using engine::Vec3;
using engine::XRNode;

namespace {

struct Pose {
  Vec3 position;
  float pitch;  // degrees about x
};

// The stroke of tests/player/input/stroke_take_back_turns.input: the player at the course's
// spawn point facing +z, the ball 0.85 m ahead.
constexpr Pose kAddress{{0.0f, 0.895f, 0.45f}, 0.0f};
constexpr Pose kDrawnBack{{0.0f, 0.93f, 0.15f}, 8.0f};
constexpr Pose kThrough{{0.0f, 0.895f, 0.78f}, -6.0f};

}  // namespace

struct HeadsetFaultTest : SandboxFixture {
  Level::Level* level = nullptr;
  engine::Rigidbody* ball = nullptr;

  void SetUp() override {
    SandboxFixture::SetUp();
    Device(XRNode::Head).Position = Vec3(0.0f, 1.6f, 0.0f);
    Device(XRNode::Head).Rotation = engine::FromEuler(Vec3(35.0f, 0.0f, 0.0f));
    Left().Position = Vec3(-0.25f, 0.9f, 0.15f);
    Place(kAddress);
    level = &StartCourse();
    ball = level->SpawnedBall()->Rigidbody.Get();
    ASSERT_NE(ball, nullptr);
  }

  void Place(const Pose& p) {
    Right().Position = p.position;
    Right().Rotation = engine::FromEuler(Vec3(p.pitch, 0.0f, 0.0f));
  }
  /// Moves the right hand from `a` to `b` over `seconds`, a frame at a time; `each(frame)` runs
  /// after every frame and may stop the move by returning false.
  template <class Each>
  void Move(const Pose& a, const Pose& b, double seconds, Each each) {
    const int n = static_cast<int>(std::lround(seconds * 90.0));
    for (int i = 1; i <= n; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(n);
      Place({glm::mix(a.position, b.position, u), a.pitch + (b.pitch - a.pitch) * u});
      Frames(1);
      if (!each(i)) return;
    }
  }
  void Move(const Pose& a, const Pose& b, double seconds) {
    Move(a, b, seconds, [](int) { return true; });
  }
  /// Grips, draws back and swings through the ball.
  void Stroke() {
    Right().Grip = 1.0f;
    Frames(10);
    Move(kAddress, kDrawnBack, 0.6);
    Move(kDrawnBack, kThrough, 0.7);
    Frames(20);
  }
  void LetGoAndReturn() {
    Right().Grip = 0.0f;
    Frames(2);
    Move(kThrough, kAddress, 0.5);
  }
  float Speed() const { return glm::length(ball->Velocity()); }
};

// Each way the headset runtime or the system takes the game away, one after the other while the
// ball rolls: the game pauses, the ball stands still and the clock of the course stops; the
// headset coming back resumes the game on the pause panel, and continuing from it sends the ball
// on. It rests where the same stroke without the pauses left it, and no stroke was counted.
TEST_F(HeadsetFaultTest, EveryWayOfLosingTheHeadsetFreezesTheRollingBallAndContinuingLosesNothing) {
  auto rest = [&] {
    for (int i = 0; i < 1800 && Speed() >= 1e-3f; ++i) Frames(1);
    return ball->Position();
  };
  Stroke();
  LetGoAndReturn();
  ASSERT_EQ(level->Hits(), 1);
  const Vec3 reference = rest();
  Right().PrimaryButton = true;  // take the stroke back and play it again, with the pauses
  Frames(2);
  Right().PrimaryButton = false;
  Frames(2);
  ASSERT_EQ(level->Hits(), 3);

  struct Cause {
    const char* name;
    std::function<void(engine::ManualInputBackend&, bool)> lose;
  };
  const Cause causes[] = {
      {"input focus", [](engine::ManualInputBackend& in, bool lost) { in.Headset().InputFocus = !lost; }},
      {"VR focus", [](engine::ManualInputBackend& in, bool lost) { in.Headset().VRFocus = !lost; }},
      {"headset taken off", [](engine::ManualInputBackend& in, bool lost) { in.Headset().UserPresent = !lost; }},
      {"headset unplugged", [](engine::ManualInputBackend& in, bool lost) { in.Headset().HeadsetPresent = !lost; }},
      // As the headset backend raises it: leaving the visible states (the runtime's own menu).
      {"system pause",
       [](engine::ManualInputBackend& in, bool lost) {
         in.Headset().VRFocus = !lost;
         in.QueueApplicationEvent(lost ? engine::ApplicationEvent::Pause : engine::ApplicationEvent::Resume);
       }},
  };
  Stroke();
  LetGoAndReturn();
  ASSERT_EQ(level->Hits(), 4);
  for (const Cause& c : causes) {
    SCOPED_TRACE(c.name);
    Frames(6);
    ASSERT_GT(Speed(), 0.05f) << "the ball still rolls";
    const engine::Vec3 velocity = ball->Velocity();
    c.lose(*input, true);
    Frames(1);
    EXPECT_TRUE(controllers->CroquetPaused());
    EXPECT_EQ(level->State, Level::LevelState::Paused);
    const Vec3 at = ball->Position();
    const float clock = level->timePlayed();
    Frames(45);
    EXPECT_EQ(ball->Position(), at) << "the ball stands still";
    EXPECT_EQ(level->timePlayed(), clock) << "the course's clock stops";
    c.lose(*input, false);
    Frames(1);
    EXPECT_FALSE(controllers->CroquetPaused());
    EXPECT_EQ(world->GetTime().TimeScale(), 1.0f);
    ASSERT_NE(menu->GetActivePanel(), nullptr);
    EXPECT_EQ(menu->GetActivePanel()->ID, "LevelPaused") << "the player continues from the pause panel";
    gm->ResumeLevel();
    Frames(1);
    EXPECT_EQ(level->State, Level::LevelState::Running);
    EXPECT_LT(glm::length(ball->Velocity() - velocity), 0.1f * glm::length(velocity)) << "the ball goes on as it went";
  }
  // Five plays of this stroke without pauses, each after a take-back, rest within 3 mm of one
  // another (1.9891 to 1.9921 m): the ball's own state after a take-back (its turn) differs.
  EXPECT_LT(glm::length(rest() - reference), 0.005f) << "the ball rests where it would have without the pauses";
  EXPECT_EQ(level->Hits(), 4);
  EXPECT_EQ(Count("PauseCroquet"), 5u);
  EXPECT_EQ(Count("ResumeCroquet"), 5u);
}

// The racket hand's controller goes away in the middle of a swing, the grip still held. A
// controller that is gone holds nothing: the racket goes with it, as on a release, and nothing
// strikes the ball. Back with the grip held, the hand has a racket again, where the hand is,
// and the next swing plays; another hand going away meanwhile changes nothing.
TEST_F(HeadsetFaultTest, AControllerRemovedInTheMiddleOfASwingTakesItsRacketAndBackWithTheGripBringsOne) {
  Right().Grip = 1.0f;
  Frames(10);
  Move(kAddress, kDrawnBack, 0.6);
  Racket* racket = HeldRacket();
  ASSERT_NE(racket, nullptr);
  engine::ObjectRef hittingBody = racket->RigidbodyGhost->Object().Ref();
  Move(kDrawnBack, kThrough, 0.7, [](int frame) { return frame < 20; });  // moving at speed, short of the ball
  ASSERT_GT(glm::length(racket->RigidbodyGhost->Velocity()), 0.5f);
  ASSERT_EQ(level->Hits(), 0);

  Right().Connected = false;
  Frames(1);
  EXPECT_EQ(HeldRacket(), nullptr);
  EXPECT_FALSE(Node(controllers->RightController).ActiveSelf());
  Frames(90);
  EXPECT_TRUE(!hittingBody.Get() || !hittingBody->ActiveInHierarchy()) << "the hitting body left play with the racket";
  EXPECT_EQ(level->Hits(), 0) << "nothing struck the ball";
  EXPECT_LT(Speed(), 1e-3f);

  Place(kAddress);  // the player steps back while the controller is away
  Right().Connected = true;
  Frames(1);
  racket = HeldRacket();
  ASSERT_NE(racket, nullptr) << "the grip held when the controller came back brings a racket";
  EXPECT_EQ(racket->ParentTransform(), &Node(controllers->RightController));
  Frames(2);
  EXPECT_LT(glm::length(racket->RigidbodyGhost->Position() - racket->TargetWorldPosition()), 0.01f) << "in the hand";

  Move(kAddress, kDrawnBack, 0.6);
  Left().Connected = false;  // the other hand
  Move(kDrawnBack, kThrough, 0.7);
  Frames(20);
  EXPECT_EQ(HeldRacket(), racket);
  EXPECT_EQ(level->Hits(), 1) << "play goes on";
  EXPECT_GT(Speed(), 0.1f);

  // Gone and back with the grip let go meanwhile: no racket until the next grip.
  Right().Connected = false;
  Frames(1);
  Right().Grip = 0.0f;
  Right().Connected = true;
  Frames(2);
  EXPECT_EQ(HeldRacket(), nullptr);
  Right().Grip = 1.0f;
  Frames(1);
  EXPECT_NE(HeldRacket(), nullptr);
}
