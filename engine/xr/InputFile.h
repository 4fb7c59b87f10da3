// Input files (docs/input.md): time-stamped device states, or the keyboard and mouse events of a
// desktop session, written by hand or recorded from a run.
//
//   InputScript  the parsed file: per device and feature a timeline of keys; poses are
//                interpolated between their keys, every other value holds from its key on. A
//                desktop file holds keyboard and mouse events instead, for the simulated headset.
//   DesktopInputPlayer feeds a desktop file's events into the window's input, frame by frame.
//   InputRecorder writes a run's per-frame input and frame durations in the same format, so that
//                a recording replays to the same result.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Result.h"
#include "engine/xr/XRTypes.h"

namespace engine {

struct WindowInput;

class InputScript {
 public:
  template <class T>
  struct Key {
    double Time;
    T Value;
  };
  struct PoseKey {
    double Time;
    Vec3 Position;
    Quat Rotation;
  };
  struct DeviceTrack {
    std::vector<PoseKey> Poses;
    std::vector<Key<bool>> Connected;
    std::vector<Key<std::string>> Names;
    std::vector<Key<uint32_t>> Features;
    std::vector<Key<Vec2>> Thumbstick;
    std::vector<Key<float>> Grip;
    std::vector<Key<float>> Trigger;
    std::vector<Key<bool>> PrimaryButton;
    std::vector<Key<bool>> MenuButton;
  };
  struct HeadsetTrack {
    std::vector<Key<bool>> InputFocus, VRFocus, UserPresent, HeadsetPresent;
  };
  /// A keyboard or mouse event of a desktop file.
  struct DesktopEvent {
    enum class Kind : uint8_t { Key, Button, Cursor, Wheel, Focus, Size };
    double Time = 0.0;
    Kind Type = Kind::Key;
    int Code = 0;       // Key: the key (Keys); Button: the mouse button (0 left, 1 right, 2 middle)
    bool Down = false;  // Key, Button: pressed; Focus: the window has the input focus
    Vec2 Value{0.0f};   // Cursor: window pixels; Wheel: steps; Size: the picture's pixels
  };

  /// Parses a file's text; `fileName` names it in messages ("FILE: line N: ...").
  static Result<InputScript> Parse(std::string_view text, const std::string& fileName);
  /// Reads and parses a file; a missing or unreadable file is an error naming it.
  static Result<InputScript> Load(const std::string& path);

  const std::string& FileName() const { return fileName; }
  bool HasDisplayName() const { return hasDisplayName; }
  const std::string& DisplayName() const { return displayName; }
  /// Durations of the recorded frames, in order; empty for a hand-written script.
  const std::vector<double>& FrameDurations() const { return frameDurations; }
  /// Seconds: the `end` entry, else the last entry's time.
  double EndTime() const { return endTime; }

  const DeviceTrack& Device(XRNode node) const { return devices[static_cast<size_t>(node)]; }
  const HeadsetTrack& Headset() const { return headset; }
  const std::vector<Key<ApplicationEvent>>& Events() const { return events; }
  /// The file holds keyboard and mouse events (for the simulated headset), not device states.
  bool IsDesktop() const { return desktop; }
  const std::vector<DesktopEvent>& DesktopEvents() const { return desktopEvents; }

  /// Entries take effect at the first frame whose time is at or after theirs, within this.
  static constexpr double kTimeTolerance = 1e-6;

 private:
  friend class InputScriptParser;
  std::string fileName;
  std::string displayName;
  bool hasDisplayName = false;
  std::vector<double> frameDurations;
  double endTime = 0.0;
  std::array<DeviceTrack, kXRNodeCount> devices;
  HeadsetTrack headset;
  std::vector<Key<ApplicationEvent>> events;
  bool desktop = false;
  std::vector<DesktopEvent> desktopEvents;
};

/// Plays a desktop file into the window's input, as the window itself fills it once a frame.
/// Does not allocate.
class DesktopInputPlayer {
 public:
  explicit DesktopInputPlayer(const InputScript& script) : script(script) {}
  /// The frame starting at real time `t`: the events whose time has come, in file order.
  void Apply(double t, WindowInput& input);

 private:
  const InputScript& script;
  size_t next = 0;
};

/// Plays a script: evaluates it at increasing times. Does not allocate.
class InputScriptPlayer {
 public:
  explicit InputScriptPlayer(const InputScript& script);
  /// The state at real time `t` (seconds since start-up) and the application events whose time
  /// was passed since the previous call. Times must not go backwards.
  void Evaluate(double t, XRFrameInput& frame);

 private:
  struct DeviceCursor {
    size_t poses = 0, connected = 0, names = 0, features = 0, thumbstick = 0, grip = 0, trigger = 0, primary = 0, menu = 0;
  };
  const InputScript& script;
  std::array<DeviceCursor, kXRNodeCount> cursors{};
  size_t focus = 0, vrFocus = 0, user = 0, present = 0, events = 0;
};

/// Writes a run's input, frame by frame (docs/input.md, "Recordings"). Only what changed is
/// written after the first frame; numbers are written so that they read back exactly.
class InputRecorder {
 public:
  /// What a recording holds: device states, or the desktop's keyboard and mouse events (when the
  /// simulated headset plays from them).
  enum class Kind { Devices, Desktop };
  static Result<std::unique_ptr<InputRecorder>> Open(const std::string& path, const std::string& displayName,
                                                     Kind kind = Kind::Devices);
  /// Device states into an unnamed temporary file (gone once closed), read back with Text().
  static Result<std::unique_ptr<InputRecorder>> OpenTemporary(const std::string& displayName);
  /// Everything written so far (flushed first).
  Result<std::string> Text();
  ~InputRecorder();
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;

  /// One frame: `time` is the real time at the frame's start (the world's clock, which already
  /// includes the frame), `duration` the frame's real duration; a desktop recording writes the
  /// frame's keyboard and mouse events from `window`. False once writing failed.
  bool WriteFrame(double time, double duration, const XRFrameInput& frame, const WindowInput* window = nullptr);
  /// Flushes what is buffered; false when the file could not be written.
  bool Flush();
  const std::string& Path() const { return path; }
  uint64_t FramesWritten() const { return frames; }

 private:
  InputRecorder(std::FILE* file, std::string path, Kind kind);
  static std::unique_ptr<InputRecorder> Begin(std::FILE* file, const std::string& path, const std::string& displayName, Kind kind);
  void WriteDesktop(double time, const WindowInput& window);
  void WriteDevice(double time, XRNode node, const XRDeviceState& now, const XRDeviceState* before);
  void WritePose(double time, XRNode node, const XRDeviceState& s);

  std::FILE* file;
  std::string path;
  Kind kind;
  XRFrameInput previous;
  // The desktop's state as last written.
  Vec2 cursorWritten{0.0f};
  bool cursorKnownWritten = false;
  bool focusWritten = true;
  int widthWritten = -1, heightWritten = -1;
  double previousTime = 0.0;
  std::array<double, kXRNodeCount> poseWrittenAt{};
  uint64_t frames = 0;
  bool failed = false;
};

}  // namespace engine
