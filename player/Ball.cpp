/*
 * Runs a ball's hit cycle from collisions, physics steps and messages. A racket contact opens a
 * timed window; when it closes, further hits are barred until a physics step finds the ball slow
 * enough, which announces the end of the hit. Separately, passing a goal arms a watch that later
 * steps resolve into a perfect shot if no goal was touched. The last velocities are kept so that a
 * pause can freeze the ball and a resume can set it moving again. HitDirection independently works
 * out which face of an object a ray strikes.
 */
#include "player/Ball.h"

#include <algorithm>

#include "audio/SoundManager.h"
#include "core/GameManager.h"
#include "core/Messaging/Messages.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;
using namespace Messaging::Messages;

namespace Level {

void Ball::Reflect(FieldVisitor& v) {
  Field(v, "TimeToHit", TimeToHit);
  Field(v, "MinVelocity", MinVelocity);
  Field(v, "Rigidbody", Rigidbody);
}

void Ball::OnCreate() {
  // A ball authored without its body uses the one on its own object.
  if (!Rigidbody) Rigidbody = Object().GetComponent<engine::Rigidbody>();
}

void Ball::OnStart() {
  messenger.Subscribe<LevelTransitionMessage>(this, &Ball::OnLevelTransitionMessage);
  messenger.Subscribe<GoalPassedMessage>(this, &Ball::OnGoalPassedMessage);
}

void Ball::OnDestroy() { messenger.Dispose(); }

namespace {
// The other party: its collider's object or the object of the body it belongs to.
bool OtherHasTag(const Collision& c, std::string_view tag) {
  if (c.Object && c.Object->CompareTag(tag)) return true;
  if (c.Collider && c.Collider->Object().CompareTag(tag)) return true;
  return c.Rigidbody && c.Rigidbody->Object().CompareTag(tag);
}
}  // namespace

// Racket contacts count only while hits are allowed; goal contacts are recorded at any time, as
// they decide the perfect shot later.
void Ball::OnCollisionBegin(const Collision& collision) {
  if (OtherHasTag(collision, "Racket") && AllowCollision) Collide();
  if (OtherHasTag(collision, "Goal")) collisionHappened = true;
}

void Ball::Collide() {
  // One hit can bring several contacts; the flag keeps them from starting a second window.
  // ResetCollision clears it.
  if (TimerStarted) return;
  TimerStarted = true;
  RacketTransparentMessage m;
  m.Transparent = true;
  messenger.SendMessage(m);
  StartRoutine(ResetCollision());
}

// Announces the hit, then waits out the window. AllowCollision stays true meanwhile, so
// OnPhysicsStep cannot declare the hit finished early.
Routine Ball::ResetCollision() {
  BallHitMessage hit;
  hit.Ball = this;
  messenger.SendMessage(hit);
  // Forgets goal contacts from before this hit, so they cannot spoil its perfect shot.
  collisionHappened = false;
  // A far-off point, not the ball's place: an upright ball gets (0, 100, 0). For a ball near the
  // origin the distance is then about 100, outside the range OnPhysicsStep accepts, until a goal
  // pass stores a real position.
  positionOnWatchStart = Object().Up() * 100.0f;
  // Racket contacts during the window change nothing; the hitting body keeps pushing.
  co_await WaitForSeconds(TimeToHit);
  if (GameManager* gm = GameManager::Instance(GetWorld())) gm->SetRacketGhostActive(false);
  // Both flags must be false before OnPhysicsStep can make the ball hittable again.
  AllowCollision = false;
  TimerStarted = false;
}

void Ball::OnPhysicsStep() {
  engine::Rigidbody* body = Rigidbody.Get();
  // A missing body counts as standing still.
  float speed = body ? glm::length(body->Velocity()) : 0.0f;

  // Fires once per cycle, because it sets AllowCollision itself. It also fires, HitFinishedMessage
  // included, on the first slow step after ForcePreventCollision is lifted.
  if (!AllowCollision && !TimerStarted && speed < MinVelocity && !preventCollision) {
    AllowCollision = true;
    if (GameManager* gm = GameManager::Instance(GetWorld())) gm->SetRacketGhostActive(true);
    RacketTransparentMessage transparent;
    transparent.Transparent = false;
    messenger.SendMessage(transparent);
    HitFinishedMessage finished;
    messenger.SendMessage(finished);
  }

  if (watchForCollision) {
    float distance = glm::length(Object().Position() - positionOnWatchStart);
    // Waits until the ball is clear of the goal or nearly at rest: 0.05 units from the pass keeps
    // waiting at speed, 0.15 decides. From 10 units on, only low speed decides.
    if (speed < MinVelocity || (distance > 0.1f && distance < 10.0f)) {
      watchForCollision = false;
      if (!collisionHappened) {
        if (Sounds::SoundManager* sounds = Sounds::SoundManager::Instance(GetWorld())) sounds->PlayPerfectShotSound();
        PerfectShotMessage perfect;
        messenger.SendMessage(perfect);
      }
      // Cleared after judging, so the next goal passed in the same shot is judged on its own
      // contacts.
      collisionHappened = false;
    }
  }

  // Skipped while asleep, so the velocities saved at a pause survive until the resume.
  if (body && !body->IsSleeping()) {
    lastVelocity = body->Velocity();
    lastAngularVelocity = body->AngularVelocity();
  }
}

// A further pass while the watch is still armed restarts the distance from the new position.
void Ball::OnGoalPassedMessage(GoalPassedMessage&) {
  watchForCollision = true;
  positionOnWatchStart = Object().Position();
}

void Ball::OnLevelTransitionMessage(LevelTransitionMessage& message) {
  engine::Rigidbody* body = Rigidbody.Get();
  if (!body) return;
  if (message.Transition == ::Level::LevelTransition::Pause) {
    // The velocity it has now: the one kept by the last step was read before that step moved the
    // ball, and resuming with it would play the step's slowing down again (about a centimetre
    // further at every pause of a rolling ball).
    if (!body->IsSleeping()) {
      lastVelocity = body->Velocity();
      lastAngularVelocity = body->AngularVelocity();
    }
    body->Sleep();
  } else if (message.Transition == ::Level::LevelTransition::Resume) {
    body->WakeUp();
    body->SetVelocity(lastVelocity);
    body->SetAngularVelocity(lastAngularVelocity);
  }
}

// Preventing takes effect at once; lifting only drops the flag and leaves it to the next slow
// physics step to allow hits and show the racket as solid.
void Ball::ForcePreventCollision(bool p) {
  if (p) {
    AllowCollision = false;
    if (GameManager* gm = GameManager::Instance(GetWorld())) gm->SetRacketGhostActive(false);
    RacketTransparentMessage m;
    m.Transparent = true;
    messenger.SendMessage(m);
  }
  preventCollision = p;
}

// ---- hit direction ----

bool HitDirection::Has(Direction d) const { return std::find(Directions.begin(), Directions.end(), d) != Directions.end(); }

// Casts a ray from source towards destination and names the struck face by comparing its normal
// with the struck object's axes. The result is empty without a physics world, when both positions
// coincide (no direction to normalise), or when nothing is hit.
HitDirection HitDirection::Detect(const SceneObject& source, const SceneObject& destination) {
  std::vector<Direction> found;
  PhysicsWorld* physics = source.GetWorld().Get<PhysicsWorld>();
  Vec3 delta = destination.Position() - source.Position();
  if (!physics || glm::length(delta) <= 0.0f) return HitDirection(found);
  RaycastHit hit;
  if (!physics->Raycast(source.Position(), glm::normalize(delta), hit, 1.0f) || !hit.Collider) return HitDirection(found);
  const SceneObject& o = hit.Collider->Object();
  Vec3 n = hit.Normal;
  auto same = [&](Vec3 v) {
    Vec3 d = n - v;
    // Compares squared length, so the vectors may differ by less than 0.00001. A normal tilted by
    // 0.001 gives about 0.000001, far above the limit, and matches no face.
    return glm::dot(d, d) < 1e-10f;
  };
  // The axes belong to the object hit, so the answer turns with it and does not depend on world
  // directions.
  Vec3 up = o.Up(), forward = o.Forward(), right = o.Right();
  if (same(up)) found.push_back(Direction::Back);
  if (same(-up)) found.push_back(Direction::Forward);
  if (same(forward)) found.push_back(Direction::Top);
  if (same(-forward)) found.push_back(Direction::Bottom);
  if (same(right)) found.push_back(Direction::Left);
  if (same(-right)) found.push_back(Direction::Right);
  return HitDirection(found);
}

}  // namespace Level
