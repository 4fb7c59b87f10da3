#include "player/Racket.h"

#include <cmath>

#include "audio/SoundPool.h"
#include "core/Messaging/Messages.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRController.h"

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
  ResetPath();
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
  ResetPath();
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
  SampleHand();
  FollowHand();
  PerformPositionUpdate(GetWorld().GetTime().DeltaTime());
}

namespace {
// Longer than this (real seconds) without a sample, the hand's path starts afresh: the game was
// paused, or the loop stalled, and whatever the hand did meanwhile is no swing to strike with.
constexpr double kPathGap = 0.1;
// Metres the hitting body may be moved back onto the hand's path in one step: about what tracking
// jitter moves a held controller between two samples (PerformPositionUpdate).
constexpr float kJitterShift = 0.005f;
// Metres a body may end a step away from where its velocity was to take it and still count as
// unhindered: more than the solver's rounding, less than a touch.
constexpr float kFreeTolerance = 0.0005f;
// m/s: the least speed at which the hitting body catches up with the hand's path.
constexpr float kLeastCatchUp = 0.5f;
// The most the hitting body catches up with the hand's path by, as a share of the hand's speed.
constexpr float kCatchUp = 2.0f;

Quat RotationOf(const SceneObject* space) { return space ? space->Rotation() : Quat(1.0f, 0.0f, 0.0f, 0.0f); }
}  // namespace

void Racket::ResetPath() {
  handPath.Clear();
  sampledFrame = 0;
  sampledPoseTime = -1.0;
  spaceKnown = false;
  carryToHand = false;
  freeEndKnown = false;
}

void Racket::SampleHand() {
  SceneObject* hand = parentTransform.Get();
  if (!hand) return;
  const Time& time = GetWorld().GetTime();
  if (sampledFrame == time.FrameCount()) return;
  sampledFrame = time.FrameCount();
  // A tracked hand says when its pose is from; a lost sample leaves it, and the path carries the
  // movement on. Anything else that moves the hand moves it for this frame.
  const XRController* tracked = hand->GetComponent<XRController>();
  const double now = time.RealtimeSinceStartup();
  const double poseTime = tracked && tracked->PoseTime() >= 0.0 ? tracked->PoseTime() : now;
  if (poseTime == sampledPoseTime) return;
  if (sampledPoseTime >= 0.0 && poseTime - sampledPoseTime > kPathGap) {
    // The racket comes back where the hand is now, not swept there from where it was lost.
    handPath.Clear();
    carryToHand = true;
  }
  sampledPoseTime = poseTime;
  const Vec3 p = hand->Position();
  const Quat r = hand->Rotation();
  const SceneObject* space = hand->Parent();
  const Vec3 position = p + r * initialPositionOffset;
  const Quat rotation = r * initialRotationOffset;
  handPath.Add(time.FrameTime() - (now - poseTime), space ? space->InverseTransformPoint(position) : position,
               glm::normalize(glm::inverse(RotationOf(space)) * rotation));
}

void Racket::FollowHand() {
  SceneObject* hand = parentTransform.Get();
  if (!hand || handPath.Empty()) return;
  const SceneObject* space = hand->Parent();
  const Mat4 m = space ? space->LocalToWorld() : Mat4(1.0f);
  if (spaceKnown && m != spaceAtLastStep) {
    // The rig moved (teleport, turn): the bodies go with it rather than sweep across the course.
    const Mat4 move = m * InverseAffine(spaceAtLastStep);
    const Quat turn = glm::normalize(glm::quat_cast(Mat3(move)));
    for (Rigidbody* body : {RigidbodyGhost.Get(), RigidbodyGhostSound.Get()}) {
      if (!body) continue;
      body->SetPosition(MultiplyPoint(move, body->Position()));
      body->SetRotation(glm::normalize(turn * body->Rotation()));
    }
    freeEndKnown = false;
  }
  spaceAtLastStep = m;
  spaceKnown = true;
  const double t = GetWorld().GetTime().Now();
  const float s = attachDirection == EAttachDirection::Right ? -1.0f : 1.0f;
  const engine::PosePath::Motion motion = handPath.MotionAt(t);
  targetWorldPosition = MultiplyPoint(m, motion.Position);
  targetWorldVelocity = RotationOf(space) * motion.Velocity;
  followingPath = true;
  targetWorldRotation = glm::normalize(RotationOf(space) * handPath.RotationAt(t) *
                                       AngleAxis(RigidbodyRotationAngleOffset * s, kUp));
  if (carryToHand) {
    carryToHand = false;
    for (Rigidbody* body : {RigidbodyGhost.Get(), RigidbodyGhostSound.Get()}) {
      if (!body) continue;
      body->SetPosition(targetWorldPosition);
      body->SetRotation(targetWorldRotation);
    }
    freeEndKnown = false;
  }
}

void Racket::PerformPositionUpdate() { PerformPositionUpdate(GetWorld().GetTime().DeltaTime()); }

void Racket::PerformPositionUpdate(float d) {
  if (!parentTransform.Get()) return;
  if (Rigidbody* sound = RigidbodyGhostSound.Get()) {
    sound->MovePosition(targetWorldPosition);
    sound->MoveRotation(targetWorldRotation);
  }
  Rigidbody* ghost = RigidbodyGhost.Get();
  // A hidden hitting body waits at rest (the controller system puts it at the racket when it
  // comes back): driven, or keeping the swing's speed, it would carry a speed back into play.
  if (!ghost || !ghost->Object().ActiveInHierarchy()) {
    if (ghost && ghost->Velocity() != Vec3(0.0f)) {
      ghost->SetVelocity(Vec3(0.0f));
      ghost->SetAngularVelocity(Vec3(0.0f));
    }
    followingPath = false;
    freeEndKnown = false;
    return;
  }
  if (followingPath && d > 0.0f) {
    // The hand's velocity, and the body kept on the hand's path. While nothing stands in its way
    // a deviation the size of tracking jitter is put right by moving the body: as a speed it
    // would strike the ball at random. A body that something held up or pushed (the ball it
    // strikes, a ball pinned against a post) is steered by velocity alone, as a hand would push:
    // moved, it would be pushed into what holds it.
    const Vec3 off = targetWorldPosition - (ghost->Position() + targetWorldVelocity * d);
    const float length = glm::length(off);
    const bool free = freeEndKnown && glm::length(ghost->Position() - freeEnd) < kFreeTolerance;
    const Vec3 shift = !free ? Vec3(0.0f) : length > kJitterShift ? off * (kJitterShift / length) : off;
    if (glm::length(shift) > 1e-5f) ghost->SetPosition(ghost->Position() + shift);
    // Catching up is no faster than twice the hand's speed again (at least 0.5 m/s): enough to
    // put back what the ball's push took within a step, while a head held up (a ball pinned
    // against a post) does not gather ten times the hand's speed and shoot the ball away.
    Vec3 catchUp = (off - shift) / d;
    const float most = std::max(kLeastCatchUp, kCatchUp * glm::length(targetWorldVelocity));
    if (glm::length(catchUp) > most) catchUp *= most / glm::length(catchUp);
    const Vec3 velocity = targetWorldVelocity + catchUp;
    ghost->SetVelocity(velocity);
    freeEnd = ghost->Position() + velocity * d;
    freeEndKnown = true;
  } else if (d > 0.0f) {
    // Reaches the target in exactly one step. A zero-length frame (SetAngle while game time
    // stands still) leaves the velocity as it was rather than making it infinite.
    ghost->SetVelocity((targetWorldPosition - ghost->Position()) / d);
  }
  followingPath = false;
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
