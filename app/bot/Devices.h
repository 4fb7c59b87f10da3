// The bot's head and hands: the device states it reports each frame, set and read as poses in
// world space (converted through the rig's camera offset, as the tracking space is).
#pragma once

#include "engine/base/Math.h"
#include "engine/scene/Handles.h"
#include "engine/xr/XRBackend.h"

namespace bot {

/// A tracked pose in world space.
struct Pose {
  engine::Vec3 position{0.0f};
  engine::Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

class Devices {
 public:
  Devices();

  /// The frame's time (seconds since start-up) and its length.
  void BeginFrame(double now);
  double Now() const { return now; }
  float FrameSeconds() const { return dt; }

  /// Where tracking space sits in the world: the rig's camera offset.
  void SetTrackingSpace(engine::ObjectRef cameraOffset) { offset = cameraOffset; }
  const engine::SceneObject* TrackingSpace() const { return offset.Get(); }

  engine::XRDeviceState& Device(engine::XRNode node) { return state.Device(node); }
  const engine::XRDeviceState& Device(engine::XRNode node) const { return state.Device(node); }
  const engine::XRFrameInput& State() const { return state; }

  Pose WorldPose(engine::XRNode node) const;
  void SetWorldPose(engine::XRNode node, const Pose& pose);
  /// Moves a device towards `target` at most `metresPerSecond` (and 540 degrees a second) this
  /// frame; true once it is there.
  bool MoveTowards(engine::XRNode node, const Pose& target, float metresPerSecond);

 private:
  engine::XRFrameInput state;
  engine::ObjectRef offset;
  double now = 0.0;
  float dt = 0.0f;
};

}  // namespace bot
