// A backend whose state code sets directly: tests, the bot and tools drive the devices with it.
// It starts with both hands and the head connected, offering every feature, the headset focused
// and worn.
#pragma once

#include <string>

#include "engine/xr/XRBackend.h"

namespace engine {

class ManualInputBackend : public XRInputBackend {
 public:
  explicit ManualInputBackend(std::string displayName = "oculus display") : displayName(std::move(displayName)) {
    for (int n = 0; n < kXRNodeCount; ++n) state.Devices[static_cast<size_t>(n)] = DefaultDeviceState(static_cast<XRNode>(n));
  }

  std::string_view Name() const override { return "manual input"; }
  std::string DisplayName() const override { return displayName; }
  void ReadFrame(World&, XRFrameInput& frame) override {
    frame.Devices = state.Devices;
    frame.Headset = state.Headset;
    for (int i = 0; i < pending.EventCount; ++i) frame.AddEvent(pending.Events[static_cast<size_t>(i)]);
    pending.EventCount = 0;
  }

  /// What the next frames read, until changed.
  XRDeviceState& Device(XRNode node) { return state.Device(node); }
  HeadsetState& Headset() { return state.Headset; }
  /// Raised once, in the next frame.
  void QueueApplicationEvent(ApplicationEvent e) { pending.AddEvent(e); }

 private:
  std::string displayName;
  XRFrameInput state;
  XRFrameInput pending;  // only its events are used
};

}  // namespace engine
