/*
 * Reads, replays and writes input as lines of text, each mostly a time and what changes then.
 * InputScriptParser checks the text and fills an InputScript, whose lists come out sorted because
 * times may not go backwards. InputScriptPlayer and DesktopInputPlayer walk those lists with
 * cursors that only move forward, so each needs times that do not decrease and a fresh player to
 * start over. InputRecorder writes the same format, mainly the changes from frame to frame, with
 * enough digits to read the numbers back unchanged.
 */
#include "engine/xr/InputFile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/base/Files.h"
#include "engine/base/Format.h"
#include "engine/render/WindowInput.h"

namespace engine {

// ---- parsing ----

class InputScriptParser {
 public:
  // Keeps a view of the text and a reference to the script, so both must outlive the parser.
  InputScriptParser(std::string_view text, InputScript& out) : text(text), out(out) {}

  // Cuts the text into lines, splits each into words and passes them to Line, stopping at the
  // first error. Blank and comment lines give no words but are still counted, so messages name the
  // line an editor shows.
  Result<void> Run() {
    size_t pos = 0;
    // With <= a last line without a line break is read as well; after a final line break this only
    // adds an empty line.
    while (pos <= text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      ++line;
      std::string_view raw = text.substr(pos, end - pos);
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      if (auto r = Tokenize(raw); !r) return r;
      if (!tokens.empty())
        if (auto r = Line(); !r) return r;
      pos = end + 1;
    }
    // An "end" line does not stop the parsing; it only sets the end time in place of the last
    // entry's time. Entries at 1 and 4 end the script at 4, or at 6 with "6 end" after them.
    out.endTime = hasEnd ? endTime : lastTime;
    return {};
  }

 private:
  struct Token {
    std::string text;
    bool quoted = false;
  };

  Error Fail(const std::string& what) const { return Error{out.fileName + ": line " + std::to_string(line) + ": " + what}; }
  // A word of the file as a message shows it: control bytes written as \xNN (a binary file must
  // not drive the terminal), and cut short, since a garbage file may be one long word.
  static std::string Quote(const std::string& s) {
    constexpr size_t kShown = 40;
    std::string q = "\"";
    for (size_t i = 0; i < s.size() && i < kShown; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x20 || c == 0x7f) {
        static const char hex[] = "0123456789abcdef";
        q += "\\x";
        // Two hex digits, high half first: the escape byte 0x1b gives 1 and b, shown as \x1b. The
        // unsigned type above keeps both indexes between 0 and 15.
        q += hex[c >> 4];
        q += hex[c & 15];
      } else {
        q += static_cast<char>(c);
      }
    }
    if (s.size() > kShown) q += "...";
    return q + "\"";
  }

