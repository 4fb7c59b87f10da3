// Input from an input file (docs/input.md): a hand-written script or a recording. Devices start
// connected at their rest poses; the script changes them from its entries' times on, measured in
// real seconds since start-up. A desktop file's keyboard and mouse events go into the window's
// input instead (which the window then leaves alone), and a simulated headset plays from them as
// it would from the window. A recording also dictates every frame's duration; the run ends with
// its last frame, a script at its end time.
#pragma once

#include <memory>
#include <string>

#include "engine/xr/InputFile.h"
#include "engine/xr/SimulatedHeadset.h"
#include "engine/xr/XRBackend.h"

namespace engine {

class ScriptedBackend : public XRInputBackend {
 public:
  /// `displayName` overrides the file's own ("" keeps it; the default is "oculus display").
  explicit ScriptedBackend(InputScript script, std::string displayName = "");

  std::string_view Name() const override { return "scripted input"; }
  std::string DisplayName() const override { return displayName; }
  void ReadFrame(World& world, XRFrameInput& frame) override;
  std::optional<double> NextFrameDuration() const override;
  bool Finished() const override;
  bool DesktopControls() const override { return script->IsDesktop(); }

  const InputScript& Script() const { return *script; }
  /// The simulated headset a desktop file plays through; null for a file of device states.
  SimulatedHeadset* Desktop() const { return desktop.get(); }

 private:
  std::unique_ptr<InputScript> script;  // stable address for the players
  InputScriptPlayer player;
  DesktopInputPlayer desktopPlayer;
  std::unique_ptr<SimulatedHeadset> desktop;
  std::string displayName;
  size_t framesRead = 0;
  double lastTime = 0.0;
};

}  // namespace engine
