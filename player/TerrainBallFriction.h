// Sits on ground surfaces and changes how a ball behaves on gentle slopes. Within a band of
// slope angles the ball gets only a speed-scaled part of gravity (none at rest, so it does not
// creep downhill) and, once slower than 0.05 m/s, drag that grows every step until it stops.
// Everything it adds to the ball's drag it takes back when the ball speeds up, leaves the band or
// leaves the surface. Driven by the contact events of its own colliders, after each physics step.
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {
class Rigidbody;
}

class TerrainBallFriction : public engine::Component {
  CROQUET_COMPONENT(TerrainBallFriction, "TerrainBallFriction")
 public:
  void OnCollisionBegin(const engine::Collision& collision) override;
  void OnCollisionStay(const engine::Collision& collision) override;
  void OnCollisionEnd(const engine::Collision& collision) override;
  void Reflect(engine::FieldVisitor& v) override;

  /// Degrees, measured at the last contact step.
  float GroundSlopeAngle() const { return groundSlopeAngle; }
  /// Drag (1/s) and angular drag added to the ball and not yet taken back.
  float DragDifference() const { return dragDifference; }
  float AngularDragDifference() const { return angularDragDifference; }

 private:
  void AddDrag(engine::Rigidbody& ball, float drag, float angularDrag);
  /// Gives what was added back to the ball that got it.
  void TakeBackDrag();

  /// Slope band in degrees, bounds included, in which the ball gets speed-scaled gravity.
  float LowerBounds = 0.001f;
  float UpperBounds = 7.0f;
  float groundSlopeAngle = 0.0f;
  float dragDifference = 0.0f;
  float angularDragDifference = 0.0f;
  // The ball holding the additions, its own values before the first one and as this surface
  // last left them: when nobody else changed them since, taking back restores them bit for bit
  // (subtracting a sum of float additions would leave rounding behind).
  engine::Ref<engine::Rigidbody> holder;
  float dragBefore = 0.0f;
  float angularDragBefore = 0.0f;
  float dragAfter = 0.0f;
  float angularDragAfter = 0.0f;
};
