/*
 * Plays an input script against the world's real time. The constructor settles the route: device
 * states are evaluated straight into the frame, while desktop events go into WindowInput, from
 * which a SimulatedHeadset makes the devices. ReadFrame keeps framesRead and lastTime, on which
 * NextFrameDuration and Finished rely.
 */
#include "engine/xr/ScriptedBackend.h"

#include "engine/render/WindowInput.h"
#include "engine/scene/World.h"

namespace engine {

ScriptedBackend::ScriptedBackend(InputScript s, std::string name)
    : script(std::make_unique<InputScript>(std::move(s))), player(*script), desktopPlayer(*script), displayName(std::move(name)) {
  if (displayName.empty()) displayName = script->HasDisplayName() ? script->DisplayName() : std::string("oculus display");
  if (script->IsDesktop()) desktop = std::make_unique<SimulatedHeadset>(displayName);
}

void ScriptedBackend::ReadFrame(World& world, XRFrameInput& frame) {
  if (desktop) {
    WindowInput* in = world.Get<WindowInput>();
    if (!in) in = &world.Emplace<WindowInput>();
    in->External = true;
    lastTime = world.GetTime().RealtimeSinceStartup();
    // Applied before the headset reads, so that it sees this frame's keys and mouse.
    desktopPlayer.Apply(lastTime, *in);
    desktop->ReadFrame(world, frame);
    ++framesRead;
    return;
  }
  if (framesRead == 0)
    for (int n = 0; n < kXRNodeCount; ++n) frame.Devices[static_cast<size_t>(n)] = DefaultDeviceState(static_cast<XRNode>(n));
  lastTime = world.GetTime().RealtimeSinceStartup();
  player.Evaluate(lastTime, frame);
  ++framesRead;
}

std::optional<double> ScriptedBackend::NextFrameDuration() const {
  const auto& d = script->FrameDurations();
  // After two frames read this gives d[2], the third frame's duration.
  if (framesRead < d.size()) return d[framesRead];
  return std::nullopt;
}

bool ScriptedBackend::Finished() const {
  if (!script->FrameDurations().empty()) return framesRead >= script->FrameDurations().size();
  // At least one frame must be read, even if the script ends at 0.
  return framesRead > 0 && lastTime + InputScript::kTimeTolerance >= script->EndTime();
}

}  // namespace engine