  Result<void> Tokenize(std::string_view s) {
    tokens.clear();
    size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      if (c == '#') break;
      Token t;
      if (c == '"') {
        t.quoted = true;
        ++i;
        bool closed = false;
        while (i < s.size()) {
          char d = s[i++];
          if (d == '\\' && i < s.size()) {
            t.text += s[i++];
          } else if (d == '"') {
            closed = true;
            break;
          } else {
            t.text += d;
          }
        }
        if (!closed) return Fail("a text in double quotes is not closed");
      } else {
        while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '#') t.text += s[i++];
      }
      tokens.push_back(std::move(t));
    }
    return {};
  }

  bool More() const { return next < tokens.size(); }
  // Needs More() to be true; unlike Take it has no fallback at the end of the line.
  const std::string& Peek() const { return tokens[next].text; }
  // Returns an empty string at the end of the line, which a quoted empty text gives as well.
  // Callers that must tell the two apart ask More() first.
  std::string Take() { return More() ? tokens[next++].text : std::string(); }

  // Accepts a word only if the number uses all of it: for "1.5x" strtod stops at the x and the
  // word is refused. The finite check turns away inf, nan and values too large for a double.
  static bool ToDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(v);  // the whole word, NUL bytes included
  }
  static bool ToFloat(const std::string& s, float& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    // Reads straight to float, so the decimal is rounded once and the nine digits written by the
    // recorder give back the same float.
    v = std::strtof(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(v);
  }

  // Takes one word as a number between lo and hi, both included. On failure v may already hold the
  // refused number, so callers return the error without using it.
  Result<void> Number(const std::string& what, float& v, float lo, float hi) {
    std::string s = Take();
    if (s.empty()) return Fail(what + " is missing a number at the end of the line");
    if (!ToFloat(s, v)) return Fail(what + ": expected a number, got " + Quote(s));
    if (v < lo || v > hi) return Fail(what + ": expected a number from " + Format(lo) + " to " + Format(hi) + ", got " + Quote(s));
    return {};
  }
  static std::string Format(float v) {
    std::ostringstream o;
    o << v;
    return o.str();
  }

  Result<void> Bool(const std::string& what, bool& v) {
    std::string s = Take();
    if (s == "1" || s == "true" || s == "on") v = true;
    else if (s == "0" || s == "false" || s == "off") v = false;
    else return Fail(what + ": expected 1 or 0 (true or false), got " + (s.empty() ? std::string("nothing") : Quote(s)));
    return {};
  }

  // Handles one line by its first word. The untimed forms (croquet-input, desktop, display, frame)
  // leave the running time alone; anything else must be a time, followed by what happens then.
  Result<void> Line() {
    next = 0;
    const std::string first = Take();
    if (first == "croquet-input") {
      std::string v = Take();
      if (v != "1") return Fail("this program reads input files of version 1, got version " + (v.empty() ? "nothing" : Quote(v)));
      return Done();
    }
    if (first == "desktop") {
      if (auto r = Desktop(); !r) return r;
      return Done();
    }
    if (first == "display") {
      if (!More()) return Fail("\"display\" needs the display device's name, such as \"oculus display\"");
      out.displayName = Take();
      out.hasDisplayName = true;
      return Done();
    }
    if (first == "frame") {
      std::string v = Take();
      double d = 0;
      if (!ToDouble(v, d) || d <= 0)
        return Fail("\"frame\" needs the frame's duration in seconds, a number above 0, got " + (v.empty() ? "nothing" : Quote(v)));
      // Durations form a list of their own and do not move the time of the entries, which carry
      // theirs explicitly.
      out.frameDurations.push_back(d);
      return Done();
    }
    double t = 0;
    if (!first.empty() && first[0] == '+') {
      double dt = 0;
      // The sign is cut off before reading, so "+-1" gives -1 and is refused. After an entry at 2,
      // "+0.5" means 2.5 and another "+0.5" means 3.
      if (!ToDouble(first.substr(1), dt) || dt < 0)
        return Fail("expected a time step such as +0.5 (seconds after the entry before), got " + Quote(first));
      t = lastTime + dt;
    } else if (!ToDouble(first, t)) {
      return Fail("expected a time in seconds or one of croquet-input, display, desktop, frame; got " + Quote(first));
    }
    // Steps can add up beyond what a double holds; an endless script would never end the run.
    if (!std::isfinite(t)) return Fail("the time " + first + " is too far from the start");
    if (t < 0) return Fail("the time " + first + " is negative; times count seconds from the start");
    // Equal times are allowed, so several things can happen at once. Refusing earlier ones keeps
    // the lists sorted, which the players rely on.
    if (t < lastTime)
      return Fail("the time " + first + " is earlier than the entry before it (" + FormatGeneral(lastTime) +
                  "); times must not go backwards");
    lastTime = t;
    if (!More())
      return Fail("expected what happens at " + first + ": left, right, head, headset, app, key, mouse, wheel, window or end");
    std::string what = Take();
    if (what == "end") {
      hasEnd = true;
      endTime = t;
      return Done();
    }
    if (what == "key" || what == "mouse" || what == "wheel" || what == "window") {
      if (auto r = Desktop(); !r) return r;
      return DesktopLine(t, what);
    }
    // Checked before any state is stored, so a mixed file fails at the first line of the other
    // sort.
    if (auto r = Devices(what); !r) return r;
    if (what == "app") {
      std::string e = Take();
      if (e == "pause") out.events.push_back({t, ApplicationEvent::Pause});
      else if (e == "resume") out.events.push_back({t, ApplicationEvent::Resume});
      else return Fail("\"app\" is followed by pause or resume, got " + (e.empty() ? "nothing" : Quote(e)));
      return Done();
    }
    if (what == "headset") return HeadsetLine(t);
    XRNode node;
    if (what == "left") node = XRNode::LeftHand;
    else if (what == "right") node = XRNode::RightHand;
    else if (what == "head") node = XRNode::Head;
    else
      return Fail("unknown device " + Quote(what) + "; expected left, right, head, headset, app, key, mouse, wheel, window or end");
    if (!More())
      return Fail("expected a feature of " + what + ": pose, grip, trigger, stick, primary, menu, connected, name or features");
    // One line may set several features at the same time: "1 left grip 0.5 trigger 1" adds a key
    // at 1 to both lists.
    while (More())
      if (auto r = DeviceFeature(t, node); !r) return r;
    return {};
  }

  // Closes the line forms with a fixed number of words, so a leftover word is an error instead of
  // being ignored. Device lines need no such call, because their loop reads until no word is left.
  Result<void> Done() {
    if (More()) return Fail("unexpected " + Quote(Peek()) + " at the end of the line");
    return {};
  }

  // A file holds either device states or desktop events: the simulated headset turns the events
  // into device states itself, and the two would fight over the hands.
  Result<void> Desktop() {
    if (!firstDeviceLine.empty())
      return Fail("a desktop input file holds keyboard and mouse events only, but line " + firstDeviceLine +
                  " sets a device; write device states and desktop events in separate files");
    out.desktop = true;
    if (firstDesktopLine.empty()) firstDesktopLine = std::to_string(line);
    return {};
  }
  Result<void> Devices(const std::string& what) {
    // Other words pass, so that a misspelt device gets the "unknown device" message from Line.
    if (what != "left" && what != "right" && what != "head" && what != "headset" && what != "app") return {};
    if (out.desktop)
      return Fail("\"" + what + "\" sets a device, but this is a desktop input file (line " +
                  (firstDesktopLine.empty() ? std::string("1") : firstDesktopLine) +
                  "); write device states and desktop events in separate files");
    // Only the first such line is kept, for the message that Desktop gives when a desktop line
    // follows.
    if (firstDeviceLine.empty()) firstDeviceLine = std::to_string(line);
    return {};
  }

  Result<void> UpDown(const std::string& what, bool& down) {
    std::string s = Take();
    if (s == "down") down = true;
    else if (s == "up") down = false;
    else return Fail(what + ": expected down or up, got " + (s.empty() ? std::string("nothing") : Quote(s)));
    return {};
  }

  // Fills one event whose fields depend on its type: Code holds a key or button, Down a press or
  // the focus, and Value a cursor position, wheel step or size.
  Result<void> DesktopLine(double t, const std::string& what) {
    InputScript::DesktopEvent e;
    e.Time = t;
    using Kind = InputScript::DesktopEvent::Kind;
    if (what == "key") {
      std::string name = Take();
      if (name.empty()) return Fail("\"key\" needs a key's name, such as W, space, escape, f1 or leftshift, and down or up");
      e.Type = Kind::Key;
      e.Code = Keys::FromName(name);
      if (e.Code < 0)
        return Fail("unknown key " + Quote(name) +
                    "; expected a letter, a digit or a name such as space, escape, enter, tab, left, f1, leftshift");
      if (auto r = UpDown("key " + name, e.Down); !r) return r;
    } else if (what == "mouse") {
      // Only looked at, not taken: if it is no button it must still be there for Number to read as
      // x.
      std::string first = More() ? Peek() : std::string();
      int button = first == "left" ? 0 : first == "right" ? 1 : first == "middle" ? 2 : -1;
      // Buttons count from 1 in the file and from 0 in the event: "button4" gives '4' - '1' = 3,
      // and "button1" is the same as "left".
      if (first.size() == 7 && first.compare(0, 6, "button") == 0 && first[6] >= '1' && first[6] <= '8') button = first[6] - '1';
      if (button >= 0) {
        Take();
        e.Type = Kind::Button;
        e.Code = button;
        if (auto r = UpDown("mouse " + first, e.Down); !r) return r;
      } else {
        if (first.empty())
          return Fail("\"mouse\" needs the cursor's x y in window pixels, or a button (left, right, middle) and down or up");
        e.Type = Kind::Cursor;
        if (auto r = Number("mouse x", e.Value.x, -1e6f, 1e6f); !r) return r;
        if (auto r = Number("mouse y", e.Value.y, -1e6f, 1e6f); !r) return r;
      }
    } else if (what == "wheel") {
      e.Type = Kind::Wheel;
      if (auto r = Number("wheel x", e.Value.x, -1e4f, 1e4f); !r) return r;
      if (auto r = Number("wheel y", e.Value.y, -1e4f, 1e4f); !r) return r;
    } else {  // window
      std::string which = Take();
      if (which == "focus") {
        e.Type = Kind::Focus;
        if (auto r = Bool("window focus", e.Down); !r) return r;
      } else if (which == "size") {
        e.Type = Kind::Size;
        if (auto r = Number("window width", e.Value.x, 0.0f, 65536.0f); !r) return r;
        if (auto r = Number("window height", e.Value.y, 0.0f, 65536.0f); !r) return r;
        // Fractions are refused here because the player later converts the size to int, which
        // would drop them silently.
        if (e.Value != glm::floor(e.Value)) return Fail("window size: expected whole numbers of pixels");
      } else {
        return Fail("\"window\" is followed by focus or size, got " + (which.empty() ? std::string("nothing") : Quote(which)));
      }
    }
    out.desktopEvents.push_back(e);
    return Done();
  }

  Result<void> HeadsetLine(double t) {
    std::string which = Take();
    // Each word only selects the list; the value is then read and stored in one place for the four
    // of them.
    std::vector<InputScript::Key<bool>>* track = nullptr;
    auto& h = out.headset;
    if (which == "focus") track = &h.InputFocus;
    else if (which == "vrfocus") track = &h.VRFocus;
    else if (which == "user") track = &h.UserPresent;
    else if (which == "present") track = &h.HeadsetPresent;
    else
      return Fail("\"headset\" is followed by focus, vrfocus, user or present, got " + (which.empty() ? "nothing" : Quote(which)));
    bool v = false;
    if (auto r = Bool("headset " + which, v); !r) return r;
    track->push_back({t, v});
    return Done();
  }

  // Reads one feature with its values and appends a key at time t to that device's list. It leaves
  // any words after them for the next call from Line.
  Result<void> DeviceFeature(double t, XRNode node) {
    InputScript::DeviceTrack& d = out.devices[static_cast<size_t>(node)];
    std::string f = Take();
    if (f == "pose") {
      float x, y, z;
      if (auto r = Number("pose x", x, -1e6f, 1e6f); !r) return r;
      if (auto r = Number("pose y", y, -1e6f, 1e6f); !r) return r;
      if (auto r = Number("pose z", z, -1e6f, 1e6f); !r) return r;
      Quat q;
      if (More() && Peek() == "quat") {
        Take();
        float qx, qy, qz, qw;
        // The limits leave room for hand-written rotations that are not of unit length; the length
        // is dealt with below.
        if (auto r = Number("quat x", qx, -2, 2); !r) return r;
        if (auto r = Number("quat y", qy, -2, 2); !r) return r;
        if (auto r = Number("quat z", qz, -2, 2); !r) return r;
        if (auto r = Number("quat w", qw, -2, 2); !r) return r;
        q = MakeQuat(qx, qy, qz, qw);
        float len = glm::length(q);
        // Such a rotation has no direction and could not be divided by its length.
        if (len < 1e-6f) return Fail("\"quat\" needs a rotation; 0 0 0 0 is none");
        // Recorded rotations read back bit for bit; only hand-written ones far from unit length
        // are normalised.
        if (std::fabs(len - 1.0f) > 1e-3f) q = q / len;
      } else {
        float rx, ry, rz;
        if (!More())
          return Fail("\"pose\" needs x y z in metres and a rotation: three angles in degrees, or quat and four numbers");
        if (auto r = Number("pose angle about x", rx, -1e4f, 1e4f); !r) return r;
        if (auto r = Number("pose angle about y", ry, -1e4f, 1e4f); !r) return r;
        if (auto r = Number("pose angle about z", rz, -1e4f, 1e4f); !r) return r;
        q = FromEuler(Vec3(rx, ry, rz));
      }
      d.Poses.push_back({t, Vec3(x, y, z), q});
    } else if (f == "grip" || f == "trigger") {
      float v;
      if (auto r = Number(f, v, 0.0f, 1.0f); !r) return r;
      (f == "grip" ? d.Grip : d.Trigger).push_back({t, v});
    } else if (f == "stick") {
      float x, y;
      if (auto r = Number("stick x", x, -1.0f, 1.0f); !r) return r;
      if (auto r = Number("stick y", y, -1.0f, 1.0f); !r) return r;
      d.Thumbstick.push_back({t, Vec2(x, y)});
    } else if (f == "primary" || f == "menu" || f == "connected") {
      bool v;
      if (auto r = Bool(f, v); !r) return r;
      (f == "primary" ? d.PrimaryButton : f == "menu" ? d.MenuButton : d.Connected).push_back({t, v});
    } else if (f == "name") {
      if (!More()) return Fail("\"name\" needs the device's name");
      d.Names.push_back({t, Take()});
    } else if (f == "features") {
      uint32_t bits = 0;
      if (!More()) return Fail("\"features\" needs a list: pose stick grip trigger primary menu haptics, all or none");
      // Takes the rest of the line as feature words, so "features" has to be the last feature on
      // its line. The bits add up: "pose grip" sets both, while "none" adds nothing.
      while (More()) {
        std::string w = Take();
        if (w == "pose") bits |= XRFeature::Pose;
        else if (w == "stick") bits |= XRFeature::Thumbstick;
        else if (w == "grip") bits |= XRFeature::Grip;
        else if (w == "trigger") bits |= XRFeature::Trigger;
        else if (w == "primary") bits |= XRFeature::PrimaryButton;
        else if (w == "menu") bits |= XRFeature::MenuButton;
        else if (w == "haptics") bits |= XRFeature::Haptics;
        else if (w == "all") bits |= XRFeature::All;
        else if (w == "none") bits |= 0;
        else return Fail("unknown feature " + Quote(w) + "; expected pose stick grip trigger primary menu haptics, all or none");
      }
      d.Features.push_back({t, bits});
    } else {
      return Fail("unknown feature " + Quote(f) +
                  "; expected pose, grip, trigger, stick, primary, menu, connected, name or features");
    }
    return {};
  }

  std::string_view text;
  InputScript& out;
  // Raised before a line is read, so the first line is 1 in messages.
  int line = 0;
  std::vector<Token> tokens;
  size_t next = 0;
  // Time of the latest entry: the base for "+" steps and the earliest time the next entry may
  // have.
  double lastTime = 0.0;
  double endTime = 0.0;
  bool hasEnd = false;
  // Line numbers as text, empty until a line of that sort is seen; they tell Desktop and Devices
  // which sort came first.
  std::string firstDeviceLine, firstDesktopLine;
};

