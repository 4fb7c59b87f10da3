// SoundPool: impact sounds from real contacts and from direct calls, the 0.2 s rule, the choice
// by priority, move sounds shared by the colliders of one surface, and the pool's speed.
#include <algorithm>

#include "AudioTestWorld.h"
#include "audio/SoundPool.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"

using namespace audio_test;
using engine::Rigidbody;
using engine::SceneObject;
using engine::Vec3;
using Sounds::Sound;
using Sounds::SoundPool;

namespace {

struct SoundPoolTest : AudioTestWorld {
  Sound* ballHit = nullptr;  // priority 160
  Sound* postHit = nullptr;  // priority 150
  Sound* grass = nullptr;

  void SetUp() override {
    AudioTestWorld::SetUp();
    ballHit = &Template("ball_hit_sound.json");
    postHit = &Template("post_hit_sound.json");
    grass = &Template("grass_rolling_sound.json");
    Run(0.5);  // lastHit starts at 0: no impact sounds in the first 0.2 s of real time
  }

  /// A ball of radius 5 cm with a pool whose Rigidbody field is left empty, as authored.
  SoundPool& Ball(Vec3 position, Vec3 velocity = Vec3(0.0f), bool gravity = false) {
    SceneObject& o = world->CreateObject("Ball");
    o.SetPosition(position);
    auto& rb = o.AddComponent<Rigidbody>();
    rb.Mass = 0.45f;
    rb.UseGravity = gravity;
    rb.AngularDrag = 0.0f;
    o.AddComponent<engine::SphereCollider>().Radius = 0.05f;
    rb.SetVelocity(velocity);
    auto& pool = o.AddComponent<SoundPool>();
    pool.HitSound = ballHit;
    return pool;
  }
  /// A box with a pool; a kinematic body when asked, static otherwise.
  SoundPool& Post(Vec3 position, bool kinematic = false, Vec3 size = Vec3(0.1f, 1.0f, 0.1f)) {
    SceneObject& o = world->CreateObject("Post");
    o.SetPosition(position);
    if (kinematic) o.AddComponent<Rigidbody>().IsKinematic = true;
    o.AddComponent<engine::BoxCollider>().Size = size;
    auto& pool = o.AddComponent<SoundPool>();
    pool.HitSound = postHit;
    return pool;
  }
  Rigidbody* Body(SoundPool& pool) { return pool.Object().GetComponent<Rigidbody>(); }
  static float Sample(const Rigidbody& rb) { return (glm::length(rb.Velocity()) + glm::length(rb.AngularVelocity())) * 0.5f; }
};

// Speed 0.1 against a static post: × 6 = 0.6; speed 0.9 against a kinematic body: ÷ 3 = 0.3.
// The post's pool has no moving body, so only the ball's pool sounds; the post's hit sound has
// the lower priority number, so it is the one played.
TEST_F(SoundPoolTest, ARealImpactSoundsOnceAtTheBallsSpeedScaledByWhatItHit) {
  struct Case {
    bool kinematicPost;
    float ballSpeed;  // m/s, no spin: the speed sample is half of it
    float volume;
  };
  const Case cases[] = {{false, 0.2f, 0.6f}, {true, 1.8f, 0.3f}};
  float z = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinematicPost ? "kinematic" : "static");
    const auto before = Existing("PostHitSound");
    SoundPool& ball = Ball({0.0f, 1.0f, z}, {c.ballSpeed, 0.0f, 0.0f});
    Post({0.3f, 1.0f, z}, c.kinematicPost);
    z += 2.0f;
    auto played = RunUntilNew("PostHitSound", before, 2.0);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_NEAR(played[0]->Volume(), c.volume, 1e-4f);
    EXPECT_EQ(ball.CurrentSounds().size(), 0u);  // no move sound: the post has none
    Frames(10);
    EXPECT_EQ(Since("PostHitSound", before).size(), 1u) << "the contact sounded more than once";
    EXPECT_TRUE(Copies("BallHitSound").empty());
  }
}

// Real time, so the rule holds while the game is paused; a silent impact (speed 0) does not
// count as the last sound.
TEST_F(SoundPoolTest, ImpactsSoundAtMostOncePerFifthOfASecondCountedFromTheLastSoundPlayed) {
  SoundPool& ball = Ball({0.0f, 1.0f, 0.0f});
  SoundPool& post = Post({1.0f, 1.0f, 0.0f});
  world->GetTime().SetTimeScale(0.0f);
  auto impact = [&](float speed) -> Sound* {
    ball.CurrentSpeed = speed;
    const auto before = Existing("PostHitSound");
    ball.OnCollisionTriggerEnter(post.Object(), nullptr);
    auto fresh = Since("PostHitSound", before);
    return fresh.empty() ? nullptr : fresh[0];
  };
  EXPECT_EQ(impact(0.0f), nullptr);
  Run(0.05);
  Sound* first = impact(0.1f);  // the first sound, at 0.05 s
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->Volume(), 0.6f, 1e-5f);
  Run(0.1);
  EXPECT_EQ(impact(0.5f), nullptr);  // 0.1 s after it
  Run(0.15);
  Sound* third = impact(0.5f);  // 0.25 s after the first
  ASSERT_NE(third, nullptr);
  EXPECT_FLOAT_EQ(third->Volume(), 1.0f);
  Run(0.21);
  EXPECT_NE(impact(0.2f), nullptr);
}

