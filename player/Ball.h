// The ball: decides when a stroke begins (the racket touches a ball that accepts hits), how long
// the racket may push it (the contact window), when the stroke is over (the ball rests) and
// whether a goal was passed cleanly (a perfect shot). It freezes while a level is paused.
//
// Stroke states, as (AllowCollision, TimerStarted): Ready (true, false) -> a racket contact ->
// Window (true, true) -> TimeToHit seconds of game time -> Rolling (false, false) -> at rest ->
// Ready.
#pragma once

#include <vector>

#include "core/Messaging/Messenger.h"
#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {
class Rigidbody;
class SceneObject;
}  // namespace engine
namespace Messaging::Messages {
class LevelTransitionMessage;
class GoalPassedMessage;
}  // namespace Messaging::Messages

namespace Level {

class Ball : public engine::Component {
  CROQUET_COMPONENT(Ball, "Ball")
 public:
  /// Seconds the racket may push the ball after the first contact of a stroke.
  float TimeToHit = 0.25f;
  /// Metres per second below which the ball counts as resting.
  float MinVelocity = 0.001f;
  /// The body whose velocity is watched and frozen; when left empty, the one on this object.
  engine::Ref<engine::Rigidbody> Rigidbody;
  /// A racket contact now starts a stroke.
  bool AllowCollision = true;
  /// The contact window of a stroke is running.
  bool TimerStarted = false;

  /// Holds strokes off (true) or lets them resume.
  void ForcePreventCollision(bool preventCollision);
  void OnGoalPassedMessage(Messaging::Messages::GoalPassedMessage& message);
  void OnLevelTransitionMessage(Messaging::Messages::LevelTransitionMessage& message);
  void OnCollisionBegin(const engine::Collision& collision) override;

  bool WatchingForPerfectShot() const { return watchForCollision; }
  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnPhysicsStep() override;
  void OnDestroy() override;

 private:
  void Collide();
  engine::Routine ResetCollision();

  bool preventCollision = false;
  Messaging::Messenger messenger{this};
  engine::Vec3 lastVelocity{0.0f};
  engine::Vec3 lastAngularVelocity{0.0f};
  bool watchForCollision = false;
  engine::Vec3 positionOnWatchStart{0.0f};
  bool collisionHappened = false;
};

/// On which face of an object a short ray from one node towards another strikes it.
class HitDirection {
 public:
  enum class Direction : int32_t { None = 0, Top = 1, Bottom = 2, Forward = 3, Back = 4, Left = 5, Right = 6 };

  explicit HitDirection(std::vector<Direction> directions) : Directions(std::move(directions)) {}
  static HitDirection Detect(const engine::SceneObject& source, const engine::SceneObject& destination);

  const std::vector<Direction> Directions;
  bool Top() const { return Has(Direction::Top); }
  bool Bottom() const { return Has(Direction::Bottom); }
  bool Forward() const { return Has(Direction::Forward); }
  bool Back() const { return Has(Direction::Back); }
  bool Left() const { return Has(Direction::Left); }
  bool Right() const { return Has(Direction::Right); }

 private:
  bool Has(Direction d) const;
};

}  // namespace Level