Result<InputScript> InputScript::Parse(std::string_view text, const std::string& fileName) {
  InputScript script;
  script.fileName = fileName;
  InputScriptParser parser(text, script);
  // The error is wrapped anew because Run returns a Result without a value; a script filled only
  // in part is dropped.
  if (auto r = parser.Run(); !r) return Error{r.ErrorMessage()};
  return script;
}

Result<InputScript> InputScript::Load(const std::string& path) {
  auto text = ReadWholeFile(path);
  if (!text) return Error{text.ErrorMessage()};
  // The path also serves as the name that starts each parse error.
  return Parse(text.Value(), path);
}

// ---- playing ----

InputScriptPlayer::InputScriptPlayer(const InputScript& s) : script(s) {}

namespace {

// Moves next past the keys due by time t and tells whether it moved. Leaving the tolerance aside,
// keys at 0, 1 and 3 with t = 2 bring next from 0 to 2, the first key still to come. The tolerance
// lets a key count when rounding puts the frame's time slightly before it.
template <class T>
bool Advance(const std::vector<InputScript::Key<T>>& keys, size_t& next, double t) {
  size_t before = next;
  while (next < keys.size() && keys[next].Time <= t + InputScript::kTimeTolerance) ++next;
  return next != before;
}

// Writes the latest key that came due, and nothing when none did. The value therefore has to
// survive in the caller's frame from one call to the next. When several keys fall due together
// only the last one shows.
template <class T, class U>
void Hold(const std::vector<InputScript::Key<T>>& keys, size_t& next, double t, U& value) {
  if (Advance(keys, next, t)) value = keys[next - 1].Value;
}

}  // namespace

