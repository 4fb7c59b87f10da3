// Vector and rotation helpers shared by the engine and the game.
//
// Axes: +x right, +y up, +z forward. Rotations are unit quaternions applied as q * v; a positive
// angle about +y turns +z towards +x (clockwise seen from above). Euler angles are in degrees and
// compose as yaw (y) * pitch (x) * roll (z): roll is applied first, then pitch, then yaw.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat3 = glm::mat3;
using Mat4 = glm::mat4;
/// Linear RGBA, each channel 0 to 1.
using Color = glm::vec4;

inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 57.29578f;
inline constexpr float kFloatMax = std::numeric_limits<float>::max();

inline constexpr Vec3 kUp{0.0f, 1.0f, 0.0f};
inline constexpr Vec3 kForward{0.0f, 0.0f, 1.0f};
inline constexpr Vec3 kRight{1.0f, 0.0f, 0.0f};

/// A quaternion from its components in x, y, z, w order (glm's constructor takes w first).
inline Quat MakeQuat(float x, float y, float z, float w) { return Quat(w, x, y, z); }
inline Quat Identity() { return Quat(1.0f, 0.0f, 0.0f, 0.0f); }

/// Rotation by `degrees` about `axis` (normalised here).
Quat AngleAxis(float degrees, Vec3 axis);
/// Rotation whose forward (+z) axis points along `forward` and whose up axis is as close to `up`
/// as possible. A zero forward gives the identity.
Quat LookRotation(Vec3 forward, Vec3 up = kUp);
/// Euler angles in degrees, each in [0, 360), in the yaw * pitch * roll convention above.
Vec3 EulerAngles(Quat q);
/// The rotation of the given Euler angles in degrees.
Quat FromEuler(Vec3 degrees);
/// Angle in degrees (0 to 360) and unit axis of a rotation. A rotation of (nearly) zero gives
/// the axis (1, 0, 0).
void ToAngleAxis(Quat q, float& degrees, Vec3& axis);
/// Angle between two vectors in degrees, 0 to 180; 0 when either is (nearly) zero.
float Angle(Vec3 a, Vec3 b);
float Angle(Vec2 a, Vec2 b);
/// Spherical interpolation of two rotations along the shorter arc, t clamped to [0, 1].
Quat Slerp(Quat a, Quat b, float t);
/// Normalised linear interpolation of two rotations along the shorter arc, t clamped to [0, 1].
Quat Lerp(Quat a, Quat b, float t);
/// Spherical interpolation of two position vectors about the origin: the direction turns along
/// the arc and the length is interpolated linearly; nearly parallel or zero vectors fall back to
/// linear interpolation. t clamped to [0, 1].
Vec3 SlerpVector(Vec3 a, Vec3 b, float t);
Vec3 Lerp(Vec3 a, Vec3 b, float t);
float Clamp01(float v);
float Clamp(float v, float lo, float hi);

/// A translation-rotation-scale matrix.
Mat4 Trs(Vec3 position, Quat rotation, Vec3 scale);
/// Inverse of a general affine matrix.
Mat4 InverseAffine(const Mat4& m);
inline Vec3 MultiplyPoint(const Mat4& m, Vec3 p) { return Vec3(m * Vec4(p, 1.0f)); }
inline Vec3 MultiplyVector(const Mat4& m, Vec3 v) { return Vec3(m * Vec4(v, 0.0f)); }

/// Round to the nearest integer, exact halves going to the even neighbour (2.5 -> 2, 3.5 -> 4).
int RoundToEven(float v);
/// a + b held to the 32-bit range (a coin balance at its limit stays there).
inline int32_t AddSaturated(int32_t a, int64_t b) {
  const int64_t sum = static_cast<int64_t>(a) + std::clamp<int64_t>(b, INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}
double RoundToEven(double v, int decimals);

}  // namespace engine
