/*
 * Gives the tracked nodes their words, packs authored characteristic flags into a bit set and
 * builds the device state of a player at rest.
 */
#include "engine/xr/XRTypes.h"

namespace engine {

const char* XRNodeWord(XRNode node) {
  switch (node) {
    case XRNode::LeftHand: return "left";
    case XRNode::RightHand: return "right";
    case XRNode::Head: return "head";
  }
  // Reached only by a value outside the enum, such as an integer cast to XRNode.
  return "?";
}

// The flags are independent of each other: Controller (8) with Left (16) gives 24, and no flag at
// all gives 0.
uint32_t InputDeviceCharacteristics::Bits() const {
  uint32_t b = 0;
  if (HeadMounted) b |= XRCharacteristic::HeadMounted;
  if (HeldInHand) b |= XRCharacteristic::HeldInHand;
  if (TrackedDevice) b |= XRCharacteristic::TrackedDevice;
  if (Controller) b |= XRCharacteristic::Controller;
  if (Left) b |= XRCharacteristic::Left;
  if (Right) b |= XRCharacteristic::Right;
  return b;
}

void InputDeviceCharacteristics::Reflect(FieldVisitor& v) {
  Field(v, "HeadMounted", HeadMounted);
  Field(v, "HeldInHand", HeldInHand);
  Field(v, "TrackedDevice", TrackedDevice);
  Field(v, "Controller", Controller);
  Field(v, "Left", Left);
  Field(v, "Right", Right);
}

XRDeviceState DefaultDeviceState(XRNode node) {
  XRDeviceState s;
  s.Connected = true;
  // The hands keep the full set; the head narrows it to the pose below.
  s.Features = XRFeature::All;
  switch (node) {
    case XRNode::LeftHand:
      s.Name = "Controller - Left";
      s.Characteristics = XRCharacteristic::HeldInHand | XRCharacteristic::TrackedDevice | XRCharacteristic::Controller |
                          XRCharacteristic::Left;
      // In tracking space: 0.25 m to the left, 0.95 m above the floor and 0.2 m forward. The right
      // hand mirrors x; Rotation stays at identity for each node.
      s.Position = Vec3(-0.25f, 0.95f, 0.2f);
      break;
    case XRNode::RightHand:
      s.Name = "Controller - Right";
      s.Characteristics = XRCharacteristic::HeldInHand | XRCharacteristic::TrackedDevice | XRCharacteristic::Controller |
                          XRCharacteristic::Right;
      s.Position = Vec3(0.25f, 0.95f, 0.2f);
      break;
    case XRNode::Head:
      s.Name = "Headset";
      s.Characteristics = XRCharacteristic::HeadMounted | XRCharacteristic::TrackedDevice;
      // A headset has no buttons or sticks of its own.
      s.Features = XRFeature::Pose;
      s.Position = Vec3(0.0f, kStandingEyeHeight, 0.0f);
      break;
  }
  return s;
}

}  // namespace engine
