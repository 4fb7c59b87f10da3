// What the XR layer knows about one frame of tracking and input: the three tracked nodes (both
// hands and the head) with their poses and the features each offers, the headset runtime's focus
// and presence, and the application pause and resume notifications of the frame. Backends fill
// an XRFrameInput once per frame; everything else reads it through XRInput.
//
// Poses are in tracking space: metres and rotations relative to the rig's camera offset node
// (+x right, +y up, +z forward, see engine/base/Math.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/base/Math.h"
#include "engine/scene/Reflect.h"

namespace engine {

/// A standing player's eye height above the floor, metres: where the simulated head stands and
/// where a tracking space without a floor of its own puts the floor below the head.
inline constexpr float kStandingEyeHeight = 1.6f;

enum class XRNode : int32_t { LeftHand = 0, RightHand = 1, Head = 2 };
inline constexpr int kXRNodeCount = 3;
/// "left", "right", "head": the device names of input files.
const char* XRNodeWord(XRNode node);

/// Features a device may offer (bit set); a read of a feature the device does not offer fails.
namespace XRFeature {
enum : uint32_t {
  Pose = 1u << 0,
  Thumbstick = 1u << 1,     // 2-vector, each axis -1..1 (+x right, +y forward)
  Grip = 1u << 2,           // 0..1
  Trigger = 1u << 3,        // 0..1
  PrimaryButton = 1u << 4,  // bool
  MenuButton = 1u << 5,     // bool
  Haptics = 1u << 6,
  All = (1u << 7) - 1,
};
}  // namespace XRFeature

/// What kind of device sits at a node (bit set), for looking devices up by characteristics.
namespace XRCharacteristic {
enum : uint32_t {
  HeadMounted = 1u << 0,
  HeldInHand = 1u << 1,
  TrackedDevice = 1u << 2,
  Controller = 1u << 3,
  Left = 1u << 4,
  Right = 1u << 5,
};
}  // namespace XRCharacteristic

/// Authored characteristics (a component field): {"Controller": true, "Left": true}.
struct InputDeviceCharacteristics {
  bool HeadMounted = false;
  bool HeldInHand = false;
  bool TrackedDevice = false;
  bool Controller = false;
  bool Left = false;
  bool Right = false;
  uint32_t Bits() const;
  void Reflect(FieldVisitor& v);
};

struct XRDeviceState {
  /// The device is connected and tracked (an input device that "is valid").
  bool Connected = false;
  std::string Name;
  uint32_t Characteristics = 0;
  /// XRFeature bits the device offers.
  uint32_t Features = 0;
  Vec3 Position{0.0f};
  Quat Rotation{1.0f, 0.0f, 0.0f, 0.0f};
  Vec2 Thumbstick{0.0f};
  float Grip = 0.0f;
  float Trigger = 0.0f;
  bool PrimaryButton = false;
  bool MenuButton = false;

  bool Offers(uint32_t feature) const { return Connected && (Features & feature) == feature; }
  bool operator==(const XRDeviceState&) const = default;
};

/// The headset runtime's view of the application; the game pauses when any is false.
struct HeadsetState {
  bool InputFocus = true;
  bool VRFocus = true;
  /// The headset is worn.
  bool UserPresent = true;
  /// A headset is connected at all.
  bool HeadsetPresent = true;
  bool operator==(const HeadsetState&) const = default;
};

/// The system pausing or resuming the whole application (a system menu, the device sleeping).
enum class ApplicationEvent : int32_t { Pause = 0, Resume = 1 };

struct XRFrameInput {
  static constexpr int MaxEvents = 4;

  std::array<XRDeviceState, kXRNodeCount> Devices;
  HeadsetState Headset;
  /// Application events of this frame, in order; more than MaxEvents in one frame are dropped.
  std::array<ApplicationEvent, MaxEvents> Events{};
  int EventCount = 0;

  XRDeviceState& Device(XRNode node) { return Devices[static_cast<size_t>(node)]; }
  const XRDeviceState& Device(XRNode node) const { return Devices[static_cast<size_t>(node)]; }
  void AddEvent(ApplicationEvent e) {
    if (EventCount < MaxEvents) Events[static_cast<size_t>(EventCount++)] = e;
  }
};

/// A connected device with every feature, standing where a player of 1.7 m holds it at rest.
XRDeviceState DefaultDeviceState(XRNode node);

/// One haptic impulse as sent, kept for tests and diagnostics.
struct HapticImpulse {
  XRNode Node = XRNode::LeftHand;
  /// 0..1.
  float Amplitude = 0.0f;
  float Seconds = 0.0f;
  /// Real seconds since start-up when it was sent.
  double Time = 0.0;
};

}  // namespace engine

CROQUET_ENUM(engine::XRNode, "LeftHand", "RightHand", "Head");
CROQUET_ENUM(engine::ApplicationEvent, "Pause", "Resume");
