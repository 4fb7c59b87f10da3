// The physics world of one engine World: a world service and a System. Each fixed physics step
// (World::RunFrame phase 3, after the components' OnPhysicsStep) it
//   1. applies what changed since the last step: colliders and bodies that joined or left,
//      edited fields, objects moved by game code (teleports), MovePosition/MoveRotation, drag
//      and the angular velocity limit;
//   2. runs one Bullet step of the step's length (Time::FixedDeltaTime inside the step), bodies
//      with ContinuousSpeculative detection first moved to meet what they reach in it;
//   3. writes the poses of moving bodies back to their objects;
//   4. delivers contact and trigger events (order in ContactTracker.h).
// Game code never runs inside Bullet's step. The same inputs give the same results bit for bit
// within one build.
//
//   PhysicsWorld& physics = EnablePhysics(world);
//   physics.SetLayerCollision("Ball", "Racket", false);
//   RaycastHit hit;
//   if (physics.Raycast(head, Vec3(0, -1, 0), hit, 50.0f, floorMask)) ...
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/RaycastHit.h"
#include "engine/scene/World.h"

class btCollisionObject;

namespace engine {

class Collider;
class Mesh;
class Rigidbody;
struct MeshShapeData;
struct BulletState;
class ContactTracker;

struct PhysicsWorldDesc {
  /// m/s².
  Vec3 Gravity{0.0f, -9.81f, 0.0f};
  /// Constraint solver iterations per step.
  int SolverIterations = 10;
  /// m/s: slower impacts do not bounce, whatever the bounciness.
  float BounceThreshold = 0.2f;
  /// m: a pair begins touching when its surfaces come this close.
  float ContactBeginDistance = 0.001f;
  /// m: a touching pair stays touching while this close (hysteresis).
  float ContactKeepDistance = 0.004f;
  /// Steps a touching pair may go without contact points before it ends.
  int ContactEndSteps = 3;
  /// m: collision margin of triangle meshes.
  float MeshMargin = 0.002f;
  /// Whether queries see triggers unless they say otherwise.
  bool QueriesHitTriggers = true;
  /// Surface of colliders without a material.
  PhysicsMaterial DefaultMaterial;
};

/// Layers rays see by default: all but "Ignore Raycast" (layer 2).
inline constexpr LayerMask kDefaultRaycastLayers{~(1u << 2)};
/// Longest ray, metres; longer ones are cut (single-precision hit points lose millimetres beyond).
inline constexpr float kMaxRayDistance = 1000.0f;

class PhysicsWorld;
PhysicsWorld& EnablePhysics(World& world, const PhysicsWorldDesc& desc);

class PhysicsWorld : public System {
 public:
  explicit PhysicsWorld(World& world, const PhysicsWorldDesc& desc = {});
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  World& GetWorld() const { return world; }

  Vec3 Gravity() const { return gravity; }
  void SetGravity(Vec3 metresPerSecondSquared);
  bool QueriesHitTriggers = true;
  const PhysicsMaterial& DefaultMaterial() const { return desc.DefaultMaterial; }

  // Layers. Every pair of layers collides until told otherwise. A body uses its own object's
  // layer for all its colliders; queries test each collider's own object's layer.
  void SetLayerCollision(int layerA, int layerB, bool collide);
  /// By layer name (World::GetLayers); false, with a warning, when a name is unknown.
  bool SetLayerCollision(std::string_view layerA, std::string_view layerB, bool collide);
  bool GetLayerCollision(int layerA, int layerB) const;
  /// The layers that `layer` collides with.
  LayerMask CollisionMask(int layer) const;