// The templates here leave the Sound's AudioSource field empty, as a template file may: the
// priority is read from the template's own source.
TEST_F(SoundPoolTest, TheOtherPoolsHitSoundPlaysOnlyWhenItsPriorityNumberIsStrictlyLower) {
  struct Case {
    int32_t own, other;
    const char* played;
  };
  const Case cases[] = {{128, 128, "Own"}, {128, 64, "Other"}, {64, 128, "Own"}, {64, 64, "Own"}};
  float z = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own << " vs " << c.other);
    SoundPool& ball = Ball({0.0f, 1.0f, z});
    SoundPool& other = Post({2.0f, 1.0f, z});
    z += 2.0f;
    ball.HitSound = &MadeTemplate("Own", 0.5f, c.own);
    other.HitSound = &MadeTemplate("Other", 0.5f, c.other);
    ball.CurrentSpeed = 1.0f;
    const auto own = Existing("Own"), others = Existing("Other");
    ball.OnCollisionTriggerEnter(other.Object(), nullptr);
    const bool ownPlayed = std::string(c.played) == "Own";
    EXPECT_EQ(Since("Own", own).size(), ownPlayed ? 1u : 0u);
    EXPECT_EQ(Since("Other", others).size(), ownPlayed ? 0u : 1u);
    auto played = Since(c.played, ownPlayed ? own : others);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0]->Object().Position(), ball.Object().Position());
  }
}

// The move sound is the other pool's; it plays on this pool's moving, non-kinematic body only
// against a surface that is static or kinematic.
TEST_F(SoundPoolTest, AMoveSoundIsAttachedOnlyToAMovingBodyTouchingAStaticOrKinematicSurface) {
  struct Case {
    const char* name;
    bool ownKinematic;
    bool otherBody, otherKinematic;
    bool attached;
  };
  const Case cases[] = {
      {"static surface", false, false, false, true},
      {"kinematic surface", false, true, true, true},
      {"dynamic surface", false, true, false, false},
      {"kinematic self", true, false, false, false},
  };
  float z = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundPool& ball = Ball({0.0f, 1.0f, z});
    Body(ball)->IsKinematic = c.ownKinematic;
    SoundPool& surface = Post({3.0f, 1.0f, z}, c.otherKinematic);
    z += 2.0f;
    if (c.otherBody && !c.otherKinematic) surface.Object().AddComponent<Rigidbody>().UseGravity = false;
    surface.MoveSound = grass;
    ball.OnCollisionTriggerEnter(surface.Object(), Body(surface));
    ASSERT_EQ(ball.CurrentSounds().size(), c.attached ? 1u : 0u);
    if (!c.attached) continue;
    EXPECT_EQ(ball.CurrentSounds()[0].first, "GrassRollingSound");
    Sound* copy = ball.CurrentSounds()[0].second.Sound.Get();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Object().Parent(), &ball.Object());
    EXPECT_TRUE(copy->Source()->IsPlaying());
  }
}

