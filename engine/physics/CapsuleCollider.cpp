/*
 * Derives a capsule's world size from its authored fields and the object's scale, and uses it for
 * the Bullet shape, the ray and sphere tests, the bounds and the volume. WorldSize is the common
 * source of these sizes. Segment builds on it to place the axis in world space for the sphere test
 * and the bounds, while the ray test works in the capsule's own frame.
 */
#include "engine/physics/CapsuleCollider.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/BulletBridge.h"
#include "engine/physics/ShapeQueries.h"

namespace engine {

namespace {
// The clamp keeps an out-of-range Direction from indexing past a Vec3.
int AxisOf(CapsuleDirection d) { return std::clamp(int(d), 0, 2); }
}  // namespace

void CapsuleCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  Field(v, "Center", Center);
  Field(v, "Radius", Radius);
  Field(v, "Height", Height);
  Field(v, "Direction", Direction);
}

// Expects absolute scales. Radius 0.5, Height 2 along Y and scale (1, 2, 3) give radius 0.5 * 3 =
// 1.5 and half segment 2 * 2 * 0.5 - 1.5 = 0.5. A height below two radii gives 0, a sphere.
void CapsuleCollider::WorldSize(Vec3 scale, float& radius, float& halfSegment) const {
  const int a = AxisOf(Direction);
  radius = std::abs(Radius) * std::max(scale[(a + 1) % 3], scale[(a + 2) % 3]);
  halfSegment = std::max(0.0f, std::abs(Height) * scale[a] * 0.5f - radius);
}

void CapsuleCollider::Segment(const ShapeFrame& f, Vec3& a, Vec3& b, float& radius) const {
  float half;
  WorldSize(f.Scale, radius, half);
  Vec3 axis(0.0f);
  axis[AxisOf(Direction)] = half;
  a = f.Position - f.Rotation * axis;
  b = f.Position + f.Rotation * axis;
}

std::shared_ptr<btCollisionShape> CapsuleCollider::BuildShape(PhysicsWorld&, Vec3 scale) {
  builtRadius = Radius;
  builtHeight = Height;
  builtDirection = Direction;
  float radius, half;
  WorldSize(scale, radius, half);
  radius = std::max(radius, 1e-4f);
  btCollisionShape* shape = nullptr;
  switch (AxisOf(Direction)) {
    // Bullet's capsule height is the distance between the cap centres, hence twice the half
    // segment and not Height.
    case 0: shape = new btCapsuleShapeX(radius, 2.0f * half); break;
    case 2: shape = new btCapsuleShapeZ(radius, 2.0f * half); break;
    default: shape = new btCapsuleShape(radius, 2.0f * half); break;
  }
  return std::shared_ptr<btCollisionShape>(shape);
}

bool CapsuleCollider::RaycastShape(const ShapeFrame& f, Vec3 origin, Vec3 direction, float maxDistance, float& distance,
                                   Vec3& normal) const {
  float radius, half;
  WorldSize(f.Scale, radius, half);
  const Quat inv = glm::inverse(f.Rotation);
  Vec3 n;
  // Rotation keeps lengths, so the distance holds in world space as it is and only the normal is
  // turned back.
  if (!shapes::RayCapsule(inv * (origin - f.Position), inv * direction, AxisOf(Direction), half, radius, maxDistance, distance, n))
    return false;
  normal = f.Rotation * n;
  return true;
}

bool CapsuleCollider::OverlapsSphereShape(const ShapeFrame& f, Vec3 center, float radius) const {
  Vec3 a, b;
  float r;
  Segment(f, a, b, r);
  const Vec3 d = center - shapes::ClosestOnSegment(center, a, b);
  return glm::dot(d, d) <= (r + radius) * (r + radius);
}

Bounds CapsuleCollider::ShapeBounds(const ShapeFrame& f) const {
  Vec3 a, b;
  float r;
  Segment(f, a, b, r);
  return Bounds{glm::min(a, b) - Vec3(r), glm::max(a, b) + Vec3(r)};
}

float CapsuleCollider::ShapeVolume(Vec3 scale) const {
  float r, half;
  WorldSize(scale, r, half);
  // Cylinder plus one full sphere from the two caps; 4.18879 is 4/3 pi.
  return 3.14159265f * r * r * (2.0f * half) + 4.18879f * r * r * r;
}

float CapsuleCollider::InnerRadius(Vec3 scale) const {
  float r, half;
  WorldSize(scale, r, half);
  return r;
}

}  // namespace engine
