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
