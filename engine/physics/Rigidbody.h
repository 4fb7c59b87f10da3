// A rigid body: the scene object (and its children's colliders, see Collider.h) moved by the
// physics world.
//
// Authored fields may be changed at any time; they take effect at the next physics step. The
// body's frame is its object's world position and rotation; the centre of mass is the object's
// origin. Velocities, forces and poses written between steps act in the coming step. Each step a
// dynamic body that is awake writes its pose back to its object; moving the object from game
// code teleports the body (keeping its velocity).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/Component.h"

class btRigidBody;
class btCollisionShape;

namespace engine {

class Collider;
class PhysicsWorld;

enum class ForceMode : int32_t {
  Force = 0,           // N, over the coming step
  Acceleration = 1,    // m/s², over the coming step, whatever the mass
  Impulse = 2,         // N·s, at once
  VelocityChange = 3,  // m/s, at once, whatever the mass
};

enum class CollisionDetectionMode : int32_t {
  Discrete = 0,
  /// Swept tests for fast bodies: a 0.1 m ball at 15 m/s does not pass a 1 cm wall.
  Continuous = 1,
  /// As Continuous, and the body's motion over each coming step is swept (its own shape, along
  /// its velocity) against the moving bodies it collides with: one it would reach during the
  /// step is met in that step, the body starting the step where the two first touch, instead of
  /// a step later and already inside it. For a velocity-driven body that strikes others (the
  /// racket's head): the strike lands in the step the body gets there, at the speed it has,
  /// whatever part of the step that is. A body with one convex collider only.
  ContinuousSpeculative = 2,
};

class Rigidbody : public Component {
  CROQUET_COMPONENT(Rigidbody, "Rigidbody")

 public:
  Rigidbody();
  ~Rigidbody() override;

  /// kg, above 0.
  float Mass = 1.0f;
  /// Linear drag in 1/s, 0 upwards: each step velocity *= 1 / (1 + Drag * step). However large,
  /// it slows the body and never reverses it.
  float Drag = 0.0f;
  /// Angular drag in 1/s, applied the same way to the angular velocity.
  float AngularDrag = 0.05f;
  bool UseGravity = true;
  /// Moved only by MovePosition/MoveRotation or its object's transform; pushes dynamic bodies
  /// and is not pushed.
  bool IsKinematic = false;
  CollisionDetectionMode CollisionDetection = CollisionDetectionMode::Discrete;
  /// rad/s; the angular velocity is clamped to this length before and after each step.
  float MaxAngularVelocity = 1000.0f;
  /// m/s: a body whose speed (and surface speed from spinning) stays below this for 2 s falls
  /// asleep, with its velocities zeroed. Well below the game's 0.001 m/s rest test.
  float SleepThreshold = 0.0005f;

  void Reflect(FieldVisitor& v) override;

  /// m/s, world space.
  Vec3 Velocity() const;
  /// Sets the velocity and wakes the body. Ignored for kinematic bodies.
  void SetVelocity(Vec3 velocity);
  /// rad/s, world space.
  Vec3 AngularVelocity() const;
  void SetAngularVelocity(Vec3 radiansPerSecond);

  /// World position of the body (its object's origin).
  Vec3 Position() const;
  Quat Rotation() const;
  /// Teleports the body (and its object) at once; velocities stay.
  void SetPosition(Vec3 position);
  void SetRotation(Quat rotation);
  /// Moves the body to a pose during the coming step: a kinematic body gets the velocity that
  /// takes it there (and pushes what it meets); a dynamic one is teleported.
  void MovePosition(Vec3 position);
  void MoveRotation(Quat rotation);

  void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);

  /// Zeroes the velocities and stops simulating the body until something wakes it (WakeUp, a
  /// velocity, a force, a teleport or an awake body touching it).
  void Sleep();
  void WakeUp();
  bool IsSleeping() const;

  /// The colliders that make up the body's shape, in the order they joined.
  size_t ColliderCount() const { return colliders.size(); }
  Collider* ColliderAt(size_t i) const { return i < colliders.size() ? colliders[i] : nullptr; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  friend class ContactTracker;

  bool InWorld() const { return physics && inWorld; }
  bool Accept(bool finite, const char* what);

  PhysicsWorld* physics = nullptr;
  std::unique_ptr<btRigidBody> body;
  std::shared_ptr<btCollisionShape> compound;  // null: the single collider's own shape
  std::vector<Collider*> colliders;            // compound parts, by child index
  std::vector<Collider*> triggers;             // attached triggers (their own objects)
  int32_t listIndex = -1;
  int32_t registryIndex = -1;
  bool inWorld = false;
  bool queued = false;

  // State kept while the Bullet body does not exist yet.
  Vec3 velocity{0.0f};
  Vec3 angularVelocity{0.0f};
  Vec3 pendingForce{0.0f};
  Vec3 stepStartVelocity{0.0f};  // m/s, before the solver of the current step (contact reports)
  bool pendingSleep = false;
  bool warnedInvalid = false;  // a non-finite value was refused (logged once)

  // Moves for the coming step.
  bool hasMovePosition = false;
  bool hasMoveRotation = false;
  bool movedThisStep = false;
  Vec3 movePosition{0.0f};
  Quat moveRotation{1.0f, 0.0f, 0.0f, 0.0f};

  // What was last given to Bullet, to notice edits of the authored fields.
  float appliedMass = -1.0f;
  bool appliedKinematic = false;
  bool appliedGravity = false;
  CollisionDetectionMode appliedDetection = CollisionDetectionMode::Discrete;
  float appliedSleepThreshold = -1.0f;
  int appliedLayer = -1;
  uint32_t seenVersion = 0;
  float innerRadius = 0.0f;     // m, smallest collider's inner radius (continuous detection)
  float boundingRadius = 0.0f;  // m, for the angular sleep threshold
};

}  // namespace engine

CROQUET_ENUM(engine::ForceMode, "Force", "Acceleration", "Impulse", "VelocityChange");
CROQUET_ENUM(engine::CollisionDetectionMode, "Discrete", "Continuous", "ContinuousSpeculative");
