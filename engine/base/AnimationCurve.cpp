/*
 * Builds curves from keys and evaluates them. The factories and the constructor all go through
 * SetKeys, which sorts by time; Evaluate relies on that order for its clamping and binary search,
 * so keys changed through MutableKeys must be left sorted.
 */
#include "engine/base/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace engine {

AnimationCurve::AnimationCurve(std::vector<CurveKey> k) { SetKeys(std::move(k)); }

void AnimationCurve::SetKeys(std::vector<CurveKey> k) {
  keys = std::move(k);
  // Stable, so keys that share a time keep the order given: between the curve's ends, the last of
  // them takes over from that time on.
  std::stable_sort(keys.begin(), keys.end(), [](const CurveKey& a, const CurveKey& b) { return a.Time < b.Time; });
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
  return AnimationCurve({{t0, v0, 0.0f, 0.0f}, {t1, v1, 0.0f, 0.0f}});
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
  float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
  return AnimationCurve({{t0, v0, 0.0f, slope}, {t1, v1, slope, 0.0f}});
}

AnimationCurve AnimationCurve::Constant(float value) { return AnimationCurve({{0.0f, value, 0.0f, 0.0f}}); }

float AnimationCurve::LastKeyTime() const { return keys.empty() ? 0.0f : keys.back().Time; }

float AnimationCurve::Evaluate(float time) const {
  if (keys.empty()) return 0.0f;
  if (time <= keys.front().Time) return keys.front().Value;
  if (time >= keys.back().Time) return keys.back().Value;
  // First key strictly after `time`; its predecessor starts the segment.
  auto it = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const CurveKey& k) { return t < k.Time; });
  const CurveKey& k1 = *it;
  const CurveKey& k0 = *(it - 1);
  float dt = k1.Time - k0.Time;
  if (dt <= 0.0f) return k1.Value;
  // Tested before blending, since an infinite tangent times a zero weight would give NaN.
  if (std::isinf(k0.OutTangent) || std::isinf(k1.InTangent)) return k0.Value;
  float t = (time - k0.Time) / dt;
  float t2 = t * t, t3 = t2 * t;
  float h00 = 2 * t3 - 3 * t2 + 1;
  float h10 = t3 - 2 * t2 + t;
  float h01 = -2 * t3 + 3 * t2;
  float h11 = t3 - t2;
  // Tangents are slopes per unit of time, hence the factor dt. EaseInOut(0, 0, 2, 10) at time 0.5:
  // t = 0.25, h01 = 0.15625, result 1.5625.
  return h00 * k0.Value + h10 * k0.OutTangent * dt + h01 * k1.Value + h11 * k1.InTangent * dt;
}

}  // namespace engine