// One ground object made of two overlapping boxes that carry the same move sound: a ball
// resting where they overlap touches both.
TEST_F(SoundPoolTest, ABallOnTwoCollidersOfOneGroundSharesOneMoveSoundUntilItLeavesBoth) {
  SceneObject& ground = world->CreateObject("Ground");
  auto& left = ground.AddComponent<engine::BoxCollider>();
  left.Center = {-0.4f, -0.5f, 0.0f};
  left.Size = {1.0f, 1.0f, 6.0f};
  auto& right = ground.AddComponent<engine::BoxCollider>();
  right.Center = {0.4f, -0.5f, 0.0f};
  right.Size = {1.0f, 1.0f, 6.0f};
  ground.AddComponent<SoundPool>().MoveSound = grass;

  SoundPool& ball = Ball({0.0f, 0.06f, 0.0f}, Vec3(0.0f), true);
  Run(1.0);
  ASSERT_EQ(ball.CurrentSounds().size(), 1u);
  const auto& [key, handle] = ball.CurrentSounds()[0];
  EXPECT_EQ(key, "GrassRollingSound");
  EXPECT_EQ(handle.Count, 2);
  engine::Ref<Sound> copy = handle.Sound;
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Object().Parent(), &ball.Object());
  EXPECT_LT(copy->Volume(), 0.01f);  // at rest

  // Its volume follows the ball's present speed sample every frame.
  Rigidbody& body = *Body(ball);
  body.SetVelocity({0.0f, 0.0f, 0.6f});
  Frames(3);
  EXPECT_NEAR(copy->Volume(), std::clamp(Sample(body), 0.0f, 1.0f), 1e-5f);
  EXPECT_GT(copy->Volume(), 0.1f);

  right.SetEnabled(false);
  Frames(2);
  ASSERT_EQ(ball.CurrentSounds().size(), 1u);
  EXPECT_EQ(ball.CurrentSounds()[0].second.Count, 1);
  EXPECT_TRUE(InPlay(copy));

  left.SetEnabled(false);
  Frames(2);
  EXPECT_TRUE(ball.CurrentSounds().empty());
  EXPECT_FALSE(InPlay(copy));
  EXPECT_TRUE(Copies("GrassRollingSound").empty());

  // Back on the ground: the ended copy sounds again under the ball, as a new one would.
  left.SetEnabled(true);
  Frames(2);
  ASSERT_EQ(ball.CurrentSounds().size(), 1u);
  EXPECT_EQ(ball.CurrentSounds()[0].first, "GrassRollingSound");
  EXPECT_EQ(ball.CurrentSounds()[0].second.Sound, copy);
  ASSERT_TRUE(InPlay(copy));
  EXPECT_EQ(copy->Object().Parent(), &ball.Object());
  EXPECT_EQ(copy->Object().LocalPosition(), grass->Object().LocalPosition());
  EXPECT_TRUE(copy->Source()->IsPlaying());
}

TEST_F(SoundPoolTest, SpeedIsCurrentSpeedWhenGivenElseTheMeanOfTheLastFiveSamples) {
  SoundPool& ball = Ball({0.0f, 5.0f, 0.0f}, {0.4f, 0.0f, 0.0f});
  SoundPool& post = Post({0.0f, 1.0f, 0.0f});
  Rigidbody& body = *Body(ball);
  EXPECT_FLOAT_EQ(ball.Speed(), 0.0f);  // no samples yet
  Frames(3);
  EXPECT_NEAR(ball.Speed(), 0.2f, 1e-5f);  // the mean of three samples, not of five
  body.SetVelocity({1.0f, 0.0f, 0.0f});
  Frames(5);
  EXPECT_NEAR(ball.Speed(), 0.5f, 1e-5f);  // the older samples are gone

  // A racket whose hitting body is inactive supplies 0: silent, whatever the body did.
  ball.CurrentSpeed = 0.0f;
  EXPECT_FLOAT_EQ(ball.Speed(), 0.0f);
  ball.OnCollisionTriggerEnter(post.Object(), nullptr);
  EXPECT_TRUE(Copies("PostHitSound").empty());
  ball.CurrentSpeed = 0.05f;
  EXPECT_FLOAT_EQ(ball.Speed(), 0.05f);

  ball.SetEnabled(false);
  EXPECT_FLOAT_EQ(ball.CurrentSpeed, -1.0f);
  EXPECT_NEAR(ball.Speed(), 0.5f, 1e-5f);
}

// A trigger with a pool and no body of its own takes the speed of the other pool.
TEST_F(SoundPoolTest, ATriggerPoolSoundsAtTheEnteringBodysSpeedOnlyWhenAskedTo) {
  for (bool playHitOnTrigger : {true, false}) {
    SCOPED_TRACE(playHitOnTrigger);
    const float z = playHitOnTrigger ? 0.0f : 3.0f;
    SoundPool& gate = Post({0.3f, 1.0f, z}, false, Vec3(0.1f, 1.0f, 1.0f));
    gate.Object().GetComponent<engine::BoxCollider>()->IsTrigger = true;
    gate.PlayHitOnTrigger = playHitOnTrigger;
    Ball({0.0f, 1.0f, z}, {0.2f, 0.0f, 0.0f});
    const auto before = Existing("PostHitSound");
    auto played = RunUntilNew("PostHitSound", before, 2.5);  // the ball enters after 1 s
    ASSERT_EQ(played.size(), playHitOnTrigger ? 1u : 0u);
    if (played.empty()) continue;
    EXPECT_NEAR(played[0]->Volume(), 0.6f, 1e-4f);
    EXPECT_EQ(played[0]->Object().Position(), gate.Object().Position());
    Run(1.5);  // through and out: leaving makes no sound
    EXPECT_EQ(Since("PostHitSound", before).size(), 0u);
  }
}

}  // namespace
