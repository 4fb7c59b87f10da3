/*
 * Gives the sphere's answers to the collider interface, all from WorldRadius, so that queries,
 * bounds and volume agree on one size.
 */
#include "engine/physics/SphereCollider.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/BulletBridge.h"
#include "engine/physics/ShapeQueries.h"

namespace engine {

void SphereCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  Field(v, "Center", Center);
  Field(v, "Radius", Radius);
}

// The sign of Radius is ignored. Radius 0.5 at scale (1, 2, 3) gives 1.5.
float SphereCollider::WorldRadius(Vec3 scale) const { return std::abs(Radius) * std::max({scale.x, scale.y, scale.z}); }

std::shared_ptr<btCollisionShape> SphereCollider::BuildShape(PhysicsWorld&, Vec3 scale) {
  // Remembered for ShapeChanged, which reports a change once Radius differs from it.
  builtRadius = Radius;
  // Bullet never gets a radius below 0.1 mm, though queries use the unclamped one. Plain new keeps
  // Bullet's aligned allocation, which make_shared would bypass.
  return std::shared_ptr<btCollisionShape>(new btSphereShape(std::max(WorldRadius(scale), 1e-4f)));
}

bool SphereCollider::RaycastShape(const ShapeFrame& f, Vec3 origin, Vec3 direction, float maxDistance, float& distance,
                                  Vec3& normal) const {
  // A sphere looks the same from every side, so moving the origin is enough and the normal needs
  // no turning back.
  return shapes::RaySphere(origin - f.Position, direction, WorldRadius(f.Scale), maxDistance, distance, normal);
}

bool SphereCollider::OverlapsSphereShape(const ShapeFrame& f, Vec3 center, float radius) const {
  const float r = WorldRadius(f.Scale) + radius;
  const Vec3 d = center - f.Position;
  return glm::dot(d, d) <= r * r;
}

Bounds SphereCollider::ShapeBounds(const ShapeFrame& f) const {
  const Vec3 e(WorldRadius(f.Scale));
  return Bounds{f.Position - e, f.Position + e};
}

float SphereCollider::ShapeVolume(Vec3 scale) const {
  const float r = WorldRadius(scale);
  // The factor is 4/3 pi; a radius of 0.5 gives about 0.524.
  return 4.18879f * r * r * r;
}

}  // namespace engine