// Brings the frame to time t: plain states switch at their keys, poses are interpolated between
// theirs, and application events are handed over once. Values without a due key keep what the
// frame already holds.
void InputScriptPlayer::Evaluate(double t, XRFrameInput& frame) {
  for (int n = 0; n < kXRNodeCount; ++n) {
    const InputScript::DeviceTrack& track = script.Device(static_cast<XRNode>(n));
    DeviceCursor& c = cursors[static_cast<size_t>(n)];
    XRDeviceState& d = frame.Devices[static_cast<size_t>(n)];
    Hold(track.Connected, c.connected, t, d.Connected);
    Hold(track.Names, c.names, t, d.Name);
    Hold(track.Features, c.features, t, d.Features);
    Hold(track.Thumbstick, c.thumbstick, t, d.Thumbstick);
    Hold(track.Grip, c.grip, t, d.Grip);
    Hold(track.Trigger, c.trigger, t, d.Trigger);
    Hold(track.PrimaryButton, c.primary, t, d.PrimaryButton);
    Hold(track.MenuButton, c.menu, t, d.MenuButton);

    const auto& poses = track.Poses;
    // Without any pose key the pose in the frame is left as it is.
    if (poses.empty()) continue;
    while (c.poses < poses.size() && poses[c.poses].Time <= t + InputScript::kTimeTolerance) ++c.poses;
    // The cursor is the index of the first pose still to come. Before the first key the first pose
    // applies, after the last key the last one, so nothing is extrapolated.
    if (c.poses == 0 || c.poses == poses.size()) {
      const auto& k = c.poses == 0 ? poses.front() : poses.back();
      d.Position = k.Position;
      d.Rotation = k.Rotation;
      continue;
    }
    const auto& k0 = poses[c.poses - 1];
    const auto& k1 = poses[c.poses];
    double span = k1.Time - k0.Time;
    // Between keys at 1.0 and 1.5, t = 1.25 gives u = 0.5. The tolerance can let k0 count slightly
    // early, which makes u negative; the test below then uses k0 itself.
    float u = span > 0 ? static_cast<float>((t - k0.Time) / span) : 1.0f;
    // A pose standing still, or a frame exactly on its key, reads the key bit for bit: recordings
    // replay exactly.
    if (u <= 0.0f || (k0.Position == k1.Position && k0.Rotation == k1.Rotation)) {
      d.Position = k0.Position;
      d.Rotation = k0.Rotation;
    } else {
      d.Position = Lerp(k0.Position, k1.Position, u);
      d.Rotation = Slerp(k0.Rotation, k1.Rotation, u);
    }
  }
  HeadsetState& h = frame.Headset;
  Hold(script.Headset().InputFocus, focus, t, h.InputFocus);
  Hold(script.Headset().VRFocus, vrFocus, t, h.VRFocus);
  Hold(script.Headset().UserPresent, user, t, h.UserPresent);
  Hold(script.Headset().HeadsetPresent, present, t, h.HeadsetPresent);
  // Unlike the states above, each event is delivered, even when several fall in one frame, and the
  // cursor keeps it from being sent again.
  const auto& ev = script.Events();
  while (events < ev.size() && ev[events].Time <= t + InputScript::kTimeTolerance) frame.AddEvent(ev[events++].Value);
}

