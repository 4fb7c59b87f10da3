// Internal to engine/physics: exact ray and sphere tests against primitive shapes in their own
// frame (centre at the origin, axes aligned). Rays take a unit direction; a ray that starts
// inside a shape does not hit it.
#pragma once

#include "engine/base/Math.h"

namespace engine::shapes {

bool RayBox(Vec3 origin, Vec3 direction, Vec3 halfExtents, float maxDistance, float& distance, Vec3& normal);
bool RaySphere(Vec3 origin, Vec3 direction, float radius, float maxDistance, float& distance, Vec3& normal);
/// Capsule around the segment from -halfSegment to +halfSegment on `axis` (0 x, 1 y, 2 z).
bool RayCapsule(Vec3 origin, Vec3 direction, int axis, float halfSegment, float radius, float maxDistance, float& distance,
                Vec3& normal);

bool SphereOverlapsBox(Vec3 center, float radius, Vec3 halfExtents);
/// Closest point to `p` on the segment a-b.
Vec3 ClosestOnSegment(Vec3 p, Vec3 a, Vec3 b);
/// Closest point to `p` on the triangle a-b-c.
Vec3 ClosestOnTriangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c);

}  // namespace engine::shapes