  // Queries. They see the colliders as placed by the last step (objects moved since then are
  // found at their new pose only when the moved object's bounding box still overlaps the old).
  /// The nearest hit along the ray within maxDistance (metres), on layers of `mask`.
  bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = kMaxRayDistance,
               LayerMask mask = kDefaultRaycastLayers, TriggerQuery triggers = TriggerQuery::Default);
  bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kMaxRayDistance, LayerMask mask = kDefaultRaycastLayers,
               TriggerQuery triggers = TriggerQuery::Default) {
    return Raycast(ray.Origin, ray.Direction, hit, maxDistance, mask, triggers);
  }
  /// Replaces the contents of `results` with every collider overlapping the sphere (touching
  /// counts) on layers of `mask`, in the order they joined the world. Does not allocate when
  /// `results` has the capacity. Returns the count.
  size_t OverlapSphere(Vec3 center, float radius, std::vector<Collider*>& results, LayerMask mask = LayerMask::All(),
                       TriggerQuery triggers = TriggerQuery::Default);

  // Stepping
  void OnPhysicsStep(World&) override;
  /// One step of `seconds` (OnPhysicsStep uses the world's fixed step).
  void Step(float seconds);
  uint64_t StepCount() const { return stepCount; }
  /// Applies joins, leaves and edits now instead of at the next step or query.
  void Flush();
  /// Puts everything back into the simulation afresh, in an order that depends on the scene
  /// alone (PhysicsRejoin.cpp): from here on the simulation does not depend on the bodies and
  /// colliders that came and went before, so that a replay of part of a run from the same
  /// scene goes exactly as the run did. Dynamic bodies outside `inPlay` (when given) come to
  /// rest and sleep: what still moves elsewhere would enter how the rest is solved. Between
  /// steps.
  void Rejoin(const SceneObject* inPlay = nullptr);

  // Counts, for tests and diagnostics.
  size_t BodyCount() const { return bodies.size(); }
  size_t ColliderCount() const { return colliders.size(); }
  size_t ContactPairCount() const;

 private:
  friend class Collider;
  friend class Rigidbody;
  friend class MeshCollider;
  friend PhysicsWorld& EnablePhysics(World& world, const PhysicsWorldDesc& desc);

  // Membership (Collider.h, Rigidbody.h). Removal with `report` ends contacts with events.
  void AddCollider(Collider& c);
  void RemoveCollider(Collider& c, bool report);
  void AddBody(Rigidbody& rb);
  void RemoveBody(Rigidbody& rb, bool report);
  void MarkDirty(Collider& c);
  void MarkDirty(Rigidbody& rb);
  Rigidbody* FindBody(const Collider& c) const;
  void Resolve(Collider& c);
  void DetachCollider(Collider& c);
  void TakeOutOfWorld(Rigidbody& rb);
  void AttachOwnObject(Collider& c, Rigidbody* body);
  void RemoveOwnObject(Collider& c);
  void RebuildBody(Rigidbody& rb);
  void ApplyMass(Rigidbody& rb);
  void ApplyDetection(Rigidbody& rb);
  void ApplySleepThreshold(Rigidbody& rb);
  void ApplyGravity(Rigidbody& rb);
  void TeleportBody(Rigidbody& rb);
  void ApplyMaterial(const Collider* c, btCollisionObject& object) const;
  const PhysicsMaterial* MaterialOf(const Collider& c) const;
  void Filter(int layer, int& group, int& mask) const;
  void MarkEverythingDirty();
  bool PartsChanged(Rigidbody& rb);
  void SyncBefore(float dt);
  void MeetAhead(Rigidbody& rb, float dt);
  void SyncAfter();
  void ReleaseAll();
  std::shared_ptr<MeshShapeData> MeshShape(const std::shared_ptr<const Mesh>& mesh, Vec3 scale, std::string& error);

  World& world;
  PhysicsWorldDesc desc;
  Vec3 gravity;
  std::unique_ptr<BulletState> bullet;
  std::unique_ptr<ContactTracker> contacts;
  std::array<uint32_t, 32> layerMatrix;
  std::vector<Rigidbody*> bodies;       // enabled bodies, by Rigidbody::registryIndex
  std::vector<Collider*> colliders;     // enabled colliders, by Collider::registryIndex
  std::vector<Collider*> ownColliders;  // statics and triggers, by Collider::ownIndex
  std::vector<Collider*> dirtyColliders;
  std::vector<Rigidbody*> dirtyBodies;
  std::vector<Collider*> scratch;
  std::vector<Collider*> spareFormer;  // RemoveBody's list of the body's colliders, kept
  struct MeshCacheEntry {
    const Mesh* mesh;
    uint64_t version;
    Vec3 scale;
    std::weak_ptr<MeshShapeData> data;
  };
  std::vector<MeshCacheEntry> meshCache;
  uint32_t nextColliderId = 1;
  uint64_t stepCount = 0;
  bool flushing = false;
  bool stepping = false;
};

/// Creates the world's physics (once; later calls return it) and registers it as a system.
/// Enabled bodies and colliders already in the scene join it.
PhysicsWorld& EnablePhysics(World& world, const PhysicsWorldDesc& desc = {});

}  // namespace engine
