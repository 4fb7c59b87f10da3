#include "app/CommandLine.h"

#include <charconv>
#include <cmath>

namespace app {
namespace {

engine::Error Bad(const std::string& message) { return engine::Error{message}; }

bool ParseDouble(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
}

bool ParseInt(const std::string& s, int64_t& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

std::string UsageLine() {
  return "usage: croquet [--headless] [--seconds S | --frames N] [--screenshot FILE [--at-seconds S]] [--data-dir DIR] [--log-file PATH] [--help] [--version]";
}

std::string HelpText() {
  return UsageLine() + R"(

Play croquet: grip the mallet, strike the ball from the start stick through the hoops in order
to the end stick.

Options:
  --headless          no window and no sound device; frames are simulated at 90 Hz as fast as
                      the machine allows
  --seconds S         stop after S seconds of simulated time
  --frames N          stop after N frames
  --data-dir DIR      where the saved game and the log live (default: $CROQUET_DATA_DIR, else
                      $XDG_DATA_HOME/croquet, else ~/.local/share/croquet)
  --log-file PATH     write the log to PATH instead of croquet.log in the data directory
  --screenshot FILE   write a PNG of the view and exit (headless too: drawn offscreen)
  --at-seconds S      take the screenshot after S seconds of simulated time (default 0)
  --record-audio FILE mix the game's sound offscreen (no sound device) and write it to a WAV file
  --help              show this text
  --version           show the version

Commands:
  croquet leaderboard LEVEL_ID [--view combined|top|surrounding] [--limit N] [--data-dir DIR]
                      print a level's leaderboard as the online platform holds it
  croquet achievements [--data-dir DIR]
                      print the achievements and their progress
)";
}

engine::Result<Options> ParseCommandLine(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string inlineValue;
    bool hasInline = false;
    if (arg.rfind("--", 0) == 0) {
      if (auto eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasInline = true;
      }
    }
    auto value = [&](std::string& out) -> bool {
      if (hasInline) {
        out = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      o.command = Options::Command::Help;
    } else if (arg == "--version") {
      o.command = Options::Command::Version;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--seconds") {
      double s = 0;
      if (!value(v)) return Bad("--seconds needs a number of seconds");
      if (!ParseDouble(v, s) || s < 0) return Bad("--seconds: \"" + v + "\" is not a number of seconds of 0 or more");
      o.seconds = s;
    } else if (arg == "--frames") {
      int64_t n = 0;
      if (!value(v)) return Bad("--frames needs a number of frames");
      if (!ParseInt(v, n) || n < 0) return Bad("--frames: \"" + v + "\" is not a whole number of 0 or more");
      o.frames = n;
    } else if (arg == "--data-dir") {
      if (!value(v) || v.empty()) return Bad("--data-dir needs a directory");
      o.dataDir = v;
    } else if (arg == "--log-file") {
      if (!value(v) || v.empty()) return Bad("--log-file needs a file path");
      o.logFile = v;
    } else if (arg == "--screenshot") {
      if (!value(v) || v.empty()) return Bad("--screenshot needs a file path");
      o.screenshot = v;
    } else if (arg == "--record-audio") {
      if (!value(v) || v.empty()) return Bad("--record-audio needs a file path");
      o.recordAudio = v;
    } else if (arg == "--at-seconds") {
      double s = 0;
      if (!value(v)) return Bad("--at-seconds needs a number of seconds");
      if (!ParseDouble(v, s) || s < 0) return Bad("--at-seconds: \"" + v + "\" is not a number of seconds of 0 or more");
      o.screenshotAt = s;
    } else if (arg.rfind("-", 0) == 0) {
      return Bad("unknown option \"" + arg + "\"");
    } else {
      return Bad("unexpected argument \"" + arg + "\"");
    }
  }
  if (o.seconds && o.frames) return Bad("give either --seconds or --frames, not both");
  if (o.screenshotAt > 0.0 && o.screenshot.empty()) return Bad("--at-seconds goes with --screenshot");
  return o;
}

}  // namespace app
