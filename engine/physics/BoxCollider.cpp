#include "engine/physics/BoxCollider.h"

#include <algorithm>

#include "engine/physics/BulletBridge.h"
#include "engine/physics/ShapeQueries.h"

namespace engine {

namespace {
// Bullet rounds a box's edges by its collision margin, taken from inside the box, for every
// contact (a sphere meets the box as a box shrunk by the margin and rounded by it). The default
// 0.04 m misplaced a 6 cm box 6.6 mm deep in a course, and where two lawn boxes meet their rounded
// edges made a groove a ball sank 6 mm into and crept along at 2 mm/s for good. A few millimetres
// keep contacts robust and seams flat (a ball sinks 0.2 mm into one).
float BoxMargin(Vec3 h) { return std::min(0.004f, 0.2f * std::min({h.x, h.y, h.z})); }
}  // namespace

void BoxCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  Field(v, "Center", Center);
  Field(v, "Size", Size);
}

std::shared_ptr<btCollisionShape> BoxCollider::BuildShape(PhysicsWorld&, Vec3 scale) {
  builtSize = Size;
  const Vec3 h = glm::max(HalfExtents(scale), Vec3(1e-4f));
  auto* box = new btBoxShape(ToBt(h));
  box->setMargin(BoxMargin(h));
  return std::shared_ptr<btCollisionShape>(box);
}

bool BoxCollider::RaycastShape(const ShapeFrame& f, Vec3 origin, Vec3 direction, float maxDistance, float& distance,
                               Vec3& normal) const {
  const Quat inv = glm::inverse(f.Rotation);
  Vec3 n;
  if (!shapes::RayBox(inv * (origin - f.Position), inv * direction, HalfExtents(f.Scale), maxDistance, distance, n)) return false;
  normal = f.Rotation * n;
  return true;
}

bool BoxCollider::OverlapsSphereShape(const ShapeFrame& f, Vec3 center, float radius) const {
  return shapes::SphereOverlapsBox(glm::inverse(f.Rotation) * (center - f.Position), radius, HalfExtents(f.Scale));
}

Bounds BoxCollider::ShapeBounds(const ShapeFrame& f) const {
  const Mat3 r = glm::mat3_cast(f.Rotation);
  const Vec3 h = HalfExtents(f.Scale);
  const Vec3 e = glm::abs(r[0]) * h.x + glm::abs(r[1]) * h.y + glm::abs(r[2]) * h.z;
  return Bounds{f.Position - e, f.Position + e};
}

float BoxCollider::ShapeVolume(Vec3 scale) const {
  const Vec3 h = HalfExtents(scale);
  return 8.0f * h.x * h.y * h.z;
}

float BoxCollider::InnerRadius(Vec3 scale) const {
  const Vec3 h = HalfExtents(scale);
  return std::min({h.x, h.y, h.z});
}

}  // namespace engine
