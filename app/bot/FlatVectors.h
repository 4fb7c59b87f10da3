// The bot plans on the ground plane: vectors with their height dropped.
#pragma once

#include <cmath>

#include "engine/base/Math.h"

namespace bot {

inline engine::Vec3 Flat(engine::Vec3 v) { return {v.x, 0.0f, v.z}; }
inline float FlatLength(engine::Vec3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }
/// The flat direction of `v`; straight ahead (+z) for a vertical or zero one.
inline engine::Vec3 FlatDirection(engine::Vec3 v) {
  const float l = FlatLength(v);
  return l > 1e-6f ? engine::Vec3(v.x / l, 0.0f, v.z / l) : engine::Vec3(0.0f, 0.0f, 1.0f);
}
/// Right of a flat direction (+x right of +z).
inline engine::Vec3 RightOf(engine::Vec3 d) { return {d.z, 0.0f, -d.x}; }

}  // namespace bot
