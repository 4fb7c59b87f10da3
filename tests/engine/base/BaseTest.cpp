/*
 * Pins down the number formatting, curve evaluation and rotation conventions of the base library
 * with worked values. The tests share no state, and each calls plain functions or small value
 * types directly. Many of the cases sit at an edge, such as ties in rounding, times outside a
 * curve's keys or a rotation without an axis.
 */
#include <gtest/gtest.h>

#include "engine/base/AnimationCurve.h"
#include "engine/base/Format.h"
#include "engine/base/Math.h"

using namespace engine;

TEST(Format, FloatsInShortestDecimalForm) {
  // Very small and very large values switch to an exponent with a sign and at least two digits.
  const std::pair<float, const char*> cases[] = {{3500.0f, "3500"}, {350.0f, "350"},        {0.1f, "0.1"},    {-2.5f, "-2.5"},
                                                 {3850.0f, "3850"}, {59.8f, "59.8"},        {1e-7f, "1E-07"}, {1.5e20f, "1.5E+20"},
                                                 {0.0f, "0"},       {123456.7f, "123456.7"}};
  for (auto& [v, text] : cases) EXPECT_EQ(FormatFloat(v), text) << v;
}

TEST(Format, PaddingDurationsAndRounding) {
  EXPECT_EQ(PadNumber(7, 2), "07");
  EXPECT_EQ(PadNumber(123, 2), "123");
  EXPECT_EQ(PadNumber(50, 4), "0050");
  EXPECT_EQ(FormatMinutesSeconds(89.6), "01:29") << "seconds are cut, not rounded";
  EXPECT_EQ(FormatMinutesSeconds(3605.0), "00:05") << "whole hours are dropped";
  EXPECT_EQ(FormatMinutesSeconds(75.5), "01:15");
  EXPECT_EQ(FormatMinutesSeconds(59.9996), "01:00") << "rounded to the millisecond first";
  // Ties go to the even neighbour: 2.5 falls to 2, 3.5 rises to 4 and 23499.5 to 23500.
  const std::pair<float, int> halves[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {0.5f, 0}, {1.4999f, 1}, {23499.5f, 23500}};
  for (auto& [v, r] : halves) EXPECT_EQ(RoundToEven(v), r) << v;
  EXPECT_EQ(FormatGeneral(RoundToEven(1.025f * 100.0f - 100.0f, 1)), "2.5");
  EXPECT_EQ(FormatGeneral(RoundToEven(1.1f * 100.0f - 100.0f, 1)), "10");
}

TEST(AnimationCurve, HermiteBetweenKeysAndClampedOutside) {
  AnimationCurve ease = AnimationCurve::EaseInOut(0, 0, 1, 1);
  // The ease is 3t² − 2t³; at t = 0.25 that is 0.1875 − 0.03125 = 0.15625.
  EXPECT_FLOAT_EQ(ease.Evaluate(0.25f), 3 * 0.0625f - 2 * 0.015625f);
  EXPECT_FLOAT_EQ(ease.Evaluate(-1.0f), 0.0f);
  EXPECT_FLOAT_EQ(ease.Evaluate(2.0f), 1.0f);
  EXPECT_FLOAT_EQ(ease.LastKeyTime(), 1.0f);
  AnimationCurve line = AnimationCurve::Linear(0, 2, 4, 10);
  // The line climbs from 2 to 10 over 4 s, so after 1 s it stands at 2 + 2 = 4.
  EXPECT_FLOAT_EQ(line.Evaluate(1.0f), 4.0f);
  AnimationCurve steps({{0, 1, 0, INFINITY}, {2, 5, 0, 0}});
  EXPECT_FLOAT_EQ(steps.Evaluate(1.9f), 1.0f) << "an infinite tangent holds the left value";
  // Two keys at one time leave a span of zero length; a time before both takes the first key's
  // value.
  AnimationCurve sameTime({{1, 1, 0, 0}, {1, 0, 0, 0}});
  EXPECT_FLOAT_EQ(sameTime.Evaluate(0.3f), 1.0f);
  EXPECT_FLOAT_EQ(AnimationCurve().Evaluate(3.0f), 0.0f);
}

TEST(Math, RotationConventions) {
  Quat yaw90 = AngleAxis(90, kUp);
  Vec3 f = yaw90 * kForward;
  EXPECT_NEAR(f.x, 1.0f, 1e-6f) << "a positive turn about +y takes forward to the right";
  Vec3 e = EulerAngles(FromEuler({10, 200, 30}));
  EXPECT_NEAR(e.x, 10, 1e-3f);
  EXPECT_NEAR(e.y, 200, 1e-3f);
  EXPECT_NEAR(e.z, 30, 1e-3f);
  // The direction is not of unit length, and LookRotation has to cope with that.
  Quat look = LookRotation({1, 0, 1});
  Vec3 lf = look * kForward;
  EXPECT_NEAR(lf.x, lf.z, 1e-6f);
  EXPECT_NEAR((look * kUp).y, 1.0f, 1e-6f);
  float angle;
  Vec3 axis;
  // Must not come back as the equivalent 160° about the opposite axis.
  ToAngleAxis(AngleAxis(200, kUp), angle, axis);
  EXPECT_NEAR(angle, 200.0f, 1e-3f) << "more than half a turn is reported as such";
  EXPECT_NEAR(axis.y, 1.0f, 1e-5f);
  // No turn has no axis of its own, so the x axis is the agreed answer.
  ToAngleAxis(Identity(), angle, axis);
  EXPECT_FLOAT_EQ(angle, 0.0f);
  EXPECT_EQ(axis, Vec3(1, 0, 0));
}
