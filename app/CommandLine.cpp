/*
 * Turns the argument list into an Options value, or into an error whose text names the problem.
 * ParseCommandLine walks the arguments once from left to right and checks each value as it reads
 * it. The rules between options run after that loop, so they see the final values and the order on
 * the command line plays no part in them. The first failure ends the parse. HelpText builds on
 * UsageLine and puts the controls, fetched at run time, between two blocks of fixed text.
 */
#include "app/CommandLine.h"

#include "app/bot/CourseList.h"
#include "player/ControlWords.h"

#include <charconv>
#include <cmath>

namespace app {
namespace {

// The Error converts to the Result that ParseCommandLine returns, so a failed check can return
// this directly.
engine::Error Bad(const std::string& message) { return engine::Error{message}; }

// Succeeds only when the whole string is one finite number. strtod skips leading spaces and takes
// exponents, so "1e3" gives 1000, while "5s" stops at the "s" and fails. It writes out even when
// it then returns false, so callers must test the result before they use the number.
bool ParseDouble(const std::string& s, double& out) {
  // On an empty string strtod converts nothing and leaves end at the terminator, which the test
  // below would accept as 0.
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  // isfinite turns away "inf", "nan" and numbers too large for a double, such as "1e999". A NaN
  // would otherwise slip through the callers' range checks, because each comparison with it is
  // false.
  return end && *end == '\0' && std::isfinite(out);
}

// Stricter than ParseDouble: from_chars takes no leading space and no "+", and reports a number
// beyond 64 bits as an error. The pointer test refuses leftovers, so "3.5" and "12x" fail although
// they start with digits.
bool ParseInt(const std::string& s, int64_t& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// Written by hand and not derived from the parser: a new option has to be added here, in HelpText
// and in ParseCommandLine.
std::string UsageLine() {
  return "usage: croquet [--headless] [--refresh-rate HZ] [--seconds S | --frames N] [--screenshot FILE [--at-seconds S]] [--record-audio FILE] [--xr sim|script|openxr] "
         "[--input FILE] [--record FILE] [--display-name NAME] [--msaa N] [--anisotropy N] [--scene NAME] [--start-level N] [--autoplay COURSES [--rounds N | --desktop] [--ghost]] [--data-dir DIR] [--log-file PATH] "
         "[--online URL [--player-name NAME] [--online-ca FILE]] [--replay FILE [--round-out FILE]] [--help] [--version]";
}

namespace {

/// The desktop's controls as the game names them (player/ControlWords.cpp), indented.
std::string DesktopControls() {
  std::string out = "Controls on the desktop (docs/controls.md):\n";
  const std::string list = ControlWords::ControlsList(ControlWords::Device::Desktop);
  size_t start = 0;
  // Copies the list line by line with two spaces in front. A last line without a newline ends at
  // the list's size, and a final newline adds no blank line: "a\nb" and "a\nb\n" both come out as
  // "  a\n  b\n".
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    out.append("  ").append(list, start, end - start).append("\n");
    // Steps past the newline. After a last line without one, start lands at size + 1, which also
    // ends the loop.
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string HelpText() {
  // The raw string begins with a line break, which ends the usage line. Spaces and breaks inside
  // it are printed as they stand, so the column layout is kept by hand.
  return UsageLine() + R"(

Play croquet: take the racket, strike the ball from the start stick through the hoops in order
to the end stick.

Options:
  --headless          no window and no sound device; frames are simulated at 90 Hz (or
                      --refresh-rate) as fast as the machine allows
  --refresh-rate HZ   the display's rate, 30 to 240 frames a second (default 90; headsets run at
                      72, 80, 90, 120 or 144): headless frames of 1/HZ s, a window paced at HZ.
                      Under OpenXR the headset's own rate holds
  --seconds S         stop after S seconds of simulated time
  --frames N          stop after N frames
  --data-dir DIR      where the saved game and the log live (default: $CROQUET_DATA_DIR, else
                      $XDG_DATA_HOME/croquet, else ~/.local/share/croquet); one game at a
                      time plays on a directory, a second copy on it stops with a message
  --log-file PATH     write the log to PATH instead of croquet.log in the data directory
  --screenshot FILE   write a PNG of the view and exit (headless too: drawn offscreen, that frame alone)
  --at-seconds S      take the screenshot after S seconds of simulated time (default 0)
  --record-audio FILE mix the game's sound offscreen (no sound device) and write it to a WAV file
  --xr sim|script|openxr
                      the input: the simulated headset on the desktop (the default), an input
                      file (--input), or a headset runtime through OpenXR (without one: the
                      simulated headset, after a line saying why)
  --input FILE        play the input file (docs/input.md); implies --xr script. A recording also
                      sets every frame's duration, and the run ends where the input ends
  --record FILE       write every frame's input and duration to FILE, to replay with --input
  --msaa 1|2|4|8      samples per pixel that smooth the edges (default 4, as far as the
                      graphics driver goes; with a driver that draws on the CPU 1 in the
                      window and the headset); 1 turns multisampling off for a faster frame
  --anisotropy N      sharpness of textures seen at a slant, 1 (off) to 16 (default 4; with
                      a driver that draws on the CPU 1 in the window and the headset)
  --display-name NAME the display name the headset reports (default "oculus display", which
                      brings up the online services)
  --scene NAME        the first scene (default Loading, which loads Game; Sandbox is a small
                      one with one course)
  --start-level N     load and start course N (1 is the tutorial) as the level panels would
  --autoplay COURSES  a bot plays the courses (all, 3, 3-5 or 1,3-5) through the menus and the
                      hands, in order, replaying open courses for stars where one is locked;
                      prints one JSON line per course and exits 0 when every one was finished.
                      It starts as a player does, with the loading scene, and records its input
                      (--record, by default autoplay.input in the data directory)
  --rounds N          with --autoplay: play the whole list N times over in one run (later
                      rounds replay courses already won); one JSON line per course played
  --ghost             with --autoplay: on each course's panel the bot first picks the first
                      ghost offered (its own best round, or an entry's) and plays against it
  --desktop           with --autoplay: the bot plays at the desk, with the keyboard and the
                      mouse through the simulated headset (Space to line up, the mouse to aim
                      and pull); its recording holds key and mouse events only. It plays the
                      courses in order, the tutorial first, and does not replay for stars
  --online URL        keep leaderboards and achievements on the online service at URL
                      (https://HOST[:PORT], or http://127.0.0.1:PORT on this machine) with every
                      player there, instead of the stand-in file in the data directory; the
                      setting "OnlineServer" in the saved game does the same for every run
  --player-name NAME  the name other players see on the online service (default Player)
  --online-ca FILE    trust the certificates in FILE (PEM) for the online service
  --replay FILE       play a round again (a course's recording, docs/input.md): in a window at
                      its pace (Space pause, Up/Down speed, Right a frame while paused, Escape
                      quit); with --headless as fast as possible, printing one JSON line with
                      the result it reaches and whether it is the one the round claims
  --round-out FILE    with --replay: write the round as replayed, with its ghost's track
  --help              show this text
  --version           show the version

)" + DesktopControls() +
         R"(
Commands:
  croquet leaderboard LEVEL_ID [--view combined|top|surrounding] [--limit N] [--data-dir DIR]
                      print a level's leaderboard as the online platform holds it
  croquet achievements [--data-dir DIR]
                      print the achievements and their progress
)";
}

// Expects the arguments without the program's own name, since a bare word is refused. An option
// given twice keeps its last value, but each value must pass its check.
engine::Result<Options> ParseCommandLine(const std::vector<std::string>& args) {
  Options o;
  // o.rounds is 1 both by default and after "--rounds 1", so the checks after the loop need this
  // to tell the two apart.
  bool roundsGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string inlineValue;
    bool hasInline = false;
    if (arg.rfind("--", 0) == 0) {
      // Splits at the first "=" only, so a value may hold more of them: "--scene=A=B" gives
      // "--scene" and "A=B".
      if (auto eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasInline = true;
      }
    }
    // Yields the inline value or else the next argument, and moves i so that the loop does not
    // read that argument again as an option. Call it once per option. The next argument is taken
    // whatever it starts with, so "--seconds -1" reaches the range check.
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
    // Lists the options that never ask for a value. A new one must be added here too, or
    // "--headless=no" in its form would switch it on and drop the "no" silently.
    const bool flag = arg == "--help" || arg == "-h" || arg == "--version" || arg == "--headless" || arg == "--desktop" ||
                      arg == "--ghost";
    if (flag && hasInline) return Bad(arg + " takes no value (got \"" + arg + "=" + inlineValue + "\")");
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this: a bad option later on the line is still an error, and a later
      // --version replaces the command.
      o.command = Options::Command::Help;
    } else if (arg == "--version") {
      o.command = Options::Command::Version;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--seconds") {
      double s = 0;
      if (!value(v)) return Bad("--seconds needs a number of seconds");
      if (!ParseDouble(v, s) || s < 0) return Bad("--seconds: \"" + v + "\" is not a number of seconds of 0 or more");
      // A given 0 differs from an unset value: RunGame makes it a limit of 0 frames, while unset
      // means no limit. At the default 90 Hz, 2 seconds become 180 frames.
      o.seconds = s;
    } else if (arg == "--refresh-rate") {
      double hz = 0;
      if (!value(v)) return Bad("--refresh-rate needs a number of frames a second");
      // Both ends are allowed. The lower bound also keeps FrameSeconds from dividing by zero.
      if (!ParseDouble(v, hz) || hz < 30 || hz > 240)
        return Bad("--refresh-rate: \"" + v + "\" is not a rate from 30 to 240 frames a second");
      o.refreshRate = hz;
    } else if (arg == "--frames") {
      int64_t n = 0;
      if (!value(v)) return Bad("--frames needs a number of frames");
      if (!ParseInt(v, n) || n < 0) return Bad("--frames: \"" + v + "\" is not a whole number of 0 or more");
      o.frames = n;
    } else if (arg == "--data-dir") {
      // "--data-dir=" yields an empty string, and value still succeeds. An empty string in Options
      // stands for an option not given, so an empty value is refused here instead of being
      // ignored.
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
    } else if (arg == "--xr") {
      if (!value(v)) return Bad("--xr needs sim, script or openxr");
      // Even "--xr sim" moves the field off Default, and the checks after the loop read that as
      // "--xr was given".
      if (v == "sim") o.xr = Options::XRBackend::Sim;
      else if (v == "script") o.xr = Options::XRBackend::Script;
      else if (v == "openxr") o.xr = Options::XRBackend::OpenXR;
      else return Bad("--xr: \"" + v + "\" is not one of sim, script, openxr");
    } else if (arg == "--input") {
      if (!value(v) || v.empty()) return Bad("--input needs an input file");
      o.inputFile = v;
    } else if (arg == "--record") {
      if (!value(v) || v.empty()) return Bad("--record needs a file path");
      o.recordFile = v;
    } else if (arg == "--online") {
      // rfind from position 0 tests for a prefix. It is case-sensitive and looks at the scheme
      // alone; an empty value fails it as well.
      if (!value(v) || !(v.rfind("https://", 0) == 0 || v.rfind("http://", 0) == 0))
        return Bad("--online needs the service's URL, such as https://scores.example.org");
      o.online = v;
    } else if (arg == "--player-name") {
      if (!value(v) || v.empty()) return Bad("--player-name needs a name");
      o.playerName = v;
    } else if (arg == "--online-ca") {
      if (!value(v) || v.empty()) return Bad("--online-ca needs a certificate file");
      o.onlineCa = v;
    } else if (arg == "--display-name") {
      // An empty name passes here: displayName is an optional, so given and not given stay apart
      // without help from the text.
      if (!value(v)) return Bad("--display-name needs a name");
      o.displayName = v;
    } else if (arg == "--msaa") {
      int64_t n = 0;
      if (!value(v)) return Bad("--msaa needs a number of samples: 1, 2, 4 or 8");
      if (!ParseInt(v, n) || (n != 1 && n != 2 && n != 4 && n != 8)) return Bad("--msaa: \"" + v + "\" is not 1, 2, 4 or 8");
      o.samples = static_cast<int>(n);
    } else if (arg == "--anisotropy") {
      double a = 0;
      if (!value(v)) return Bad("--anisotropy needs a number from 1 to 16");
      // Fractions such as 2.5 are accepted. The range is checked before the value is narrowed to
      // float.
      if (!ParseDouble(v, a) || a < 1 || a > 16) return Bad("--anisotropy: \"" + v + "\" is not a number from 1 to 16");
      o.anisotropy = static_cast<float>(a);
    } else if (arg == "--scene") {
      if (!value(v) || v.empty()) return Bad("--scene needs a scene name, such as Game");
      o.scene = v;
    } else if (arg == "--start-level") {
      int64_t n = 0;
      if (!value(v)) return Bad("--start-level needs a course number");
      // Only a general upper bound. How many courses the game has is known once the scene is read,
      // and RunGame checks the number against that.
      if (!ParseInt(v, n) || n < 1 || n > bot::kMaxCourseNumber)
        return Bad("--start-level: \"" + v + "\" is not a course number (1 is the tutorial)");
      o.startLevel = static_cast<int>(n);
    } else if (arg == "--autoplay") {
      if (!value(v)) return Bad("--autoplay needs the courses to play: all, a number, a range such as 3-5 or a list such as 1,3-5");
      // The parsed list is used only to check the syntax, then dropped. Options keeps the text,
      // which RunGame parses again and resolves against the real number of courses.
      if (auto list = bot::ParseCourseList(v); !list) return Bad(list.ErrorMessage());
      o.autoplay = v;
    } else if (arg == "--replay") {
      if (!value(v) || v.empty()) return Bad("--replay needs a round file");
      o.replay = v;
    } else if (arg == "--round-out") {
      if (!value(v) || v.empty()) return Bad("--round-out needs a file path");
      o.roundOut = v;
    } else if (arg == "--desktop") {
      o.desktopBot = true;
    } else if (arg == "--ghost") {
      o.ghostBot = true;
    } else if (arg == "--rounds") {
      int64_t n = 0;
      if (!value(v)) return Bad("--rounds needs a number of rounds");
      if (!ParseInt(v, n) || n < 1 || n > 100000) return Bad("--rounds: \"" + v + "\" is not a number of rounds from 1 to 100000");
      o.rounds = static_cast<int>(n);
      roundsGiven = true;
    } else if (arg.rfind("-", 0) == 0) {
      // Must stay below the known options. The inline value is already cut off, so "--foo=3" is
      // reported as "--foo".
      return Bad("unknown option \"" + arg + "\"");
    } else {
      return Bad("unexpected argument \"" + arg + "\"");
    }
  }
  // Tests whether each was given, not its value, so "--seconds 0 --frames 0" is refused too.
  if (o.seconds && o.frames) return Bad("give either --seconds or --frames, not both");
  if (o.screenshotAt > 0.0 && o.screenshot.empty()) return Bad("--at-seconds goes with --screenshot");
  // Has to come before Default is resolved below. After that step xr reads Sim even when --xr was
  // not given, and every --autoplay run would be refused here; the --replay check depends on the
  // same order.
  if (!o.autoplay.empty() && (o.xr != Options::XRBackend::Default || !o.inputFile.empty()))
    return Bad("--autoplay plays with its own hands; it does not go with --xr or --input");
  if (roundsGiven && o.autoplay.empty()) return Bad("--rounds counts the bot's rounds; it goes with --autoplay");
  if (o.desktopBot && o.autoplay.empty()) return Bad("--desktop has the bot play at the desk; it goes with --autoplay");
  // RunGame hands the ghost setting to the bot with hands only, so with --desktop it would have no
  // effect.
  if (o.ghostBot && (o.autoplay.empty() || o.desktopBot))
    return Bad("--ghost has the bot pick a ghost; it goes with --autoplay, not --desktop");
  // The desktop bot is built without a round count, so a given one is refused rather than ignored.
  if (o.desktopBot && roundsGiven) return Bad("--desktop plays the list once; it does not go with --rounds");
  if (!o.autoplay.empty() && o.startLevel)
    return Bad("--autoplay chooses its courses in the menu; it does not go with --start-level");
  if (!o.roundOut.empty() && o.replay.empty()) return Bad("--round-out writes a replayed round; it goes with --replay");
  if (!o.replay.empty() && (!o.autoplay.empty() || !o.inputFile.empty() || o.startLevel || o.xr != Options::XRBackend::Default))
    return Bad("--replay plays the round's own input; it does not go with --autoplay, --input, --xr or --start-level");
  // Settles the choice left open: "--input FILE" alone gives Script, neither option gives Sim. An
  // explicit --xr is kept and tested by the two checks that follow.
  if (o.xr == Options::XRBackend::Default) o.xr = o.inputFile.empty() ? Options::XRBackend::Sim : Options::XRBackend::Script;
  // Reached only by an explicit "--xr script", because Default becomes Script only when there is
  // an input file.
  if (o.xr == Options::XRBackend::Script && o.inputFile.empty()) return Bad("--xr script needs --input FILE");
  // The input file is loaded only for Script, so with sim or openxr it would go unread.
  if (o.xr != Options::XRBackend::Script && !o.inputFile.empty())
    return Bad("--input is read by the scripted input; it does not go with this --xr");
  // From here on xr is no longer Default, and it is Script exactly when inputFile is set.
  return o;
}

}  // namespace app
