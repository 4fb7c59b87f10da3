// Keeps an object (a sign, a label, the in-game display) turned toward a target, by default the
// player's head camera, and optionally holds it Distance metres in front of the target. It moves
// with the target every physics step, at once or smoothed; the smoothing is off from the start
// and for 2 s after every panel change of the menu and every teleport end, so that the object
// jumps to its new place instead of drifting there.
#pragma once

#include "core/Messaging/Messenger.h"
#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace Messaging::Messages {
class TeleportMessage;
}

class Facing : public engine::Component {
  CROQUET_COMPONENT(Facing, "Facing")
 public:
  Facing();
  ~Facing() override;

  /// Take the main camera as the target when starting.
  bool FaceMainCamera = false;
  /// None: the component does nothing.
  engine::ObjectRef TargetTransform;
  /// Rotation smoothing rate per second; 0 or less snaps.
  float InterpolationSpeed = 0.0f;
  /// Keep the x, y or z component of the starting rotation (as a quaternion).
  bool FreezeX = false;
  bool FreezeY = false;
  bool FreezeZ = false;
  bool FollowTarget = false;
  /// Position smoothing rate per second; 0 or less snaps.
  float FollowInterpolationSpeed = 0.0f;
  /// Metres in front of the target.
  float Distance = 4.0f;
  /// Authored; nothing reads it.
  bool ResetAfterTeleport = false;

  /// The rotation the object should have now: its forward axis from the target to itself.
  engine::Quat rotation() const;
  /// The position it should have now: Distance along the target's forward direction.
  engine::Vec3 position() const;
  bool IsInterpolating() const { return interpolate; }

  void OnTeleportMessage(Messaging::Messages::TeleportMessage& message);
  void OnPanelChange();
  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnStart() override;
  void OnPhysicsStep() override;
  void OnDestroy() override;

 private:
  engine::Routine ReEnableInterpolation();

  float initX = 0.0f;
  float initY = 0.0f;
  float initZ = 0.0f;
  bool interpolate = false;
  int panelChangeToken = 0;
  Messaging::Messenger messenger{this};
};
