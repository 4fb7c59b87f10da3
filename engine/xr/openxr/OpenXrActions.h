// The game's controller input as OpenXR actions: one action set for both hands (grip, trigger,
// thumbstick, primary and menu buttons, grip and aim poses, haptics), suggested bindings for the
// common controller profiles, and the per-frame read into the XR layer's device states.
#pragma once

#include <array>
#include <string>

#include "engine/base/Result.h"
#include "engine/xr/XRTypes.h"
#include "engine/xr/openxr/OpenXrCommon.h"

namespace engine::openxr {

/// The profiles bindings are suggested for, in the order they are suggested.
inline constexpr std::array<const char*, 5> kSuggestedProfiles = {
    "/interaction_profiles/khr/simple_controller", "/interaction_profiles/oculus/touch_controller",
    "/interaction_profiles/valve/index_controller", "/interaction_profiles/htc/vive_controller",
    "/interaction_profiles/microsoft/motion_controller"};

class OpenXrActions {
 public:
  OpenXrActions() = default;
  ~OpenXrActions();
  OpenXrActions(const OpenXrActions&) = delete;
  OpenXrActions& operator=(const OpenXrActions&) = delete;

  /// Creates the action set and its actions and suggests the bindings of every profile above
  /// (a profile the runtime refuses is skipped with a warning).
  Result<void> Create(XrInstance instance);
  /// Creates the hands' pose spaces and attaches the action set to the session.
  Result<void> Attach(XrSession session);
  /// Reads which profile each hand speaks now (after an interaction-profile-changed event).
  void RefreshProfiles();
  /// Samples the actions for this frame; while the session is not focused every action reads
  /// inactive.
  void Sync();
  /// Fills both hands: connected while the hand has a profile, a feature offered while its
  /// action is active, poses located in `space` at `time` (tracking space is `space` raised by
  /// `floorOffset` metres).
  void ReadHands(XrSpace space, XrTime time, float floorOffset, XRFrameInput& frame) const;
  /// Plays an impulse on a hand (amplitude 0..1, seconds; 0 s is the shortest the runtime has).
  bool Haptic(XRNode node, float amplitude, float seconds) const;
  void Destroy();

 private:
  enum Kind { Grip, Trigger, Thumbstick, Primary, Menu, GripPose, AimPose, Vibration, kActionCount };
  struct Hand {
    XrPath path = XR_NULL_PATH;
    XrPath profile = XR_NULL_PATH;
    XrSpace gripSpace = XR_NULL_HANDLE;
    XrSpace aimSpace = XR_NULL_HANDLE;
  };

  bool LocateHand(XrSpace handSpace, XrSpace space, XrTime time, float floorOffset, XRDeviceState& d) const;

  XrInstance instance = XR_NULL_HANDLE;
  XrSession session = XR_NULL_HANDLE;
  XrActionSet set = XR_NULL_HANDLE;
  std::array<XrAction, kActionCount> actions{};
  std::array<Hand, 2> hands{};
  std::array<std::string, 2> names;  // device names by profile, set when the profile changes
};

}  // namespace engine::openxr