void DesktopInputPlayer::Apply(double t, WindowInput& in) {
  using Kind = InputScript::DesktopEvent::Kind;
  // The events of one frame go in between BeginFrame and EndFrame, in file order, so that the
  // window input sees them as a single frame.
  in.BeginFrame();
  const auto& ev = script.DesktopEvents();
  for (; next < ev.size() && ev[next].Time <= t + InputScript::kTimeTolerance; ++next) {
    const InputScript::DesktopEvent& e = ev[next];
    switch (e.Type) {
      case Kind::Key: in.SetKey(e.Code, e.Down); break;
      case Kind::Button: in.SetMouseButton(e.Code, e.Down); break;
      case Kind::Cursor: in.SetCursorPosition(e.Value); break;
      // Wheel steps of one frame add up, while a later cursor position, focus or size replaces the
      // earlier one.
      case Kind::Wheel: in.Scroll += e.Value; break;
      case Kind::Focus: in.Focused = e.Down; break;
      case Kind::Size:
        in.FramebufferWidth = static_cast<int>(e.Value.x);
        in.FramebufferHeight = static_cast<int>(e.Value.y);
        break;
    }
  }
  in.EndFrame();
}

// ---- recording ----

Result<std::unique_ptr<InputRecorder>> InputRecorder::Open(const std::string& path, const std::string& displayName, Kind kind) {
  // Mode "w" empties an existing file at that path. The stream is write-only, so Text cannot read
  // it back; that takes a recorder from OpenTemporary.
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return Error{path + ": cannot be opened for writing the recording"};
  return Begin(f, path, displayName, kind);
}

