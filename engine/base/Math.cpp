/*
 * Rotation, vector, matrix and rounding helpers on top of glm. Angles cross the interface in
 * degrees and are converted to radians inside. Many functions guard against lengths near zero and
 * cosines pushed just past 1 by rounding, which would otherwise lead to NaN, and the
 * interpolations clamp t to 0..1.
 */
#include "engine/base/Math.h"

#include <algorithm>
#include <cfenv>

namespace engine {

Quat AngleAxis(float degrees, Vec3 axis) {
  float len = glm::length(axis);
  if (len < 1e-12f) return Identity();
  return glm::angleAxis(degrees * kDegToRad, axis / len);
}

Quat LookRotation(Vec3 forward, Vec3 up) {
  float len = glm::length(forward);
  if (len < 1e-12f) return Identity();
  Vec3 z = forward / len;
  // The order of the factors sets the handedness: forward (0, 0, 1) and up (0, 1, 0) give x = (1,
  // 0, 0).
  Vec3 x = glm::cross(up, z);
  float xl = glm::length(x);
  if (xl < 1e-6f) {
    // Forward is parallel to up: pick any perpendicular as the right axis.
    x = glm::cross(std::fabs(z.y) < 0.9f ? kUp : kForward, z);
    xl = glm::length(x);
  }
  x /= xl;
  // Recomputed from z and x, so `up` need not be perpendicular to `forward`; it only steers the
  // result.
  Vec3 y = glm::cross(z, x);
  Mat3 basis(x, y, z);  // columns
  return glm::normalize(glm::quat_cast(basis));
}

static float WrapDegrees(float d) {
  d = std::fmod(d, 360.0f);
  if (d < 0.0f) d += 360.0f;
  // A tiny negative angle plus 360 can round to exactly 360, which this brings back to 0.
  if (d >= 360.0f) d -= 360.0f;
  return d;
}

Vec3 EulerAngles(Quat q) {
  // Matrix elements of R = Ry * Rx * Rz (row, column).
  float x = q.x, y = q.y, z = q.z, w = q.w;
  float m02 = 2.0f * (x * z + w * y);
  float m22 = 1.0f - 2.0f * (x * x + y * y);
  float m12 = 2.0f * (y * z - w * x);
  float m10 = 2.0f * (x * y + w * z);
  float m11 = 1.0f - 2.0f * (x * x + z * z);
  // In this rotation order m12 is minus the sine of the pitch. Rounding can push it slightly past
  // 1, where asin gives NaN.
  float sx = std::clamp(-m12, -1.0f, 1.0f);
  float pitch = std::asin(sx);
  float yaw, roll;
  // The limit is reached at a pitch of about 89.7 degrees, beyond which yaw and roll turn about
  // nearly the same axis.
  if (std::fabs(sx) < 0.99999f) {
    yaw = std::atan2(m02, m22);
    roll = std::atan2(m10, m11);
  } else {
    // Gimbal lock: fold the roll into the yaw.
    float m00 = 1.0f - 2.0f * (y * y + z * z);
    float m20 = 2.0f * (x * z - w * y);
    // With the roll taken as zero, m00 is the cosine of the yaw and m20 minus its sine.
    yaw = std::atan2(-m20, m00);
    roll = 0.0f;
  }
  return {WrapDegrees(pitch * kRadToDeg), WrapDegrees(yaw * kRadToDeg), WrapDegrees(roll * kRadToDeg)};
}

// The rightmost factor acts first: z, then x, then y. EulerAngles takes rotations apart in this
// same order, so the two must change together.
Quat FromEuler(Vec3 d) { return AngleAxis(d.y, kUp) * AngleAxis(d.x, kRight) * AngleAxis(d.z, kForward); }

void ToAngleAxis(Quat q, float& degrees, Vec3& axis) {
  float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (len > 0.0f) q = MakeQuat(q.x / len, q.y / len, q.z / len, q.w / len);
  float w = std::clamp(q.w, -1.0f, 1.0f);
  float half = std::acos(w);
  // The angle runs from 0 to 360, not 180, because the quaternion's sign is kept: w = -0.5 gives
  // 240 degrees.
  degrees = 2.0f * half * kRadToDeg;
  float s = std::sqrt(std::max(0.0f, 1.0f - w * w));
  // With almost no sine left the axis can't be recovered, so a fixed unit axis stands in.
  if (s < 1e-6f) {
    axis = {1.0f, 0.0f, 0.0f};
  } else {
    axis = Vec3(q.x, q.y, q.z) / s;
  }
}

float Angle(Vec3 a, Vec3 b) {
  float denom = std::sqrt(glm::dot(a, a) * glm::dot(b, b));
  if (denom < 1e-15f) return 0.0f;
  float c = std::clamp(glm::dot(a, b) / denom, -1.0f, 1.0f);
  return std::acos(c) * kRadToDeg;
}

float Angle(Vec2 a, Vec2 b) {
  float denom = std::sqrt(glm::dot(a, a) * glm::dot(b, b));
  if (denom < 1e-15f) return 0.0f;
  float c = std::clamp(glm::dot(a, b) / denom, -1.0f, 1.0f);
  return std::acos(c) * kRadToDeg;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Unlike std::clamp, this is defined for lo > hi, where it returns lo.
float Clamp(float v, float lo, float hi) { return std::max(lo, std::min(hi, v)); }

Quat Slerp(Quat a, Quat b, float t) {
  t = Clamp01(t);
  // q and -q are the same rotation; flipping one takes the shorter way round.
  if (glm::dot(a, b) < 0.0f) b = -b;
  return glm::normalize(glm::slerp(a, b, t));
}

Quat Lerp(Quat a, Quat b, float t) {
  t = Clamp01(t);
  if (glm::dot(a, b) < 0.0f) b = -b;
  Quat r = MakeQuat(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
  // Blending the components shortens the quaternion, so it is brought back to unit length.
  return glm::normalize(r);
}

Vec3 Lerp(Vec3 a, Vec3 b, float t) {
  t = Clamp01(t);
  return a + (b - a) * t;
}

Vec3 SlerpVector(Vec3 a, Vec3 b, float t) {
  t = Clamp01(t);
  float la = glm::length(a), lb = glm::length(b);
  if (la < 1e-6f || lb < 1e-6f) return Lerp(a, b, t);
  Vec3 da = a / la, db = b / lb;
  float c = std::clamp(glm::dot(da, db), -1.0f, 1.0f);
  // Nearly parallel directions give a cross product too small for a reliable axis.
  if (c > 0.99999f) return Lerp(a, b, t);
  float omega = std::acos(c);
  Vec3 axis = glm::cross(da, db);
  if (glm::length(axis) < 1e-6f) {
    // Opposite directions: turn about any perpendicular.
    axis = glm::cross(da, std::fabs(da.y) < 0.9f ? kUp : kRight);
  }
  axis = glm::normalize(axis);
  Quat turn = glm::angleAxis(omega * t, axis);
  // Direction and length are blended separately: from (2, 0, 0) to (0, 4, 0) at t = 0.5 the result
  // points at 45 degrees with length 3.
  return (turn * da) * (la + (lb - la) * t);
}

Mat4 Trs(Vec3 position, Quat rotation, Vec3 scale) {
  Mat4 r = glm::mat4_cast(rotation);
  // Scaling the columns applies the scale before the rotation, along the object's own axes.
  r[0] *= scale.x;
  r[1] *= scale.y;
  r[2] *= scale.z;
  r[3] = Vec4(position, 1.0f);
  return r;
}

// A general inverse, so non-uniform scale is handled, but a matrix with a zero scale has none.
Mat4 InverseAffine(const Mat4& m) { return glm::inverse(m); }

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundToEven(float v) {
  // nearbyint honours the current rounding mode, which is round-half-even by default.
  return static_cast<int>(std::nearbyint(v));
}

double RoundToEven(double v, int decimals) {
  double scale = std::pow(10.0, decimals);
  // 0.125 to two decimals becomes 12.5, then 12, then 0.12.
  return std::nearbyint(v * scale) / scale;
}

}  // namespace engine
