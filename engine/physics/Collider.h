// The base of every collider. A collider gives its scene object a shape in the physics world:
//
//   - under a Rigidbody (on its own object or an ancestor's, the nearest enabled one): part of
//     that body's shape; the body moves it;
//   - without one: static; moving its object teleports it at the next physics step;
//   - IsTrigger: a volume that reports entries and exits (OnTriggerEnter/Stay/Exit) and pushes
//     nothing; one on or under a body follows the body and reports it as AttachedRigidbody.
//
// The shape sits at the object's world pose, moved to LocalCenter(), with the object's lossy
// scale (absolute values) baked into its size. Edits to the authored fields and to the scale,
// layer or material take effect at the next physics step. Colliders join the physics world in
// OnEnable and leave it in OnDisable (ending their contacts); template objects never join.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/RaycastHit.h"
#include "engine/scene/Component.h"
#include "engine/scene/Mesh.h"

class btCollisionShape;
class btCollisionObject;

namespace engine {

class PhysicsWorld;
class Rigidbody;

/// A collider's shape frame in world space: where its centre is, how it is turned, and the
/// absolute lossy scale of its object.
struct ShapeFrame {
  Vec3 Position{0.0f};
  Quat Rotation{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 Scale{1.0f};
};

class Collider : public Component {
  CROQUET_ABSTRACT_COMPONENT(Collider, "Collider")

 public:
  Collider();
  ~Collider() override;

  /// A trigger reports overlaps and pushes nothing.
  bool IsTrigger = false;
  /// Surface properties; the physics world's default material when empty.
  AssetRef<PhysicsMaterial> Material;

  void Reflect(FieldVisitor& v) override;

  /// The body this collider moves with, or null for a static collider.
  Rigidbody* AttachedRigidbody() const;
  /// World-space axis-aligned box around the shape.
  Bounds WorldBounds() const;
  /// Tests the ray against this collider only (its layer and the world play no part). A ray
  /// whose origin lies inside the shape does not hit it. `maxDistance` in metres.
  bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const;
  /// Whether the shape and a world-space sphere overlap (touching counts).
  bool OverlapsSphere(Vec3 center, float radius) const;
  /// The shape's frame now, from the object's transform.
  ShapeFrame WorldFrame() const;
  /// Whether this collider is part of a physics world at the moment.
  bool InPhysicsWorld() const { return physics != nullptr; }
  /// Increases with each collider that joins a physics world; orders query results and events.
  uint32_t JoinOrder() const { return id; }

  /// Centre of the shape in the object's local space.
  virtual Vec3 LocalCenter() const { return Vec3(0.0f); }

 protected:
  void OnEnable() override;
  void OnDisable() override;

  // The shape, implemented by each collider type. Sizes are multiplied by `scale`.
  /// Builds the Bullet shape and remembers the authored values it was built from.
  virtual std::shared_ptr<btCollisionShape> BuildShape(PhysicsWorld& world, Vec3 scale) = 0;
  /// Whether the authored size differs from the one the shape was built from.
  virtual bool ShapeChanged() const = 0;
  /// Ray in world space (unit direction) against the shape at `frame`.
  virtual bool RaycastShape(const ShapeFrame& frame, Vec3 origin, Vec3 direction, float maxDistance, float& distance,
                            Vec3& normal) const = 0;
  virtual bool OverlapsSphereShape(const ShapeFrame& frame, Vec3 center, float radius) const = 0;
  virtual Bounds ShapeBounds(const ShapeFrame& frame) const = 0;
  /// Volume in m³ (shares a body's mass out between its colliders).
  virtual float ShapeVolume(Vec3 scale) const = 0;
  /// Radius of the largest sphere inside the shape, m (continuous collision detection).
  virtual float InnerRadius(Vec3 scale) const = 0;
  /// Whether the shape can move with a dynamic body (triangle meshes cannot).
  virtual bool CanBeDynamic() const { return true; }

  PhysicsWorld* Physics() const { return physics; }
  btCollisionShape* BuiltShape() const { return shape.get(); }

 private:
  friend class PhysicsWorld;
  friend class Rigidbody;
  friend class ContactTracker;

  PhysicsWorld* physics = nullptr;  // set while this collider is part of a physics world
  uint32_t id = 0;                  // order of joining; contact pairs are sorted by it
  Rigidbody* body = nullptr;        // attached body (compound part or attached trigger)
  int32_t childIndex = -1;          // index in the body's compound shape
  int32_t ownIndex = -1;            // index in the world's list of own-object colliders
  int32_t registryIndex = -1;       // index in the world's list of colliders
  enum class Role : uint8_t { None, Part, Own };
  Role role = Role::None;  // part of a body's shape, own Bullet object, or neither
  bool queued = false;     // membership to be resolved again at the next flush
  bool builtTrigger = false;
  std::shared_ptr<btCollisionShape> shape;
  std::unique_ptr<btCollisionObject> ownObject;  // statics and triggers
  Vec3 builtScale{1.0f};
  const PhysicsMaterial* builtMaterial = nullptr;
  Vec3 builtCenter{0.0f};
  uint32_t seenVersion = 0;  // object's TransformVersion when the Bullet pose was last set
  int seenLayer = -1;
  const SceneObject* seenParent = nullptr;
  // Pose relative to the body's frame (compound parts).
  Vec3 offsetPosition{0.0f};
  Quat offsetRotation{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace engine
