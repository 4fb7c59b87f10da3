// The one seam between the XR layer and whatever produces tracking and input: the simulated
// headset on a desktop, a scripted input file, a headset runtime. XRInput owns exactly one
// backend, chosen at start-up, and asks it once per frame (at the start of the frame, before
// any component runs) for the frame's state.
//
// A backend for a headset runtime implements ReadFrame from the runtime's poses and actions,
// SendHapticImpulse to its haptic output, DisplayName from its system name and NextFrameDuration
// from its predicted display times; it leaves Finished alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/xr/XRTypes.h"

namespace engine {

class World;

class XRInputBackend {
 public:
  virtual ~XRInputBackend() = default;

  /// A short description for messages ("simulated headset").
  virtual std::string_view Name() const = 0;
  /// The XR system's name for the display device (XRManager::DisplayName).
  virtual std::string DisplayName() const = 0;
  /// Called once when XRInput takes the backend, before the first frame.
  virtual void Start(World&) {}
  /// Fills this frame's state. On entry `frame` holds the previous frame's state with no events,
  /// so a backend may change only what changed. Runs at the start of the frame: the world's real
  /// time already includes the frame. Must not allocate once running.
  virtual void ReadFrame(World& world, XRFrameInput& frame) = 0;
  /// Plays an impulse on the device at `node` (amplitude 0..1, seconds). XRInput has already
  /// recorded it; backends without haptic output ignore it.
  virtual void SendHapticImpulse(XRNode, float /*amplitude*/, float /*seconds*/) {}
  /// The real duration of the next frame when the input dictates it (a recording being
  /// replayed, a headset's display clock); nothing when the frame loop decides.
  virtual std::optional<double> NextFrameDuration() const { return std::nullopt; }
  /// A finite input (a script) has nothing more to say; the frame loop may stop.
  virtual bool Finished() const { return false; }
  /// The player holds a keyboard and a mouse rather than controllers (the simulated headset):
  /// hints name keys, recordings hold the desktop's events.
  virtual bool DesktopControls() const { return false; }
};

}  // namespace engine
