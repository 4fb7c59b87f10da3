#include "player/Racket.h"

#include <cmath>

#include "audio/SoundPool.h"
#include "core/Messaging/Messages.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

void Racket::Reflect(FieldVisitor& v) {
  Field(v, "AttachTransformLeft", AttachTransformLeft);
  Field(v, "AttachTransformRight", AttachTransformRight);
  Field(v, "RigidbodyGhost", RigidbodyGhost);
  Field(v, "RigidbodyGhostSound", RigidbodyGhostSound);
  Field(v, "SoundPool", SoundPool);
}

namespace {
// The first body on a direct child of the racket, inactive children included, other than `taken`.
Rigidbody* FirstChildBody(const SceneObject& racket, const Rigidbody* taken) {
  for (SceneObject* child : racket.Children())
    if (Rigidbody* body = child->GetComponent<Rigidbody>(); body && body != taken) return body;
  return nullptr;
}
}  // namespace

void Racket::OnCreate() {
  // Authoring defaults. The two ghosts must be different bodies: one body driven both by
  // velocity and by the move operation would neither hit cleanly nor stay silent when hidden.
  if (!RigidbodyGhost) RigidbodyGhost = FirstChildBody(Object(), RigidbodyGhostSound.Get());
  if (!RigidbodyGhostSound) RigidbodyGhostSound = FirstChildBody(Object(), RigidbodyGhost.Get());
  if (!SoundPool)
    if (Rigidbody* sound = RigidbodyGhostSound.Get()) SoundPool = sound->Object().GetComponent<Sounds::SoundPool>();
  for (Rigidbody* body : {RigidbodyGhost.Get(), RigidbodyGhostSound.Get()}) {
    if (!body) continue;
    body->MaxAngularVelocity = kFloatMax;
    body->Drag = 0.0f;
    body->AngularDrag = 0.0f;
  }
}

void Racket::OnDestroy() {
  messenger.Dispose();
  // The ghosts left the racket's hierarchy when it was attached; they go with it.
  for (Rigidbody* body : {RigidbodyGhost.Get(), RigidbodyGhostSound.Get()})
    if (body && !body->Object().IsDescendantOf(Object())) GetWorld().Destroy(body->Object());
}

void Racket::PutAway() {
  for (Rigidbody* body : {RigidbodyGhost.Get(), RigidbodyGhostSound.Get()}) {
    if (!body) continue;
    body->SetVelocity(Vec3(0.0f));
    body->SetAngularVelocity(Vec3(0.0f));
    body->Object().SetActive(false);
  }
  parentTransform.Reset();
  putAway = true;
}

void Racket::SetParentTransform(SceneObject& parent, EAttachDirection direction) {
  if (putAway) {
    putAway = false;
    for (Rigidbody* body : {RigidbodyGhost.Get(), RigidbodyGhostSound.Get()})
      if (body) body->Object().SetActive(true);
  }
  parentTransform = parent.Ref();
  Object().SetParent(&parent, true);
  attachDirection = direction;
  SceneObject* grip = (direction == EAttachDirection::Right ? AttachTransformRight : AttachTransformLeft).Get();
  SceneObject& a = grip ? *grip : Object();
  Vec3 offset = glm::inverse(a.Rotation()) * (Object().Position() - a.Position());
  Vec3 scale = parent.LossyScale();
  initialPositionOffset = Vec3(scale.x != 0 ? offset.x / scale.x : offset.x, scale.y != 0 ? offset.y / scale.y : offset.y,
                               scale.z != 0 ? offset.z / scale.z : offset.z);
  initialRotationOffset = glm::normalize(glm::inverse(a.Rotation()) * Object().Rotation());
  UpdateTarget();
  for (Rigidbody* body : {RigidbodyGhost.Get(), RigidbodyGhostSound.Get()}) {
    if (!body) continue;
    body->Object().SetParent(nullptr, true);
    body->Object().SetPositionAndRotation(targetWorldPosition, targetWorldRotation);
    body->SetPosition(targetWorldPosition);
    body->SetRotation(targetWorldRotation);
  }
  Object().SetPositionAndRotation(targetWorldPosition, targetWorldRotation);
}

void Racket::UpdateTarget() {
  SceneObject* hand = parentTransform.Get();
  if (!hand) return;
  Vec3 p = hand->Position();
  Quat r = hand->Rotation();
  float s = attachDirection == EAttachDirection::Right ? -1.0f : 1.0f;
  targetWorldPosition = p + r * initialPositionOffset;
  targetWorldRotation = glm::normalize(r * initialRotationOffset * AngleAxis(RigidbodyRotationAngleOffset * s, kUp));
}

void Racket::OnBeforeRender() { UpdateTarget(); }

void Racket::OnPhysicsStep() {
  if (Sounds::SoundPool* pool = SoundPool.Get()) {
    Rigidbody* ghost = RigidbodyGhost.Get();
    pool->CurrentSpeed = ghost && ghost->Object().ActiveSelf() ? glm::length(ghost->Velocity()) : 0.0f;
  }
  PerformPositionUpdate(GetWorld().GetTime().DeltaTime());
}

void Racket::PerformPositionUpdate() { PerformPositionUpdate(GetWorld().GetTime().DeltaTime()); }

void Racket::PerformPositionUpdate(float d) {
  if (!parentTransform.Get()) return;
  if (Rigidbody* sound = RigidbodyGhostSound.Get()) {
    sound->MovePosition(targetWorldPosition);
    sound->MoveRotation(targetWorldRotation);
  }
  Rigidbody* ghost = RigidbodyGhost.Get();
  if (!ghost) return;
  // Reaches the target in exactly one step. A zero-length frame (SetAngle while game time
  // stands still) leaves the velocity as it was rather than making it infinite.
  if (d > 0.0f) ghost->SetVelocity((targetWorldPosition - ghost->Position()) / d);
  Quat q = glm::normalize(targetWorldRotation * glm::inverse(ghost->Rotation()));
  float angle;
  Vec3 axis;
  ToAngleAxis(q, angle, axis);
  // The angle in degrees taken as radians per second: a proportional pull, not a one-step turn.
  Vec3 w = axis * angle;
  if (!std::isinf(w.x) && !std::isinf(w.y) && !std::isinf(w.z)) ghost->SetAngularVelocity(w);
}

void Racket::SetAngle(float angle) {
  RigidbodyRotationAngleOffset = angle;
  UpdateTarget();
  PerformPositionUpdate(GetWorld().GetTime().DeltaTime());
  Object().SetRotation(targetWorldRotation);
}

void Racket::OnCollisionBegin(const Collision& collision) {
  Messaging::Messages::RacketHitMessage m;
  m.Other = collision.Rigidbody ? &collision.Rigidbody->Object() : (collision.Collider ? &collision.Collider->Object() : nullptr);
  m.Racket = this;
  messenger.SendMessage(m);
}
