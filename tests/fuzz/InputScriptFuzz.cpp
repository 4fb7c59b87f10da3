// Fuzz target: an input file (docs/input.md) as the scripted input reads it. Any bytes must parse
// or fail with one message naming the file and a line; what parses must play: evaluated frame by
// frame to its end, every pose it gives stays finite and every rotation of unit length.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/xr/InputFile.h"
#include "engine/xr/XRTypes.h"

namespace {

constexpr const char* kFileName = "fuzz.input";
// A frame every 1/90 s as headless runs play; the evaluation stops after this many frames.
constexpr int kMaxFrames = 4000;

bool Finite(engine::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Check(const engine::XRFrameInput& frame) {
  for (const engine::XRDeviceState& d : frame.Devices) {
    if (!Finite(d.Position)) std::abort();
    const float len = glm::length(d.Rotation);
    if (!std::isfinite(len) || std::fabs(len - 1.0f) > 1e-3f) std::abort();
    if (!std::isfinite(d.Grip) || !std::isfinite(d.Trigger) || !std::isfinite(d.Thumbstick.x) || !std::isfinite(d.Thumbstick.y))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto script = engine::InputScript::Parse(text, kFileName);
  if (!script) {
    // "fuzz.input: line N: ..." with N within the file.
    const std::string& m = script.ErrorMessage();
    const std::string prefix = std::string(kFileName) + ": line ";
    if (m.rfind(prefix, 0) != 0) std::abort();
    char* end = nullptr;
    const long line = std::strtol(m.c_str() + prefix.size(), &end, 10);
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (line < 1 || static_cast<size_t>(line) > lines || std::string_view(end).rfind(": ", 0) != 0 || m.size() <= prefix.size() + 3)
      std::abort();
    return 0;
  }
  const engine::InputScript& s = script.Value();
  if (!std::isfinite(s.EndTime()) || s.EndTime() < 0.0) std::abort();
  for (double d : s.FrameDurations())
    if (!(d > 0.0) || !std::isfinite(d)) std::abort();

  engine::InputScriptPlayer player(s);
  engine::XRFrameInput frame;
  for (int n = 0; n < engine::kXRNodeCount; ++n)
    frame.Devices[static_cast<size_t>(n)] = engine::DefaultDeviceState(static_cast<engine::XRNode>(n));
  double t = 0.0;
  for (int i = 0; i < kMaxFrames; ++i) {
    frame.EventCount = 0;
    player.Evaluate(t, frame);
    Check(frame);
    if (t > s.EndTime()) break;
    t += i < static_cast<int>(s.FrameDurations().size()) ? s.FrameDurations()[static_cast<size_t>(i)] : 1.0 / 90.0;
  }
  // Past the end: every pose holds its last key.
  frame.EventCount = 0;
  player.Evaluate(s.EndTime() + 1.0, frame);
  Check(frame);
  return 0;
}
