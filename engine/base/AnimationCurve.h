// Animation curves as authoring tools make them: keys with a value and in- and out-tangents,
// cubic Hermite interpolation between neighbouring keys, clamped before the first and after
// the last key.
#pragma once

#include <vector>

namespace engine {

struct CurveKey {
  float Time = 0.0f;
  float Value = 0.0f;
  /// Slopes (value per unit of time) arriving at and leaving the key. An infinite tangent makes
  /// the segment hold the left key's value (a step).
  float InTangent = 0.0f;
  float OutTangent = 0.0f;
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<CurveKey> keys);

  /// 3t^2 - 2t^3 between (t0, v0) and (t1, v1): flat tangents at both ends.
  static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);
  /// A straight line between two keys, tangents set to the slope.
  static AnimationCurve Linear(float t0, float v0, float t1, float v1);
  static AnimationCurve Constant(float value);

  float Evaluate(float time) const;
  /// Time of the last key; 0 for an empty curve.
  float LastKeyTime() const;
  const std::vector<CurveKey>& Keys() const { return keys; }
  std::vector<CurveKey>& MutableKeys() { return keys; }
  void SetKeys(std::vector<CurveKey> k);

 private:
  std::vector<CurveKey> keys;  // sorted by time
};

}  // namespace engine
