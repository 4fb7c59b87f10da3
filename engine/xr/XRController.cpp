/*
 * Ties a scene object to the device at its node through the world's XRInput, which is looked up on
 * each use rather than kept. Enabling adds the controller to the tracked nodes and applies the
 * current pose; disabling removes it. In a world without XRInput, haptics report false and
 * enabling does nothing.
 */
#include "engine/xr/XRController.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace engine {

void XRController::Reflect(FieldVisitor& v) {
  Field(v, "Node", Node);
  Field(v, "TrackPosition", TrackPosition);
  Field(v, "TrackRotation", TrackRotation);
}

InputDevice XRController::Device() const {
  XRInput* input = GetWorld().Get<XRInput>();
  return input ? input->GetDeviceAtXRNode(Node) : InputDevice();
}

bool XRController::SendHapticImpulse(float amplitude, float seconds) const {
  XRInput* input = GetWorld().Get<XRInput>();
  return input && input->SendHapticImpulse(Node, amplitude, seconds);
}

void XRController::ApplyPose(const XRDeviceState& s) {
  if (!s.Offers(XRFeature::Pose)) return;
  // The time is recorded even when both Track flags are off and the object does not move.
  poseTime = GetWorld().GetTime().RealtimeSinceStartup();
  SceneObject& o = Object();
  if (TrackPosition && TrackRotation) o.SetLocalPose(s.Position, s.Rotation);
  else if (TrackPosition) o.SetLocalPosition(s.Position);
  else if (TrackRotation) o.SetLocalRotation(s.Rotation);
}

void XRController::OnEnable() {
  if (XRInput* input = GetWorld().Get<XRInput>()) {
    input->AddTrackedNode(*this);
    // Shown in the middle of a frame: stand at this frame's pose at once, not at the next one.
    ApplyPose(input->State(Node));
  }
}

void XRController::OnDisable() {
  if (XRInput* input = GetWorld().Get<XRInput>()) input->RemoveTrackedNode(*this);
}

}  // namespace engine
