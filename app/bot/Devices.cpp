/*
 * Keeps the device states in tracking space and converts them to and from world space through the
 * camera offset; without an offset the two spaces count as the same. MoveTowards works through
 * that pair of conversions and scales its step by dt, so BeginFrame has to come before it in a
 * frame.
 */
#include "app/bot/Devices.h"

#include "engine/scene/SceneObject.h"
#include "engine/time/Time.h"

using engine::Vec3;
using engine::XRNode;

namespace bot {

Devices::Devices() {
  for (int n = 0; n < engine::kXRNodeCount; ++n)
    state.Devices[static_cast<size_t>(n)] = engine::DefaultDeviceState(static_cast<XRNode>(n));
}

void Devices::BeginFrame(double t) {
  const float frame = static_cast<float>(engine::kDefaultFrameSeconds);
  dt = now > 0.0 ? static_cast<float>(t - now) : frame;
  // A time that has not advanced gets the default length, so dt stays above zero.
  if (dt <= 0.0f) dt = frame;
  now = t;
}

Pose Devices::WorldPose(XRNode node) const {
  const engine::XRDeviceState& s = state.Device(node);
  const engine::SceneObject* o = offset.Get();
  if (!o) return {s.Position, s.Rotation};
  return {o->TransformPoint(s.Position), o->Rotation() * s.Rotation};
}

void Devices::SetWorldPose(XRNode node, const Pose& pose) {
  engine::XRDeviceState& s = Device(node);
  const engine::SceneObject* o = offset.Get();
  if (!o) {
    s.Position = pose.position;
    s.Rotation = pose.rotation;
    return;
  }
  s.Position = o->InverseTransformPoint(pose.position);
  s.Rotation = glm::normalize(glm::inverse(o->Rotation()) * pose.rotation);
}

bool Devices::MoveTowards(XRNode node, const Pose& target, float metresPerSecond) {
  Pose current = WorldPose(node);
  const Vec3 delta = target.position - current.position;
  const float distance = glm::length(delta);
  const float step = metresPerSecond * dt;
  // The last step lands exactly on the target, which also keeps a zero distance out of the
  // division.
  current.position = distance <= step ? target.position : current.position + delta * (step / distance);
  float degrees = 0.0f;
  Vec3 axis;
  engine::ToAngleAxis(glm::inverse(current.rotation) * target.rotation, degrees, axis);
  // Takes the short way round: 350 degrees becomes a turn of 10.
  if (degrees > 180.0f) degrees = 360.0f - degrees;
  const float turn = 540.0f * dt;
  current.rotation = degrees <= turn ? target.rotation : engine::Slerp(current.rotation, target.rotation, turn / degrees);
  SetWorldPose(node, current);
  return distance <= step && degrees <= turn;
}

}  // namespace bot
