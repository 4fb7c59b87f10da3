// Fast balls and mallets against thin obstacles: 15 m/s covers 17 cm per 1/90 s step, more
// than a ball's diameter, so only swept tests keep them from passing through.
#include "PhysicsFixture.h"

using namespace physics_test;

namespace {

constexpr float kRadius = 0.05f;
constexpr float kSpeed = 15.0f;

struct FastBall : PhysicsFixture {
  Rigidbody& Shoot(float startX, float z = 0.0f) {
    Rigidbody& ball = Ball(Vec3(startX, 0.5f, z), kRadius, Material(0.5f, 0.3f));
    ball.UseGravity = false;
    ball.CollisionDetection = CollisionDetectionMode::Continuous;
    ball.SetVelocity(Vec3(kSpeed, 0.0f, 0.0f));
    return ball;
  }
};

}  // namespace

TEST_F(FastBall, DoesNotPassAOneCentimetreWall) {
  // The wall's near face at x = 1; starting points spread over one step's travel.
  StaticBox(Vec3(1.005f, 0.5f, 0.0f), Vec3(0.01f, 2.0f, 2.0f), "wall");
  std::vector<Rigidbody*> balls;
  for (int i = 0; i < 24; ++i) {
    Rigidbody& b = Shoot(-1.0f - i * (kSpeed / 90.0f) / 24.0f, -0.9f + i * 0.075f);
    balls.push_back(&b);
  }
  // Separate lanes, but the balls must not meet each other either: only the wall matters.
  for (Rigidbody* b : balls) b->Object().SetLayer(8);
  physics->SetLayerCollision(8, 8, false);
  Step(45);
  for (size_t i = 0; i < balls.size(); ++i) {
    EXPECT_LT(balls[i]->Position().x, 1.0f - kRadius + 0.005f) << "ball " << i << " went through the wall";
    EXPECT_LT(balls[i]->Velocity().x, 0.0f) << "ball " << i << " did not bounce";
  }
}

TEST_F(FastBall, DoesNotPassAHoopPost) {
  // A hoop post: a vertical rod of 8 mm radius; balls aimed at points across its width.
  SceneObject& post = world.CreateObject("post");
  post.SetPosition(Vec3(1.0f, 0.5f, 0.0f));
  auto& rod = post.AddComponent<CapsuleCollider>();
  rod.Radius = 0.008f;
  rod.Height = 1.0f;
  std::vector<Rigidbody*> balls;
  std::vector<float> offsets;
  for (int i = 0; i < 12; ++i) {
    offsets.push_back(-0.04f + i * (0.08f / 11.0f));  // centre-to-axis distances within the ball's reach
    Rigidbody& b = Shoot(-1.0f - i * (kSpeed / 90.0f) / 12.0f, offsets.back());
    b.Object().SetLayer(8);
    balls.push_back(&b);
  }
  physics->SetLayerCollision(8, 8, false);
  Step(45);
  for (size_t i = 0; i < balls.size(); ++i) {
    // Off-centre balls glance off and go on; none may fly on untouched.
    const Vec3 change = balls[i]->Velocity() - Vec3(kSpeed, 0.0f, 0.0f);
    EXPECT_GT(glm::length(change), 1.0f) << "ball " << i << " passed through the post";
    if (std::abs(offsets[i]) < 0.01f) {
      EXPECT_LT(balls[i]->Position().x, 1.0f) << "ball " << i << " hit it square";
    }
  }
}

TEST(ContinuousCollision, VelocityDrivenMalletAtFifteenMetresPerSecondHitsTheBall) {
  for (int i = 0; i < 8; ++i) {
    World w;
    EnablePhysics(w);
    SceneObject& ground = w.CreateObject("ground");
    ground.SetPosition(Vec3(0.0f, -0.5f, 0.0f));
    ground.AddComponent<BoxCollider>().Size = Vec3(20.0f, 1.0f, 20.0f);
    SceneObject& ballObject = w.CreateObject("ball");
    ballObject.SetPosition(Vec3(0.0f, kRadius, 0.0f));
    auto& ball = ballObject.AddComponent<Rigidbody>();
    ball.Mass = 0.45f;
    ballObject.AddComponent<SphereCollider>().Radius = kRadius;

    // The mallet head: 6 cm across, flying at ball height, driven like the racket's hitting
    // body with velocity = (target - position) / step.
    SceneObject& malletObject = w.CreateObject("mallet");
    const float start = -1.0f - i * (kSpeed / 90.0f) / 8.0f;
    malletObject.SetPosition(Vec3(start, kRadius, 0.0f));
    auto& mallet = malletObject.AddComponent<Rigidbody>();
    mallet.Mass = 1.3f;
    mallet.UseGravity = false;
    mallet.CollisionDetection = CollisionDetectionMode::Continuous;
    malletObject.AddComponent<BoxCollider>().Size = Vec3(0.06f, 0.06f, 0.2f);
    w.RunFrame(1.0 / 90.0);
    const float dt = w.GetTime().FixedDeltaTime();
    float targetX = start;
    float ballTop = 0.0f;
    for (int s = 0; s < 30; ++s) {
      targetX += kSpeed * dt;
      mallet.SetVelocity((Vec3(targetX, kRadius, 0.0f) - mallet.Position()) / dt);
      mallet.SetAngularVelocity(Vec3(0.0f));
      w.RunFrame(1.0 / 90.0);
      ballTop = std::max(ballTop, ball.Velocity().x);
    }
    EXPECT_GT(ballTop, 10.0f) << "start " << i << ": the mallet passed through the ball";
  }
}

