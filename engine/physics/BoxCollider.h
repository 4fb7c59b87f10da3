// A box collider: Size in the object's local units around Center.
#pragma once

#include "engine/physics/Collider.h"

namespace engine {

// Answers ray, overlap, bounds and volume queries from half extents computed afresh on each call,
// while Bullet collides with a btBoxShape built from the Size of that moment.
class BoxCollider : public Collider {
  CROQUET_COMPONENT(BoxCollider, "BoxCollider")

 public:
  Vec3 Center{0.0f};
  /// Full edge lengths along the local axes.
  Vec3 Size{1.0f};

  void Reflect(FieldVisitor& v) override;
  Vec3 LocalCenter() const override { return Center; }

 protected:
  std::shared_ptr<btCollisionShape> BuildShape(PhysicsWorld& world, Vec3 scale) override;
  // Exact comparison with the Size last given to BuildShape; a change of Center alone does not
  // count.
  bool ShapeChanged() const override { return builtSize != Size; }
  bool RaycastShape(const ShapeFrame& frame, Vec3 origin, Vec3 direction, float maxDistance, float& distance,
                    Vec3& normal) const override;
  bool OverlapsSphereShape(const ShapeFrame& frame, Vec3 center, float radius) const override;
  Bounds ShapeBounds(const ShapeFrame& frame) const override;
  float ShapeVolume(Vec3 scale) const override;
  float InnerRadius(Vec3 scale) const override;

 private:
  // The absolute value keeps mirrored scales positive: Size 2 at scale -3 gives 3.
  Vec3 HalfExtents(Vec3 scale) const { return glm::abs(Size * scale) * 0.5f; }
  // Differs from the default Size, so ShapeChanged reports true before the first build.
  Vec3 builtSize{-1.0f};
};

}  // namespace engine
