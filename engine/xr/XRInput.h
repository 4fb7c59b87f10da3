// XR tracking and input of one world: a world service and a System. At the start of every frame
// (OnFrameBegin, before any component's start, step or update) it asks its backend for the
// frame's state, moves every tracked node (XRController) to its device's pose, writes the frame
// to the recording when one is open, and then raises the device connected and disconnected
// events and the application pause and resume events. Game code reads devices afterwards, in
// its steps and updates, and sees one consistent state for the whole frame.
//
//   XRInput& input = XRInput::Enable(world, std::make_unique<ManualInputBackend>());
//   InputDevice left = input.GetDeviceAtXRNode(XRNode::LeftHand);
//   float grip;
//   if (left.TryGetGrip(grip) && grip > 0.2f) ...
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/base/Event.h"
#include "engine/base/Result.h"
#include "engine/scene/World.h"
#include "engine/xr/XRBackend.h"
#include "engine/xr/XRTypes.h"

namespace engine {

class InputRecorder;
class XRController;
class XRInput;

/// A handle on the device at a node; cheap to copy, reads the state of the current frame.
class InputDevice {
 public:
  InputDevice() = default;
  InputDevice(const XRInput* input, XRNode node) : input(input), node(node) {}

  /// Connected and tracked.
  bool IsValid() const;
  XRNode Node() const { return node; }
  /// The device's name ("" when not valid).
  const std::string& Name() const;
  uint32_t Characteristics() const;

  // Each read fails (returns false, leaves `out` alone) when the device is not valid or does not
  // offer the feature.
  bool TryGetThumbstick(Vec2& out) const;
  bool TryGetGrip(float& out) const;
  bool TryGetTrigger(float& out) const;
  bool TryGetPrimaryButton(bool& out) const;
  bool TryGetMenuButton(bool& out) const;
  /// Tracking-space pose.
  bool TryGetPose(Vec3& position, Quat& rotation) const;

  /// Amplitude 0..1 (clamped), duration in seconds; false when the device cannot play it.
  bool SendHapticImpulse(float amplitude, float seconds) const;

 private:
  const XRDeviceState* State() const;
  const XRInput* input = nullptr;
  XRNode node = XRNode::LeftHand;
};

class XRInput : public System {
 public:
  /// Creates the world's XR input around `backend` (once; a second call replaces the backend),
  /// registers it as a service and system, and gives the world's XRManager the backend's
  /// display name.
  static XRInput& Enable(World& world, std::unique_ptr<XRInputBackend> backend);

  XRInput(World& world, std::unique_ptr<XRInputBackend> backend);
  ~XRInput() override;

  XRInputBackend& Backend() const { return *backend; }
  void SetBackend(std::unique_ptr<XRInputBackend> backend);

  InputDevice GetDeviceAtXRNode(XRNode node) const { return InputDevice(this, node); }
  /// Replaces the contents of `out` with the valid devices having every bit of `characteristics`
  /// (XRCharacteristic), in node order. Does not allocate when `out` has room for three.
  void GetDevicesWithCharacteristics(uint32_t characteristics, std::vector<InputDevice>& out) const;
  const XRDeviceState& State(XRNode node) const { return current.Device(node); }
  const XRFrameInput& Frame() const { return current; }
  const HeadsetState& Headset() const { return current.Headset; }

  /// Sends an impulse to the device at `node` and records it; false (nothing recorded) when the
  /// device is not valid or offers no haptics. Amplitude is clamped to 0..1, seconds to 0 and up.
  /// Output only: const, so that any device handle can send one.
  bool SendHapticImpulse(XRNode node, float amplitude, float seconds) const;
  /// The most recent impulses, oldest first (at most kKeptHaptics are kept).
  static constexpr size_t kKeptHaptics = 64;
  size_t HapticCount() const { return hapticCount < kKeptHaptics ? hapticCount : kKeptHaptics; }
  const HapticImpulse& Haptic(size_t i) const;
  /// Impulses sent since the start (or the last ClearHaptics), kept or not.
  uint64_t TotalHaptics() const { return hapticCount; }
  void ClearHaptics() { hapticCount = 0; }

  /// A device became valid at the node / stopped being valid. Raised in OnFrameBegin.
  Event<XRNode> DeviceConnected;
  Event<XRNode> DeviceDisconnected;
  /// The system paused (true) or resumed (false) the application. Raised in OnFrameBegin, after
  /// the device events.
  Event<bool> ApplicationPause;

  // Recording (docs/input.md): every frame's state and duration go to the recorder.
  void SetRecorder(std::unique_ptr<InputRecorder> recorder);
  InputRecorder* Recorder() const { return recorder.get(); }
  /// The real duration (seconds) of the frame about to run, exactly as the frame loop passes it
  /// to World::RunFrame; recordings need it to replay bit for bit. When not told, the recorder
  /// takes the difference of the real clock.
  void SetFrameDuration(double seconds) { pendingDuration = seconds; }
  /// The real duration of the current frame exactly as the loop passed it (SetFrameDuration),
  /// else as the real clock measured it.
  double FrameDuration() const { return frameDuration; }
  /// From the backend: the duration the next frame must have, when the input dictates it.
  std::optional<double> NextFrameDuration() const { return backend->NextFrameDuration(); }
  /// From the backend: a finite input has ended.
  bool InputFinished() const { return backend->Finished(); }
  /// From the backend: the player plays with a keyboard and a mouse (the simulated headset).
  bool DesktopControls() const { return backend->DesktopControls(); }

  // Tracked nodes (XRController registers while enabled).
  void AddTrackedNode(XRController& controller);
  void RemoveTrackedNode(XRController& controller);

  void OnFrameBegin(World& world) override;

 private:
  World& world;
  std::unique_ptr<XRInputBackend> backend;
  std::unique_ptr<InputRecorder> recorder;
  XRFrameInput current;
  XRFrameInput next;
  std::vector<XRController*> trackedNodes;
  mutable std::array<HapticImpulse, kKeptHaptics> haptics{};
  mutable uint64_t hapticCount = 0;
  std::optional<double> pendingDuration;
  double lastFrameTime = 0.0;
  double frameDuration = 0.0;
  bool recorderFailed = false;
};

}  // namespace engine
