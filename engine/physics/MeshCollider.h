// A static triangle-mesh collider (a course). Only static or kinematic use: under a dynamic
// body it is left out of the body's shape with a warning. Triangles are two-sided for contacts
// and rays. Contacts of balls at the internal edges between triangles are smoothed (see
// MeshContacts.h), which needs triangles of about 2 cm or larger.
#pragma once

#include "engine/physics/Collider.h"

namespace engine {

struct MeshShapeData;

class MeshCollider : public Collider {
  CROQUET_COMPONENT(MeshCollider, "MeshCollider")

 public:
  AssetRef<engine::Mesh> Mesh;

  void Reflect(FieldVisitor& v) override;
  /// Number of triangles in the built shape (0 before it joins a physics world).
  size_t TriangleCount() const;

 protected:
  std::shared_ptr<btCollisionShape> BuildShape(PhysicsWorld& world, Vec3 scale) override;
  bool ShapeChanged() const override;
  bool RaycastShape(const ShapeFrame& frame, Vec3 origin, Vec3 direction, float maxDistance, float& distance,
                    Vec3& normal) const override;
  bool OverlapsSphereShape(const ShapeFrame& frame, Vec3 center, float radius) const override;
  Bounds ShapeBounds(const ShapeFrame& frame) const override;
  float ShapeVolume(Vec3) const override { return 0.0f; }
  float InnerRadius(Vec3) const override { return 0.0f; }
  bool CanBeDynamic() const override { return false; }

 private:
  std::shared_ptr<MeshShapeData> data;
  const engine::Mesh* builtMesh = nullptr;
  uint64_t builtVersion = 0;
};

}  // namespace engine
