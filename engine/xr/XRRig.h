// The player's rig: its own node is the play area's floor origin, moved by teleports and turns;
// below it the camera offset node (tracking space, raised or lowered by the tracking offset) holds
// the head camera and the tracked hands (XRController). Tracking moves only the nodes below the
// camera offset; locomotion moves only the rig node.
#pragma once

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {

class XRRig : public Component {
  CROQUET_COMPONENT(XRRig, "XRRig")
 public:
  /// Tracking space: the parent of the camera and the hands.
  ObjectRef CameraOffset;
  /// The head camera's node.
  ObjectRef CameraObject;

  SceneObject* CameraOffsetNode() const { return CameraOffset.Get(); }
  SceneObject* CameraNode() const { return CameraObject.Get(); }

  /// Metres of the camera above the rig origin, along the rig's up axis; 0 without a camera.
  float CameraHeight() const;
  /// Moves the rig (not turning it) so that the camera stands at `worldPosition`.
  bool MoveCameraTo(Vec3 worldPosition);
  /// Turns the rig about its up axis, through the camera, so that the camera's forward
  /// direction, seen along that axis, points along `forward`. False when either direction is
  /// (nearly) parallel to the up axis, or there is no camera.
  bool FaceCameraTowards(Vec3 forward);
  /// Turns the rig by `degrees` (positive: clockwise seen from above) about its up axis through
  /// the camera's position.
  bool TurnAroundCamera(float degrees);

  void Reflect(FieldVisitor& v) override;
};

}  // namespace engine