Result<std::unique_ptr<InputRecorder>> InputRecorder::OpenTemporary(const std::string& displayName) {
  // The stream is open for both writing and reading, and the system removes the file once it is
  // closed.
  std::FILE* f = std::tmpfile();
  if (!f) return Error{std::string("a temporary file for the recording cannot be made: ") + std::strerror(errno)};
  return Begin(f, "(a temporary file)", displayName, Kind::Devices);
}

// Returns the recording so far and leaves the recorder able to go on. The flush comes first so
// that buffered lines are in the file before it is read.
Result<std::string> InputRecorder::Text() {
  if (!Flush()) return Error{path + ": the recording could not be written"};
  const long size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return Error{path + ": the recording cannot be read back"};
  std::string text(static_cast<size_t>(size), '\0');
  const size_t got = std::fread(text.data(), 1, text.size(), file);
  // Back to the end even after a short read: later frames must be appended, and a stream needs a
  // seek between reading and writing.
  std::fseek(file, 0, SEEK_END);
  if (got != text.size()) return Error{path + ": the recording cannot be read back"};
  return text;
}

std::unique_ptr<InputRecorder> InputRecorder::Begin(std::FILE* f, const std::string& path, const std::string& displayName,
                                                    Kind kind) {
  // From here the recorder owns the stream and closes it in its destructor. It is made before the
  // first write because its constructor sets the buffer.
  std::unique_ptr<InputRecorder> r(new InputRecorder(f, path, kind));
  std::fprintf(f,
               "croquet-input 1\n# Recorded input: one \"frame\" line per frame (its duration in seconds), then what changed.\n");
  // Marks the file before any event, so that the parser refuses device lines from the start.
  if (kind == Kind::Desktop) std::fprintf(f, "desktop\n");
  std::string escaped;
  for (char c : displayName) {
    // Escapes the two characters that are special inside quotes, which Tokenize undoes: a"b is
    // written as a\"b.
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  std::fprintf(f, "display \"%s\"\n", escaped.c_str());
  return r;
}

// The buffer must be set before any other use of the stream, so nothing may be written to f
// earlier.
InputRecorder::InputRecorder(std::FILE* f, std::string p, Kind k) : file(f), path(std::move(p)), kind(k) {
  // A large buffer: a frame's lines go out in one write every few hundred frames.
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
}

InputRecorder::~InputRecorder() {
  // Closing also writes out what is still buffered. A caller that needs to know whether it arrived
  // calls Flush before.
  if (file) std::fclose(file);
}

bool InputRecorder::Flush() {
  // A failure is remembered: after it, this and WriteFrame return false without trying again.
  if (failed || !file) return false;
  if (std::fflush(file) != 0) failed = true;
  return !failed;
}

void InputRecorder::WritePose(double time, XRNode node, const XRDeviceState& s) {
  // Seventeen significant digits bring back the same double and nine the same float. The rotation
  // is written as a quaternion so that no conversion to angles changes it.
  std::fprintf(file, "%.17g %s pose %.9g %.9g %.9g quat %.9g %.9g %.9g %.9g\n", time, XRNodeWord(node), s.Position.x, s.Position.y,
               s.Position.z, s.Rotation.x, s.Rotation.y, s.Rotation.z, s.Rotation.w);
  // WriteFrame compares this time with the previous frame's to see whether the pose has stood
  // still since its last key.
  poseWrittenAt[static_cast<size_t>(node)] = time;
}

// Writes what differs between the state s and the previous state b, in the words DeviceFeature
// reads. A null b, used for the first frame, writes everything, so a replay starts from a full
// state.
void InputRecorder::WriteDevice(double t, XRNode node, const XRDeviceState& s, const XRDeviceState* b) {
  const char* w = XRNodeWord(node);
  if (!b || s.Connected != b->Connected) std::fprintf(file, "%.17g %s connected %d\n", t, w, s.Connected ? 1 : 0);
  if (!b || s.Name != b->Name) {
    std::fprintf(file, "%.17g %s name \"", t, w);
    for (char c : s.Name) {
      if (c == '"' || c == '\\') std::fputc('\\', file);
      std::fputc(c, file);
    }
    std::fputs("\"\n", file);
  }
  if (!b || s.Features != b->Features) {
    std::fprintf(file, "%.17g %s features", t, w);
    static const std::pair<uint32_t, const char*> names[] = {
        {XRFeature::Pose, "pose"},       {XRFeature::Thumbstick, "stick"},      {XRFeature::Grip, "grip"},
        {XRFeature::Trigger, "trigger"}, {XRFeature::PrimaryButton, "primary"}, {XRFeature::MenuButton, "menu"},
        {XRFeature::Haptics, "haptics"}};
    bool any = false;
    for (const auto& [bit, name] : names)
      if (s.Features & bit) {
        std::fprintf(file, " %s", name);
        any = true;
      }
    // The parser refuses an empty list, so a device with none of these bits is written as "none".
    std::fputs(any ? "\n" : " none\n", file);
  }
  // A pose key holds both parts, so a change in either one writes both.
  if (!b || s.Position != b->Position || s.Rotation != b->Rotation) WritePose(t, node, s);
  if (!b || s.Thumbstick != b->Thumbstick) std::fprintf(file, "%.17g %s stick %.9g %.9g\n", t, w, s.Thumbstick.x, s.Thumbstick.y);
  if (!b || s.Grip != b->Grip) std::fprintf(file, "%.17g %s grip %.9g\n", t, w, s.Grip);
  if (!b || s.Trigger != b->Trigger) std::fprintf(file, "%.17g %s trigger %.9g\n", t, w, s.Trigger);
  if (!b || s.PrimaryButton != b->PrimaryButton) std::fprintf(file, "%.17g %s primary %d\n", t, w, s.PrimaryButton ? 1 : 0);
  if (!b || s.MenuButton != b->MenuButton) std::fprintf(file, "%.17g %s menu %d\n", t, w, s.MenuButton ? 1 : 0);
}

// Writes the window's size, focus and cursor when they differ from what was last written, then the
// frame's key and button changes in their order and its wheel movement. The first frame writes
// size and focus in any case.
void InputRecorder::WriteDesktop(double t, const WindowInput& in) {
  const bool first = frames == 0;
  if (first || in.FramebufferWidth != widthWritten || in.FramebufferHeight != heightWritten) {
    std::fprintf(file, "%.17g window size %d %d\n", t, in.FramebufferWidth, in.FramebufferHeight);
    widthWritten = in.FramebufferWidth;
    heightWritten = in.FramebufferHeight;
  }
  if (first || in.Focused != focusWritten) {
    std::fprintf(file, "%.17g window focus %d\n", t, in.Focused ? 1 : 0);
    focusWritten = in.Focused;
  }
  // The cursor before the buttons: a press belongs where the cursor is at the frame's end, and
  // the window reports the frame's state, not each move.
  if (in.CursorKnown() && (!cursorKnownWritten || in.CursorPosition != cursorWritten)) {
    std::fprintf(file, "%.17g mouse %.9g %.9g\n", t, in.CursorPosition.x, in.CursorPosition.y);
    cursorWritten = in.CursorPosition;
    cursorKnownWritten = true;
  }
  // The index is the event's button code; the words are those the parser turns back into the same
  // code.
  static const char* const buttons[WindowInput::MouseButtons] = {"left",    "right",   "middle",  "button4",
                                                                 "button5", "button6", "button7", "button8"};
  for (int i = 0; i < in.EventCount(); ++i) {
    const WindowInputEvent& e = in.Event(i);
    if (e.Type == WindowInputEvent::Kind::Key)
      std::fprintf(file, "%.17g key %s %s\n", t, Keys::Name(e.Code).c_str(), e.Down ? "down" : "up");
    else std::fprintf(file, "%.17g mouse %s %s\n", t, buttons[e.Code], e.Down ? "down" : "up");
  }
  // A movement during this frame rather than a state, so it is written whenever it is not zero and
  // is not compared with the frame before.
  if (in.Scroll != Vec2(0.0f)) std::fprintf(file, "%.17g wheel %.9g %.9g\n", t, in.Scroll.x, in.Scroll.y);
}

// Appends one frame and returns whether the recording is still intact. Call it once per frame with
// times that do not decrease, since the parser refuses a file whose times go backwards.
bool InputRecorder::WriteFrame(double t, double duration, const XRFrameInput& frame, const WindowInput* window) {
  if (failed || !file) return false;
  const bool first = frames == 0;
  if (kind == Kind::Desktop) {
    std::fprintf(file, "frame %.17g\n", duration);
    static const WindowInput none;  // no window (yet): the state a window starts with
    WriteDesktop(t, window ? *window : none);
    if (std::ferror(file)) failed = true;
    ++frames;
    return !failed;
  }
  // Poses are interpolated between their keys on replay: a pose that stood still for a while
  // gets a key at the last frame before it moves again, so the replay holds it until then.
  if (!first) {
    // A loop of its own, ahead of the device lines: these keys carry the previous frame's time and
    // must precede the entries at t for every device.
    for (int n = 0; n < kXRNodeCount; ++n) {
      const XRDeviceState& s = frame.Devices[static_cast<size_t>(n)];
      const XRDeviceState& b = previous.Devices[static_cast<size_t>(n)];
      bool moved = s.Position != b.Position || s.Rotation != b.Rotation;
      // With a key at 1.0, no movement until the frame at 2.0 and a new pose at 2.1, this adds the
      // old pose at 2.0. Without it the replay would drift from 1.0 to 2.1 instead of standing
      // still. A pose written in the previous frame already has that key.
      if (moved && poseWrittenAt[static_cast<size_t>(n)] < previousTime) WritePose(previousTime, static_cast<XRNode>(n), b);
    }
  }
  std::fprintf(file, "frame %.17g\n", duration);
  for (int n = 0; n < kXRNodeCount; ++n)
    WriteDevice(t, static_cast<XRNode>(n), frame.Devices[static_cast<size_t>(n)],
                first ? nullptr : &previous.Devices[static_cast<size_t>(n)]);
  const HeadsetState& h = frame.Headset;
  const HeadsetState* hb = first ? nullptr : &previous.Headset;
  if (!hb || h.InputFocus != hb->InputFocus) std::fprintf(file, "%.17g headset focus %d\n", t, h.InputFocus ? 1 : 0);
  if (!hb || h.VRFocus != hb->VRFocus) std::fprintf(file, "%.17g headset vrfocus %d\n", t, h.VRFocus ? 1 : 0);
  if (!hb || h.UserPresent != hb->UserPresent) std::fprintf(file, "%.17g headset user %d\n", t, h.UserPresent ? 1 : 0);
  if (!hb || h.HeadsetPresent != hb->HeadsetPresent) std::fprintf(file, "%.17g headset present %d\n", t, h.HeadsetPresent ? 1 : 0);
  // Events are occurrences, not states, so each is written without a comparison.
  for (int i = 0; i < frame.EventCount; ++i)
    std::fprintf(file, "%.17g app %s\n", t, frame.Events[static_cast<size_t>(i)] == ApplicationEvent::Pause ? "pause" : "resume");
  // The stream's error mark stays set once a write fails, so one check covers the frame's writes.
  // Buffered lines may fail only at a later frame or in Flush.
  if (std::ferror(file)) failed = true;
  // Kept for the next frame's comparison, and only after the lines above have used the old state.
  previous.Devices = frame.Devices;
  previous.Headset = frame.Headset;
  previousTime = t;
  ++frames;
  return !failed;
}

}  // namespace engine
