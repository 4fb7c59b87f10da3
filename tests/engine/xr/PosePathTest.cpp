// The path of a tracked pose through its samples: where it is between and after them and how fast
// it moves, with a steady movement, tracking jitter and lost samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/xr/PosePath.h"

using engine::PosePath;
using engine::Quat;
using engine::Vec3;

namespace {

void ExpectNear(Vec3 a, Vec3 b, float tolerance) { EXPECT_LT(glm::length(a - b), tolerance) << a.x << " " << a.y << " " << a.z; }

}  // namespace

TEST(PosePath, ASteadyMovementIsFollowedExactlyBetweenAndPastItsSamplesAndALostOneIsCarriedOver) {
  for (double hz : {72.0, 90.0, 120.0}) {
    SCOPED_TRACE(hz);
    PosePath path;
    const Vec3 velocity(0.3f, 0.0f, 1.5f);
    for (int i = 0; i < 20; ++i)
      if (i != 15) path.Add(i / hz, velocity * static_cast<float>(i / hz), Quat(1.0f, 0.0f, 0.0f, 0.0f));  // sample 15 lost
    for (double t : {10.5 / hz, 15.0 / hz, 19.0 / hz, 19.5 / hz}) {
      const PosePath::Motion m = path.MotionAt(t);
      ExpectNear(m.Position, velocity * static_cast<float>(t), 1e-5f);
      ExpectNear(m.Velocity, velocity, 1e-4f);
    }
    // Past the lead it holds, at rest.
    const PosePath::Motion held = path.MotionAt(19.0 / hz + 1.0);
    ExpectNear(held.Position, velocity * static_cast<float>(19.0 / hz + path.MaximumLead), 1e-5f);
    EXPECT_EQ(held.Velocity, Vec3(0.0f));
  }
}

TEST(PosePath, JitterIsAveragedOutOfTheVelocityAndOfAHandHeldStill) {
  uint32_t state = 7;
  auto jitter = [&] {
    state = state * 1664525u + 1013904223u;
    return (static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f) * 0.002f;
  };
  for (float speed : {0.0f, 1.5f}) {
    SCOPED_TRACE(speed);
    PosePath path;
    float worstSpeed = 0.0f, worstPlace = 0.0f;
    for (int i = 0; i < 300; ++i) {
      const double t = i / 90.0;
      const Vec3 truth(0.0f, 0.0f, speed * static_cast<float>(t));
      path.Add(t, truth + Vec3(jitter(), jitter(), jitter()), Quat(1.0f, 0.0f, 0.0f, 0.0f));
      if (i < 30) continue;
      const PosePath::Motion m = path.MotionAt(t);
      worstSpeed = std::max(worstSpeed, glm::length(m.Velocity - Vec3(0.0f, 0.0f, speed)));
      worstPlace = std::max(worstPlace, glm::length(m.Position - truth));
    }
    // Differences of successive samples would be off by up to 0.6 m/s.
    EXPECT_LT(worstSpeed, 0.06f);
    // The samples stray up to 3.5 mm. Held still, the position keeps within 1.5 mm; moving, it is
    // the sample's own.
    EXPECT_LT(worstPlace, speed == 0.0f ? 0.0015f : 0.0035f);
  }
}

TEST(PosePath, ASwingThatSpeedsUpIsFollowedWithOnlyItsLastMomentsInTheVelocity) {
  // From rest to 2 m/s in 0.15 s (13 m/s2): a long window would lag by a third of the speed.
  PosePath path;
  const double ramp = 0.15;
  for (int i = 0; i <= 20; ++i) {
    const double t = i / 90.0;
    const double z = t < ramp ? 0.5 * (2.0 / ramp) * t * t : 2.0 * (0.5 * ramp + (t - ramp));
    path.Add(t, Vec3(0.0f, 0.0f, static_cast<float>(z)), Quat(1.0f, 0.0f, 0.0f, 0.0f));
  }
  // 0.15 s in, at the end of the speeding up, and 0.07 s into the steady part.
  EXPECT_NEAR(path.MotionAt(20 / 90.0).Velocity.z, 2.0f, 0.1f);
}
