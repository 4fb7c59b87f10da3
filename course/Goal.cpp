/*
 * Detects a ball rolling through the hoop by comparing its offset from the goal on consecutive
 * physics steps. Each step first refreshes the set of tracked balls with a sphere query, then
 * moves every record on by one sample and tests the stretch just travelled against the passing
 * box. Offsets run from ball to goal in the goal's frame, so a ball on the local +z side has a
 * negative z, which grows as it rolls through.
 */
#include "course/Goal.h"

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

namespace Level {

Goal::BallInfo::BallInfo(SceneObject& ball, SceneObject& goal) : transform(ball.Ref()), goalTransform(goal.Ref()) {
  DeltaOffset = LastDeltaOffset = StartDeltaOffset = Offset();
}

Vec3 Goal::BallInfo::Offset() const {
  SceneObject* ball = transform.Get();
  SceneObject* goal = goalTransform.Get();
  // With either object gone the last offset is kept, so the ball appears not to have moved.
  if (!ball || !goal) return DeltaOffset;
  // A direction through the goal's world-to-local transform (rotation and scale, no translation).
  return goal->InverseTransformVector(goal->Position() - ball->Position());
}

// Inverts Offset() with the goal's present pose, so the last position is also relative to where
// the goal is now.
Vec3 Goal::BallInfo::FromOffset(Vec3 offset) const {
  SceneObject* goal = goalTransform.Get();
  if (!goal) return Vec3(0.0f);
  return goal->Position() - goal->TransformVector(offset);
}

void Goal::BallInfo::UpdateDeltaOffset() {
  // The old value must be saved first; the pair spans one step's movement.
  LastDeltaOffset = DeltaOffset;
  DeltaOffset = Offset();
}

void Goal::Reflect(FieldVisitor& v) {
  PathPart::Reflect(v);
  Field(v, "CheckRadius", CheckRadius);
  Field(v, "PassingCollider", PassingCollider);
  Field(v, "ActiveForTesting", ActiveForTesting);
  Field(v, "DirectionPlane", DirectionPlane);
}

void Goal::OnCreate() {
  balls.clear();
  balls.reserve(4);
  scratchBalls.reserve(4);
  overlaps.reserve(16);
}

void Goal::OnStart() {
  SceneObject* plane = DirectionPlane.Get();
  PhysicsWorld* physics = GetWorld().Get<PhysicsWorld>();
  if (!plane || !physics) return;
  int target = GetWorld().GetLayers().NameToLayer("PortableTarget");
  if (target < 0) return;
  RaycastHit hit;
  LayerMask mask{1u << target};
  // Lays the marker 3 cm above the ground found within 5 m below it; without a hit it stays where
  // it was authored.
  if (physics->Raycast(plane->Position(), Vec3(0.0f, -1.0f, 0.0f), hit, 5.0f, mask))
    plane->SetPosition(hit.Point + Vec3(0.0f, 0.03f, 0.0f));
}

void Goal::OnPhysicsStep() {
  if (ActivePart() || ActiveForTesting) {
    checkBalls();
    handleBalls();
  }
  if (SceneObject* plane = DirectionPlane.Get()) plane->SetActive(ActivePart());
}

void Goal::checkBalls() {
  PhysicsWorld* physics = GetWorld().Get<PhysicsWorld>();
  if (!physics) return;
  int ballLayer = GetWorld().GetLayers().NameToLayer("Ball");
  if (ballLayer < 0) return;
  physics->OverlapSphere(Object().Position(), CheckRadius, overlaps, LayerMask{1u << ballLayer}, TriggerQuery::Ignore);
  // Keep the records of balls still inside (unchanged), add fresh ones for newcomers; a ball
  // that left loses its record and gets a new one when it comes back.
  scratchBalls.clear();
  for (Collider* c : overlaps) {
    SceneObject* ballObject = &c->Object();
    bool seen = false;
    for (const BallInfo& s : scratchBalls) seen |= s.Ball() == ballObject;
    // A ball with several colliders turns up once per collider but must get a single record.
    if (seen) continue;
    auto it = std::find_if(balls.begin(), balls.end(), [&](const BallInfo& b) { return b.Ball() == ballObject; });
    if (it != balls.end()) scratchBalls.push_back(*it);
    else scratchBalls.emplace_back(*ballObject, Object());
  }
  balls.swap(scratchBalls);
}

void Goal::handleBalls() {
  for (BallInfo& record : balls) {
    record.UpdateDeltaOffset();
    if (ActiveForTesting)
      Log::Info("balls: " + std::to_string(balls.size()) + ", new: " + FormatFloat(record.DeltaOffset.z) +
                ", old: " + FormatFloat(record.LastDeltaOffset.z));
    // On the approach side only the start offset is refreshed. With z going from -0.2 to 0.1, the
    // first step stores a start of -0.2 and the second goes on to the box test. A ball first seen
    // at z = 0.4 has a positive start and cannot count until it has been on the approach side.
    if (record.DeltaOffset.z < 0.0f) {
      record.StartDeltaOffset = record.DeltaOffset;
      continue;
    }
    bool movingThrough = record.DeltaOffset.z > record.LastDeltaOffset.z || record.IsPassed;
    if (!(movingThrough && record.StartDeltaOffset.z < 0.0f)) continue;
    if (record.IsPassed) continue;
    if (isBallPassingGoal(record)) {
      // Handlers run inside this call and may deactivate the goal, so a second ball passing in the
      // same step raises no further event.
      if (ActivePart()) RaisePassedEvent();
      Log::Info("Goal passed");
      record.IsPassed = true;
    }
  }
}

bool Goal::isBallPassingGoal(const BallInfo& record) const {
  BoxCollider* box = PassingCollider.Get();
  if (!box) return false;
  Vec3 from = record.Position();
  Vec3 delta = from - record.LastPosition();
  float length = glm::length(delta);
  if (length <= 0.0f) return false;  // a ball that did not move cannot pass
  // Casts from the present position back to the previous one, limited to that distance, so only
  // the path of the ball's centre during this step counts.
  Ray ray{from, -delta / length};
  RaycastHit hit;
  if (!box->Raycast(ray, hit, length)) return false;
  Collider* c = hit.Collider ? hit.Collider : box;
  SceneObject* owner = &c->Object();
  Rigidbody* body = c->AttachedRigidbody();
  // The collider must sit on the goal's own object or belong to a rigidbody on it.
  return owner == &Object() || (body && &body->Object() == &Object());
}

}  // namespace Level
