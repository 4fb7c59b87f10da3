// The racket (mallet). The visible racket is a child of the hand and follows it without delay;
// two rigid bodies, the ghosts, are lifted out of its hierarchy and driven through the physics
// world every step towards the same target pose: the hitting body by velocity (so it strikes with
// the hand's momentum), the sound body by the engine's move operation.
//
// Each step's target is where the hand's path (its tracked samples with their times, PosePath)
// puts the racket at the step's own time, from the frame's fresh sample on: the hitting body
// moves as the hand moved over the real time it took, at any frame rate, and reaches the ball in
// the frame the drawn racket does. The path is kept in tracking space (the hand's parent): when
// the rig moves (a teleport, a turn) the bodies are carried along with it instead of sweeping
// across the course.
#pragma once

#include <cstdint>

#include "core/Messaging/Messenger.h"
#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/xr/PosePath.h"
#include "player/ICollisionEventTarget.h"

namespace engine {
class Rigidbody;
class SceneObject;
}  // namespace engine
namespace Sounds {
class SoundPool;
}

class Racket : public engine::Component, public ICollisionEventTarget {
  CROQUET_COMPONENT(Racket, "Racket")
 public:
  enum class EAttachDirection : int32_t { Left = 0, Right = 1 };

  /// Grip points of the racket when held in the left and in the right hand.
  engine::ObjectRef AttachTransformLeft;
  engine::ObjectRef AttachTransformRight;
  /// The hitting body and the sound body. Each one left empty is, at creation, the first body on
  /// a direct child of the racket (inactive ones too) that the other field does not hold.
  engine::Ref<engine::Rigidbody> RigidbodyGhost;
  engine::Ref<engine::Rigidbody> RigidbodyGhostSound;
  /// The racket's voice; when left empty, the pool on the sound body's object.
  engine::Ref<Sounds::SoundPool> SoundPool;

  /// The hand node the racket follows; none until attached.
  engine::SceneObject* ParentTransform() const { return parentTransform.Get(); }
  EAttachDirection AttachDirection() const { return attachDirection; }

  /// Attaches the racket to a hand: its grip point for that hand comes to lie in the hand. A
  /// racket put away comes back into play with both its bodies.
  void SetParentTransform(engine::SceneObject& parent, EAttachDirection direction);
  /// Takes the racket's bodies out of play, at rest, and lets go of the hand, so that the racket
  /// can wait inactive for the next grip instead of being destroyed.
  void PutAway();
  /// Extra turn in degrees about the racket's own vertical axis (mirrored in the right hand).
  void SetAngle(float angle);
  /// Recomputes the target pose from the hand as it is now; every frame before rendering.
  void UpdateTarget();
  /// Drives the ghost bodies towards the target; every physics step, after the target has been
  /// set from the hand's path at the step's time.
  void PerformPositionUpdate();

  engine::Vec3 TargetWorldPosition() const { return targetWorldPosition; }
  engine::Quat TargetWorldRotation() const { return targetWorldRotation; }
  /// m/s: the hand's velocity the hitting body was given in the last step.
  engine::Vec3 TargetWorldVelocity() const { return targetWorldVelocity; }

  void OnCollisionBegin(const engine::Collision& collision) override;
  void OnCollisionEnd(const engine::Collision&) override {}
  void OnTriggerEnter(engine::Collider&) override {}
  void OnTriggerExit(engine::Collider&) override {}
  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnPhysicsStep() override;
  void OnBeforeRender() override;
  void OnDestroy() override;

 private:
  void PerformPositionUpdate(float stepSeconds);
  /// Once a frame, in its first step: adds the hand's fresh sample to the path.
  void SampleHand();
  /// Sets the target from the path at the step's time; carries the bodies along a rig move.
  void FollowHand();
  void ResetPath();

  engine::ObjectRef parentTransform;
  EAttachDirection attachDirection = EAttachDirection::Left;
  bool putAway = false;
  engine::Vec3 initialPositionOffset{0.0f};
  engine::Quat initialRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
  engine::Vec3 targetWorldPosition{0.0f};
  engine::Quat targetWorldRotation{1.0f, 0.0f, 0.0f, 0.0f};
  engine::Vec3 targetWorldVelocity{0.0f};  // m/s, the hand's, at the step's time
  bool followingPath = false;              // the target came from the hand's path this step
  float RigidbodyRotationAngleOffset = 0.0f;
  Messaging::Messenger messenger{this};
  // The hand's recent targets in the hand's parent space (positions of the racket's origin,
  // rotations without the SetAngle turn), on the game clock.
  engine::PosePath handPath;
  uint64_t sampledFrame = 0;
  double sampledPoseTime = -1.0;
  // The hand's parent's world transform at the last step: a change is a move of the rig.
  engine::Mat4 spaceAtLastStep{1.0f};
  bool spaceKnown = false;
  bool carryToHand = false;  // the path started afresh: the bodies jump to the hand
  // Where the hitting body's velocity was to take it in the last step: ending elsewhere, it met
  // something.
  engine::Vec3 freeEnd{0.0f};
  bool freeEndKnown = false;
};

CROQUET_ENUM(Racket::EAttachDirection, "Left", "Right");
