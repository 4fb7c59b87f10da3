// Conversions between the headset runtime's conventions and the game's, and the rule that names
// the display device. OpenXR is right-handed (+x right, +y up, -z forward); the game is
// left-handed (+z forward), so positions and rotations are mirrored in z.
#pragma once

#include <openxr/openxr.h>

#include <string>
#include <string_view>

#include "engine/base/Math.h"

namespace engine::openxr {

inline Vec3 ToGame(const XrVector3f& p) { return {p.x, p.y, -p.z}; }
/// A rotation mirrored in z keeps its angle and turns its axis to (-x, -y, z).
inline Quat ToGame(const XrQuaternionf& q) { return Quat(q.w, -q.x, -q.y, q.z); }
inline XrVector3f ToXr(const Vec3& p) { return {p.x, p.y, -p.z}; }
inline XrQuaternionf ToXr(const Quat& q) { return {-q.x, -q.y, q.z, q.w}; }

/// The off-axis projection of one eye (angles in radians, as the runtime gives them) for the
/// game's cameras: looking along +z, clip depth -1..1, like PerspectiveProjection.
Mat4 ProjectionFromFov(const XrFovf& fov, float nearPlane, float farPlane);

/// The headset vendor's own runtime names itself with the word "oculus" (any case, not part of a
/// longer word: "Oculus", "oculus-openxr" yes; "Noculus" no).
bool IsVendorRuntime(std::string_view runtimeName);
/// The XR system's name for the display device: "oculus display" on the vendor's runtime (the
/// game turns its online services on for that name), otherwise the runtime's system name (the
/// runtime name when that is empty).
std::string DisplayNameFor(std::string_view runtimeName, std::string_view systemName);

}  // namespace engine::openxr
