// A ray from a tracked hand, in one of two roles:
//
//   UI        a menu ray: a PointerSource registered with the world's PointerRegistry while the
//             object is shown. The menu toolkit casts it against the canvases and writes the hit
//             back; the controller's trigger presses.
//   Teleport  a teleport ray, straight or arced, cast against the physics world every frame. A hit
//             on a collider with a TeleportationArea (on it or above it) is a landing point: the
//             reticle stands there. The teleport is confirmed when the controller's thumbstick,
//             having been pushed while the ray was shown, comes back below ConfirmThreshold while
//             the ray hits an area — also when the game hides the ray in that same frame.
//
// The line is drawn with copies of the LineSegment object (a unit-length box along +z), one per
// piece of the ray, made when the interactor is created; pieces the ray does not need are shrunk
// to nothing.
#pragma once

#include <array>
#include <vector>

#include "engine/base/Math.h"
#include "engine/physics/RaycastHit.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/PointerSource.h"

namespace engine {

class TeleportationArea;
class XRController;

class XRRayInteractor : public Component, public PointerSource {
  CROQUET_COMPONENT(XRRayInteractor, "XRRayInteractor")
 public:
  enum class eMode : int32_t { UI = 0, Teleport = 1 };
  enum class eLineType : int32_t { StraightLine = 0, ProjectileCurve = 1 };
  static constexpr int kMaxSamples = 48;

  /// Whose pose, trigger and stick it uses; when unset, the controller on the same object.
  Ref<XRController> Controller;
  eMode Mode = eMode::UI;
  eLineType LineType = eLineType::StraightLine;
  /// Metres a straight ray reaches.
  float MaxRaycastDistance = 30.0f;
  /// Arc: launch speed in m/s along the object's forward axis, downward acceleration in m/s²,
  /// and the number of points sampled SampleSeconds apart.
  float Velocity = 8.0f;
  float Acceleration = 9.81f;
  int32_t SampleCount = 30;
  float SampleSeconds = 0.04f;
  /// Layers a teleport ray hits (triggers are never hit).
  LayerMask RaycastMask{~(1u << 2)};
  /// Shown at the hit point while the ray has a valid target (a teleport area, a menu hit).
  ObjectRef Reticle;
  /// A child drawn as one piece of the line; hidden itself, copied per piece.
  ObjectRef LineSegment;
  /// Metres: thickness of the drawn line.
  float LineWidth = 0.008f;
  /// Teleport: thumbstick deflection (0..1) below which the aim counts as released.
  float ConfirmThreshold = 0.2f;
  /// UI: trigger value (0..1) from which the ray presses.
  float PressThreshold = 0.5f;

  /// Teleport: whether the ray hits a teleport area now, and where.
  bool HasValidTarget() const;
  Vec3 TargetPoint() const { return hit.Point; }
  /// Teleport: the last cast's hit, valid target or not.
  bool HasHit() const { return hasHit; }
  const RaycastHit& LastHit() const { return hit; }
  /// Teleport: casts the ray now (it is cast in every frame update anyway).
  void CastTeleportRay();
  /// The sampled points of the last cast (world space), up to the hit.
  int SampledPointCount() const { return pointCount; }
  Vec3 SampledPoint(int i) const { return points[static_cast<size_t>(i)]; }

  // PointerSource
  bool PointerActive() const override;
  Vec3 PointerOrigin() const override;
  Vec3 PointerDirection() const override;
  bool PointerPressed() const override;
  float PointerMaxDistance() const override { return MaxRaycastDistance; }

  void Reflect(FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;
  void OnBeforeRender() override;

 private:
  bool ReadStick(float& deflection) const;
  void Confirm();
  void SamplePath();
  void DrawLine();
  void ShowReticle(bool show, Vec3 point);

  std::array<Vec3, kMaxSamples> points{};
  int pointCount = 0;
  RaycastHit hit;
  bool hasHit = false;
  Ref<TeleportationArea> validArea;
  bool aiming = false;
  std::vector<ObjectRef> segments;
};

}  // namespace engine

CROQUET_ENUM(engine::XRRayInteractor::eMode, "UI", "Teleport");
CROQUET_ENUM(engine::XRRayInteractor::eLineType, "StraightLine", "ProjectileCurve");
