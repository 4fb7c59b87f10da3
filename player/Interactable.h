// A grabbable physical object. While held it follows the hand through the physics engine
// (kinematic, moved every physics step) with the pose it had relative to the hand's attach point
// when grabbed; when let go it gets its own body settings back and is thrown with the hand's
// motion, smoothed over the last frames (at most SmoothingFrameCount samples, none older than
// SmoothingDuration counting beyond the first old one).
//
// Phases: the target pose is updated in the frame phase and before rendering; the body is moved
// in the physics phase; a release takes effect in the late phase of the frame it happened in.
#pragma once

#include <array>
#include <string>

#include "engine/base/AnimationCurve.h"
#include "engine/base/Math.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Reflect.h"
#include "engine/xr/XRBaseInteractable.h"

namespace engine {
class TextLabel;
}

class Interactable : public engine::XRBaseInteractable {
  CROQUET_COMPONENT(Interactable, "Interactable")
 public:
  static constexpr int SmoothingFrameCount = 20;

  Interactable();

  bool RetainTransformParent = true;
  /// The point of the object that is held; absent means the body's own position.
  engine::ObjectRef AttachTransform;
  bool ThrowOnDetach = true;
  float VelocityScale = 1.5f;
  float AngularVelocityScale = 0.25f;
  /// Seconds of game time beyond which samples stop counting.
  float SmoothingDuration = 0.25f;
  /// Weight of a sample by freshness: 1 the newest, 0 SmoothingDuration old.
  engine::AnimationCurve SmoothingCurve;
  /// The body moved; when unset, the one on this object.
  engine::Ref<engine::Rigidbody> Rigidbody;
  /// Optional: a label that shows the grab's numbers while held (empty: none).
  engine::Ref<engine::TextLabel> DebugText;

  bool IsHoverableBy(engine::XRBaseInteractor& interactor) override;
  void OnSelectEnter(engine::XRBaseInteractor& interactor) override;
  void OnSelectExit(engine::XRBaseInteractor& interactor) override;
  void ProcessInteractable(engine::UpdatePhase phase) override;
  /// Runs the grab behaviour for `interactor` directly.
  void ForceSelect(engine::XRBaseInteractor& interactor) { OnSelectEnter(interactor); }

  // Read access for tests.
  engine::Vec3 DetachVelocity() const { return detachVelocity; }
  engine::Vec3 DetachAngularVelocity() const { return detachAngularVelocity; }
  engine::Vec3 TargetWorldPosition() const { return targetWorldPosition; }
  engine::Quat TargetWorldRotation() const { return targetWorldRotation; }

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;

 private:
  void UpdateTarget();
  void Detach();
  void ResetSmoothing();
  void UpdateSmoothing();
  engine::Vec3 GetSmoothedVelocityValue(const std::array<engine::Vec3, SmoothingFrameCount>& frames) const;
  void UpdateDebugLabel();

  float s_drag = 0.0f;
  float s_angularDrag = 0.0f;
  float s_maxAngularVelocity = 0.0f;
  engine::CollisionDetectionMode s_collisionDetectionMode = engine::CollisionDetectionMode::Discrete;
  bool s_isKinematic = false;
  bool s_useGravity = true;
  engine::ObjectRef s_parent;
  engine::Ref<engine::XRBaseInteractor> s_interactor;
  int s_layer = 0;
  engine::Vec3 initialPositionOffset{0.0f};
  engine::Quat initialRotationOffset{1.0f, 0.0f, 0.0f, 0.0f};
  engine::Vec3 targetWorldPosition{0.0f};
  engine::Quat targetWorldRotation{1.0f, 0.0f, 0.0f, 0.0f};
  bool detachInLatePhase = false;
  int smoothingCurrentFrame = 0;
  std::array<float, SmoothingFrameCount> smoothingFrameTimes{};
  std::array<engine::Vec3, SmoothingFrameCount> smoothingVelocityFrames{};
  std::array<engine::Vec3, SmoothingFrameCount> smoothingAngularVelocityFrames{};
  engine::Vec3 lastPosition{0.0f};
  engine::Quat lastRotation{1.0f, 0.0f, 0.0f, 0.0f};
  engine::Vec3 detachVelocity{0.0f};
  engine::Vec3 detachAngularVelocity{0.0f};
  std::string debugLine;  // reused while held
};
