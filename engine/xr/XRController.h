// A tracked node: moves its scene object to the pose of the device at its XR node every frame,
// before any component runs (XRInput::OnFrameBegin), and gives access to that device's input and
// haptics. The object's parent is tracking space: the rig's camera offset node. Several objects
// may follow one node (the hand model, its teleport ray and its menu ray).
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/xr/XRInput.h"

namespace engine {

class XRController : public Component {
  CROQUET_COMPONENT(XRController, "XRController")
 public:
  XRNode Node = XRNode::RightHand;
  bool TrackPosition = true;
  bool TrackRotation = true;

  /// The device at Node (an invalid handle in a world without XR input).
  InputDevice Device() const;
  /// Amplitude 0..1, seconds; false when the device cannot play it.
  bool SendHapticImpulse(float amplitude, float seconds) const;
  /// Sets the object's local pose from a device state (a device without a pose leaves it).
  void ApplyPose(const XRDeviceState& state);
  /// Seconds on the world's real-time clock that the object's pose was tracked for (the frame
  /// it came in: the headset's predicted display time under OpenXR); a sample lost by the
  /// device leaves the pose and its time as they were. Negative before the first pose.
  double PoseTime() const { return poseTime; }

  void Reflect(FieldVisitor& v) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  double poseTime = -1.0;
};

}  // namespace engine
