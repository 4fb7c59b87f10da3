// A sphere collider: Radius around Center. The object's largest scale axis scales the radius.
#pragma once

#include "engine/physics/Collider.h"

namespace engine {

// The size exists in two forms: the authored Radius, and the world radius worked out from the
// scale on each call. Only the Bullet shape is built from a snapshot, so a new field that affects
// the shape must also be recorded in BuildShape and compared in ShapeChanged.
class SphereCollider : public Collider {
  CROQUET_COMPONENT(SphereCollider, "SphereCollider")

 public:
  Vec3 Center{0.0f};
  float Radius = 0.5f;

  void Reflect(FieldVisitor& v) override;
  Vec3 LocalCenter() const override { return Center; }
  /// Radius in world units.
  float WorldRadius(Vec3 scale) const;

 protected:
  std::shared_ptr<btCollisionShape> BuildShape(PhysicsWorld& world, Vec3 scale) override;
  // Compares Radius alone; an edit of Center or a new scale is not reported here.
  bool ShapeChanged() const override { return builtRadius != Radius; }
  bool RaycastShape(const ShapeFrame& frame, Vec3 origin, Vec3 direction, float maxDistance, float& distance,
                    Vec3& normal) const override;
  bool OverlapsSphereShape(const ShapeFrame& frame, Vec3 center, float radius) const override;
  Bounds ShapeBounds(const ShapeFrame& frame) const override;
  float ShapeVolume(Vec3 scale) const override;
  // The largest ball that fits inside a sphere is the sphere itself.
  float InnerRadius(Vec3 scale) const override { return WorldRadius(scale); }

 private:
  // Differs from the default Radius, so a new collider with that radius reports a change before
  // its first build.
  float builtRadius = -1.0f;
};

}  // namespace engine