namespace {

// A mallet head (a box 20 cm long) driven like the racket's hitting body, straight along +x at
// ball height towards or after a ball on frictionless ice (no ground: no gravity, no rolling).
struct Head {
  World w;
  Rigidbody* head = nullptr;
  Rigidbody* ball = nullptr;
  Head(float headX, float ballX, float ballSpeed) {
    EnablePhysics(w);
    SceneObject& b = w.CreateObject("ball");
    b.SetPosition(Vec3(ballX, 0.0f, 0.0f));
    ball = &b.AddComponent<Rigidbody>();
    ball->Mass = 0.45f;
    ball->UseGravity = false;
    b.AddComponent<SphereCollider>().Radius = kRadius;
    ball->SetVelocity(Vec3(ballSpeed, 0.0f, 0.0f));
    SceneObject& h = w.CreateObject("head");
    h.SetPosition(Vec3(headX, 0.0f, 0.0f));
    head = &h.AddComponent<Rigidbody>();
    head->Mass = 1.3f;
    head->UseGravity = false;
    head->CollisionDetection = CollisionDetectionMode::ContinuousSpeculative;
    h.AddComponent<BoxCollider>().Size = Vec3(0.2f, 0.06f, 0.06f);
  }
  /// One step with the head given `speed` along +x.
  void Step(float speed) {
    head->SetVelocity(Vec3(speed, 0.0f, 0.0f));
    head->SetAngularVelocity(Vec3(0.0f));
    w.RunFrame(1.0 / 90.0);
  }
};

}  // namespace

TEST(ContinuousCollision, ASpeculativeHeadStrikesTheBallInTheStepItGetsThereAndAsHardAtAnyPointOfTheStep) {
  const float dt = 1.0f / 90.0f;
  for (float speed : {1.0f, 3.0f, 15.0f}) {
    float launch = -1.0f;
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(testing::Message() << speed << " m/s, start " << i);
      // The head's front starts this far from the ball's back: from 10 cm, shifted by eighths of
      // a step's travel (off the steps' ends, where touching and reaching are one).
      const float gap = 0.1f + (i + 0.5f) * speed * dt / 8.0f;
      Head h(-kRadius - 0.1f - gap, 0.0f, 0.0f);
      const int reaches = static_cast<int>(std::ceil(gap / (speed * dt) - 1e-4f));  // the step it gets there in
      int moved = -1;
      for (int s = 1; s <= reaches + 3 && moved < 0; ++s) {
        h.Step(speed);
        if (h.ball->Velocity().x > 0.0f) moved = s;
      }
      EXPECT_EQ(moved, reaches);
      // Inelastic (no bounciness), pushed on by the head driven at its speed: the ball takes it.
      if (launch < 0.0f) launch = h.ball->Velocity().x;
      EXPECT_NEAR(h.ball->Velocity().x, launch, 0.01f * launch);
      EXPECT_GT(h.ball->Velocity().x, 0.7f * speed);
    }
  }
}

TEST(ContinuousCollision, ASpeculativeHeadMeetsABallMovingAwayOnlyWhenItCatchesItUp) {
  // The ball rolls away at 1 m/s, 5 mm ahead of a head at 1.04 m/s: the head travels 11.6 mm a
  // step, but gains only 0.44 mm on the ball, and catches it up in the 12th step.
  Head h(-kRadius - 0.1f - 0.005f, 0.0f, 1.0f);
  for (int s = 1; s <= 11; ++s) {
    h.Step(1.04f);
    ASSERT_FLOAT_EQ(h.ball->Velocity().x, 1.0f) << "step " << s;
  }
  for (int s = 12; s <= 13; ++s) h.Step(1.04f);
  EXPECT_GT(h.ball->Velocity().x, 1.0f);
}
