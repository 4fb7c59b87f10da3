/*
 * Passes velocities, forces and poses on to Bullet, or keeps them until there is a body to take
 * them. The velocity, pose and force setters first pass Accept. Velocities and forces then need
 * only the Bullet body, while poses need it to be in the world as well (InWorld). Teleports go
 * through the scene object at once; MovePosition and MoveRotation on a body in the world only
 * record a target for the coming step.
 */
#include "engine/physics/Rigidbody.h"

#include <cmath>

#include "engine/base/Log.h"
#include "engine/physics/BulletBridge.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneObject.h"

namespace engine {

namespace {
bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(Quat q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }
}  // namespace

Rigidbody::Rigidbody() = default;

// Passes false, so contacts end without events during destruction; OnDisable passes true.
Rigidbody::~Rigidbody() {
  if (physics) physics->RemoveBody(*this, false);
}

void Rigidbody::Reflect(FieldVisitor& v) {
  Field(v, "Mass", Mass);
  Field(v, "Drag", Drag);
  Field(v, "AngularDrag", AngularDrag);
  Field(v, "UseGravity", UseGravity);
  Field(v, "IsKinematic", IsKinematic);
  Field(v, "CollisionDetection", CollisionDetection);
  Field(v, "MaxAngularVelocity", MaxAngularVelocity);
  Field(v, "SleepThreshold", SleepThreshold);
}

// With no PhysicsWorld yet the body stays out; a later EnablePhysics takes in the bodies that are
// already enabled.
void Rigidbody::OnEnable() {
  if (PhysicsWorld* world = GetWorld().Get<PhysicsWorld>()) world->AddBody(*this);
}

void Rigidbody::OnDisable() {
  if (physics) physics->RemoveBody(*this, true);
}

// A NaN or infinite velocity or pose would spread through the solver and the broadphase: refuse
// it and say so once per body (a caller that divides by a zero frame time repeats every frame).
bool Rigidbody::Accept(bool finite, const char* what) {
  if (finite) return true;
  if (!warnedInvalid) {
    warnedInvalid = true;
    Log::Warning("Rigidbody on '" + Object().Path() + "': " + what + " must be finite; the call is ignored");
  }
  return false;
}

Vec3 Rigidbody::Velocity() const { return body ? FromBt(body->getLinearVelocity()) : velocity; }

void Rigidbody::SetVelocity(Vec3 v) {
  if (!Accept(Finite(v), "SetVelocity")) return;
  velocity = v;
  if (!body) return;
  body->setLinearVelocity(ToBt(v));
  // Bullet's setter does not wake a sleeping body.
  if (!IsKinematic) body->activate(true);
}

Vec3 Rigidbody::AngularVelocity() const { return body ? FromBt(body->getAngularVelocity()) : angularVelocity; }

void Rigidbody::SetAngularVelocity(Vec3 w) {
  if (!Accept(Finite(w), "SetAngularVelocity")) return;
  angularVelocity = w;
  if (!body) return;
  body->setAngularVelocity(ToBt(w));
  if (!IsKinematic) body->activate(true);
}

// A Bullet body can exist without being in the world; the object's pose answers then.
Vec3 Rigidbody::Position() const { return InWorld() ? FromBt(body->getWorldTransform().getOrigin()) : Object().Position(); }

Quat Rigidbody::Rotation() const { return InWorld() ? FromBt(body->getWorldTransform().getRotation()) : Object().Rotation(); }

void Rigidbody::SetPosition(Vec3 p) {
  if (!Accept(Finite(p), "SetPosition")) return;
  // The object must get the pose first: TeleportBody is handed only the body, not the new pose.
  Object().SetPosition(p);
  if (InWorld()) physics->TeleportBody(*this);
}

void Rigidbody::SetRotation(Quat r) {
  if (!Accept(Finite(r), "SetRotation")) return;
  Object().SetRotation(r);
  if (InWorld()) physics->TeleportBody(*this);
}

void Rigidbody::MovePosition(Vec3 p) {
  if (!Accept(Finite(p), "MovePosition")) return;
  if (!InWorld()) {
    Object().SetPosition(p);
    return;
  }
  // A second call before the step replaces the target. Position and rotation have separate flags,
  // so either can be pending alone.
  hasMovePosition = true;
  movePosition = p;
}

void Rigidbody::MoveRotation(Quat r) {
  if (!Accept(Finite(r), "MoveRotation")) return;
  if (!InWorld()) {
    Object().SetRotation(r);
    return;
  }
  hasMoveRotation = true;
  moveRotation = glm::normalize(r);
}

// With Mass 2 and f = (10, 0, 0), Force applies 10 N and Acceleration 20 N, while Impulse adds 5
// m/s and VelocityChange 10 m/s.
void Rigidbody::AddForce(Vec3 f, ForceMode mode) {
  if (!Accept(Finite(f), "AddForce")) return;
  if (IsKinematic) return;
  // Impulse divides by this, so a mass of zero or less counts as 1.
  const float mass = Mass > 0.0f ? Mass : 1.0f;
  switch (mode) {
    case ForceMode::Force:
    case ForceMode::Acceleration: {
      const Vec3 force = mode == ForceMode::Force ? f : f * mass;
      if (body) body->applyCentralForce(ToBt(force));
      else pendingForce += force;
      break;
    }
    case ForceMode::Impulse:
    case ForceMode::VelocityChange: {
      const Vec3 dv = mode == ForceMode::Impulse ? f / mass : f;
      if (body) body->setLinearVelocity(body->getLinearVelocity() + ToBt(dv));
      else velocity += dv;
      break;
    }
  }
  // Bullet does not integrate a sleeping body, so without this the push would wait until something
  // else woke it.
  if (body) body->activate(true);
}

void Rigidbody::Sleep() {
  velocity = angularVelocity = Vec3(0.0f);
  if (!body) {
    pendingSleep = true;
    return;
  }
  body->setLinearVelocity(btVector3(0, 0, 0));
  body->setAngularVelocity(btVector3(0, 0, 0));
  // The forced setter is needed because Bullet's plain setActivationState leaves a body in
  // DISABLE_DEACTIVATION as it is.
  body->forceActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
  pendingSleep = false;
  if (!body) return;
  body->forceActivationState(IsKinematic ? DISABLE_DEACTIVATION : ACTIVE_TAG);
  // Restarts Bullet's idle timer, so the body must be slow for the full time again before it falls
  // asleep.
  body->setDeactivationTime(0);
}

bool Rigidbody::IsSleeping() const { return body ? body->getActivationState() == ISLAND_SLEEPING : pendingSleep; }

}  // namespace engine
