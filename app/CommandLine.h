// The croquet command line. A bad option or value is a usage error (exit status 2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Result.h"
#include "engine/time/Time.h"

namespace app {

struct Options {
  enum class Command { Play, Help, Version };
  Command command = Command::Play;
  bool headless = false;
  std::optional<double> seconds;
  /// --refresh-rate: the display's frames per second (headless frames of 1/HZ s; a window paced
  /// at HZ); a headset runtime keeps its own. 90 when not given.
  std::optional<double> refreshRate;
  double FrameSeconds() const { return 1.0 / refreshRate.value_or(engine::kDefaultRefreshRate); }
  std::optional<int64_t> frames;
  std::string dataDir;
  std::string logFile;
  /// Write a PNG of the view after `screenshotAt` seconds of simulated time, then exit.
  std::string screenshot;
  /// Mix the sound on the loopback device and write it to this WAV file.
  std::string recordAudio;
  double screenshotAt = 0.0;
  /// --msaa: samples per pixel (1 turns multisampling off); --anisotropy: texture filtering.
  std::optional<int> samples;
  std::optional<float> anisotropy;

  // Input (docs/input.md, docs/controls.md).
  enum class XRBackend { Default, Sim, Script, OpenXR };
  /// Default: the scripted input with --input, else the simulated headset.
  XRBackend xr = XRBackend::Default;
  std::string inputFile;
  std::string recordFile;
  /// The display name the headset reports; unset keeps the backend's ("oculus display").
  std::optional<std::string> displayName;
  /// Course to load and start at once, counted from 1 (the tutorial).
  std::optional<int> startLevel;
  /// The first scene: the loading scene, which loads "Game" in the background.
  std::string scene = "Loading";
  /// --autoplay: the courses the bot plays ("all", "3", "3-5", "1,4"); empty without the bot.
  std::string autoplay;
  /// --rounds: how many times the bot plays the whole list, in one process.
  int rounds = 1;
  /// --desktop: the bot plays with the keyboard and the mouse (through the simulated headset).
  bool desktopBot = false;
  /// --ghost: the bot plays each course against the first ghost its panel offers.
  bool ghostBot = false;
  /// --online URL, --player-name, --online-ca: the online service instead of the stand-in.
  std::string online;
  std::string playerName;
  std::string onlineCa;
  /// --replay FILE: play a round again (app/Replay.h); --round-out FILE: write it as replayed.
  std::string replay;
  std::string roundOut;
};

engine::Result<Options> ParseCommandLine(const std::vector<std::string>& args);
/// The text printed by --help.
std::string HelpText();
/// The one-line usage printed with a usage error.
std::string UsageLine();

}  // namespace app
