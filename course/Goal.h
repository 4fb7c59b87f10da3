// A hoop of the course. While it is the active part it tracks every ball near it each physics
// step and decides whether a ball passed through it in the playing direction (the goal's local
// -z): across its plane from the approach side, moving towards the far side, through its passing
// box. A passage counts once until the ball leaves the tracking sphere.
#pragma once

#include <vector>

#include "course/PathPart.h"
#include "engine/base/Math.h"

namespace engine {
class BoxCollider;
class Collider;
class SceneObject;
}  // namespace engine

namespace Level {

class Goal : public PathPart {
  CROQUET_COMPONENT(Goal, "Goal")
 public:
  /// One tracked ball: its offsets from the goal in the goal's frame.
  struct BallInfo {
    engine::Vec3 DeltaOffset{0.0f};
    engine::Vec3 LastDeltaOffset{0.0f};
    /// The last offset seen on the approach side (z < 0); at creation the first offset.
    engine::Vec3 StartDeltaOffset{0.0f};
    bool IsPassed = false;

    BallInfo(engine::SceneObject& ball, engine::SceneObject& goal);
    void UpdateDeltaOffset();
    engine::Vec3 Position() const { return FromOffset(DeltaOffset); }
    engine::Vec3 LastPosition() const { return FromOffset(LastDeltaOffset); }
    engine::Vec3 StartPosition() const { return FromOffset(StartDeltaOffset); }
    engine::SceneObject* Ball() const { return transform.Get(); }

   private:
    engine::Vec3 Offset() const;
    engine::Vec3 FromOffset(engine::Vec3 offset) const;
    engine::ObjectRef transform;
    engine::ObjectRef goalTransform;
  };

  /// Radius in metres of the sphere around the goal in which balls are tracked.
  float CheckRadius = 2.0f;
  /// The opening of the hoop; a passage must go through it.
  engine::Ref<engine::BoxCollider> PassingCollider;
  /// Track balls even while not active, and log each tracked ball every step.
  bool ActiveForTesting = false;
  /// Ground marker of the playing direction; may be absent.
  engine::ObjectRef DirectionPlane;

  size_t TrackedBallCount() const { return balls.size(); }
  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnPhysicsStep() override;

 private:
  void checkBalls();
  void handleBalls();
  bool isBallPassingGoal(const BallInfo& record) const;

  std::vector<BallInfo> balls;  // keyed by the ball's object, in the order they entered
  std::vector<BallInfo> scratchBalls;
  std::vector<engine::Collider*> overlaps;
};

}  // namespace Level
