// A capsule collider: a cylinder with hemispherical ends along one local axis. Height is the
// full length from end to end (at least 2 x Radius).
#pragma once

#include "engine/physics/Collider.h"

namespace engine {

enum class CapsuleDirection : int32_t { X = 0, Y = 1, Z = 2 };

class CapsuleCollider : public Collider {
  CROQUET_COMPONENT(CapsuleCollider, "CapsuleCollider")

 public:
  Vec3 Center{0.0f};
  float Radius = 0.5f;
  float Height = 2.0f;
  CapsuleDirection Direction = CapsuleDirection::Y;

  void Reflect(FieldVisitor& v) override;
  Vec3 LocalCenter() const override { return Center; }

 protected:
  std::shared_ptr<btCollisionShape> BuildShape(PhysicsWorld& world, Vec3 scale) override;
  bool ShapeChanged() const override { return builtRadius != Radius || builtHeight != Height || builtDirection != Direction; }
  bool RaycastShape(const ShapeFrame& frame, Vec3 origin, Vec3 direction, float maxDistance, float& distance,
                    Vec3& normal) const override;
  bool OverlapsSphereShape(const ShapeFrame& frame, Vec3 center, float radius) const override;
  Bounds ShapeBounds(const ShapeFrame& frame) const override;
  float ShapeVolume(Vec3 scale) const override;
  float InnerRadius(Vec3 scale) const override;

 private:
  /// World radius and half length of the axis segment (between the two cap centres).
  void WorldSize(Vec3 scale, float& radius, float& halfSegment) const;
  void Segment(const ShapeFrame& frame, Vec3& a, Vec3& b, float& radius) const;
  float builtRadius = -1.0f;
  float builtHeight = -1.0f;
  CapsuleDirection builtDirection = CapsuleDirection::Y;
};

}  // namespace engine

CROQUET_ENUM(engine::CapsuleDirection, "X", "Y", "Z");
