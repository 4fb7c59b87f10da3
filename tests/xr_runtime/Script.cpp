// The test runtime's script (what the headset does, frame by frame), its report (what the
// application did) and the interaction profiles it knows.
//
// Script lines (# starts a comment):
//   runtime-name TEXT | system-name TEXT | profile PATH | eye-size W H
//   user-presence on|off | egl on|off | opengl on|off | stage on|off | local-floor on|off
//   refuse-chained-properties on|off
//   at FRAME left|right|head pose PX PY PZ [QX QY QZ QW]      (OpenXR axes: -z forward)
//   at FRAME left|right connected 0|1
//   at FRAME left|right COMPONENT VALUE [VALUE]   e.g. input/squeeze/value 1, input/thumbstick 0.5 0
//   at FRAME session visible|focused|synchronized
//   at FRAME user present|absent
//   at FRAME exit | at FRAME lose
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/xr_runtime/RuntimeState.h"

namespace testxr {
namespace {

// Accepts exactly "on" or "off", in lower case. For another word it returns false and leaves out
// as it was, so the setting keeps its earlier value while ParseScript reports the line.
bool OnOff(const std::string& word, bool& out) {
  if (word == "on") out = true;
  else if (word == "off") out = false;
  else return false;
  return true;
}

// Takes what is left of the line after the key, so names may contain spaces: "runtime-name My
// Headset" gives "My Headset". Leading blanks are dropped, trailing ones kept, and a key with
// nothing after it gives an empty string.
std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  size_t start = rest.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : rest.substr(start);
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would compare as negative
    // and be taken for a control character.
    if (static_cast<unsigned char>(c) < 0x20) {
      // The escape is six characters plus the terminator, so it fits in eight bytes.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Makes a JSON array of strings. The separator goes before each item but the first, so no comma
// trails; an empty vector gives [].
std::string List(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + Quoted(items[i]);
  return out + "]";
}

}  // namespace

// Settings are written straight into out as lines are read, so keys the script leaves out keep the
// values out came with, and a repeated key takes the last value. Reading stops at the first bad
// line; out then still holds what the earlier lines set, so use it only when the result is true.
// error is written only on failure.
bool ParseScript(const std::string& text, Script& out, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // The comment is cut before any splitting, so a # ends the line even inside a name.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::string key;
    // Blank and comment-only lines are skipped, but they have been counted already, so error
    // messages carry the line number an editor shows.
    if (!(in >> key)) continue;
    // Returns false so that a caller can set the message and leave the function in one statement.
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    std::string word;
    // Cleared by a setting whose value cannot be read; the check after the chain turns that into
    // the error. The name keys leave it true, since any text will do.
    bool ok = true;
    if (key == "runtime-name") out.runtimeName = Rest(in);
    else if (key == "system-name") out.systemName = Rest(in);
    else if (key == "profile") ok = static_cast<bool>(in >> out.profile);
    else if (key == "eye-size")
      ok = static_cast<bool>(in >> out.eyeWidth >> out.eyeHeight) && out.eyeWidth > 0 && out.eyeHeight > 0;
    else if (key == "user-presence") ok = (in >> word) && OnOff(word, out.offerUserPresence);
    else if (key == "refuse-chained-properties") ok = (in >> word) && OnOff(word, out.refuseChainedProperties);
    else if (key == "egl") ok = (in >> word) && OnOff(word, out.offerEgl);
    else if (key == "opengl") ok = (in >> word) && OnOff(word, out.offerOpenGl);
    else if (key == "stage") ok = (in >> word) && OnOff(word, out.offerStage);
    else if (key == "local-floor") ok = (in >> word) && OnOff(word, out.offerLocalFloor);
    else if (key == "at") {
      ScriptStep step;
      // "at 10 left pose 0 1 -0.3" gives frame 10, target "left" and the words "pose", "0", "1",
      // "-0.3". Target and words are stored as text and not checked here. Steps such as "exit" may
      // have no words at all.
      if (!(in >> step.frame >> step.target) || step.frame < 0) return fail("expected 'at FRAME TARGET ...'");
      while (in >> word) step.words.push_back(word);
      // Keeps the frame order that Script::steps promises. Equal frames are allowed and stay in
      // script order: 10, 10, 12 passes, but 9 after 10 is refused.
      if (!out.steps.empty() && out.steps.back().frame > step.frame) return fail("frames must not go backwards");
      out.steps.push_back(std::move(step));
    } else {
      return fail("unknown key '" + key + "'");
    }
    if (!ok) return fail("bad value for '" + key + "'");
  }
  return true;
}

// Writes the counts as one JSON object, or does nothing when no report path is set. Each call
// replaces the file's former contents, so the last report written is the one that stays.
void WriteReport(const Instance& in) {
  if (in.reportPath.empty()) return;
  const Counts& c = in.counts;
  std::ofstream f(in.reportPath, std::ios::trunc);
  f << "{\n";
  // Ends each entry with a comma, so it cannot write the object's last member. Names given here
  // are the keys that readers of the report look up.
  auto num = [&](const char* name, auto value) { f << "  " << Quoted(name) << ": " << value << ",\n"; };
  num("waitFrames", c.waitFrames);
  num("beginFrames", c.beginFrames);
  num("endFrames", c.endFrames);
  num("discardedFrames", c.discardedFrames);
  num("projectionLayers", c.projectionLayers);
  num("projectionViews", c.projectionViews);
  num("emptyFrames", c.emptyFrames);
  num("syncs", c.syncs);
  num("syncsUnfocused", c.syncsUnfocused);
  num("hapticsLeft", c.hapticsLeft);
  num("hapticsRight", c.hapticsRight);
  num("hapticsDelivered", c.hapticsDelivered);
  num("lastHapticAmplitude", c.lastHapticAmplitude);
  num("lastHapticNanoseconds", c.lastHapticNanoseconds);
  num("sessionsCreated", c.sessionsCreated);
  num("sessionsBegun", c.sessionsBegun);
  num("sessionsEnded", c.sessionsEnded);
  num("swapchainsCreated", c.swapchainsCreated);
  num("imagesAcquired", c.imagesAcquired);
  num("imagesReleased", c.imagesReleased);
  num("swapchainWidth", c.swapchainWidth);
  num("swapchainHeight", c.swapchainHeight);
  num("swapchainFormat", c.swapchainFormat);
  // Order is x, y, width, height.
  f << "  \"lastRect\": [" << c.lastRect.offset.x << ", " << c.lastRect.offset.y << ", " << c.lastRect.extent.width << ", "
    << c.lastRect.extent.height << "],\n";
  f << "  \"lastImageMean\": [" << c.lastImageMean[0] << ", " << c.lastImageMean[1] << ", " << c.lastImageMean[2] << "],\n";
  f << "  \"lastRightImageMean\": [" << c.lastRightImageMean[0] << ", " << c.lastRightImageMean[1] << ", "
    << c.lastRightImageMean[2] << "],\n";
  num("swapchainArraySize", c.swapchainArraySize);
  f << "  \"binding\": " << Quoted(c.binding) << ",\n";
  f << "  \"applicationName\": " << Quoted(c.applicationName) << ",\n";
  f << "  \"states\": " << List(c.states) << ",\n";
  f << "  \"profilesSuggested\": " << List(c.profilesSuggested) << ",\n";
  f << "  \"referenceSpaces\": " << List(c.referenceSpaces) << ",\n";
  f << "  \"enabledExtensions\": " << List(c.enabledExtensions) << ",\n";
  // Must stay last: it is the one entry without a trailing comma, which JSON would not allow
  // before the closing brace.
  f << "  \"errors\": " << List(c.errors) << "\n";
  f << "}\n";
}

// Returns string literals, so the pointer stays valid and is never null, even for a value not
// listed.
const char* StateName(XrSessionState s) {
  switch (s) {
    case XR_SESSION_STATE_IDLE: return "IDLE";
    case XR_SESSION_STATE_READY: return "READY";
    case XR_SESSION_STATE_SYNCHRONIZED: return "SYNCHRONIZED";
    case XR_SESSION_STATE_VISIBLE: return "VISIBLE";
    case XR_SESSION_STATE_FOCUSED: return "FOCUSED";
    case XR_SESSION_STATE_STOPPING: return "STOPPING";
    case XR_SESSION_STATE_LOSS_PENDING: return "LOSS_PENDING";
    case XR_SESSION_STATE_EXITING: return "EXITING";
    default: return "UNKNOWN";
  }
}

// ---- interaction profiles ----

namespace {

// One component path of a profile, with the hands that have it as a bit mask.
struct ComponentEntry {
  std::string path;
  ComponentKind kind;
  int hands;  // bit 0 left, bit 1 right
};
struct ProfileEntry {
  std::string path;
  std::vector<ComponentEntry> components;
};

// Bits combine, so kBoth is kLeft | kRight (1 | 2 = 3).
constexpr int kBoth = 3, kLeft = 1, kRight = 2;

void Add(ProfileEntry& p, const std::string& path, ComponentKind kind, int hands = kBoth) {
  p.components.push_back({path, kind, hands});
}
// Adds the click component and, on request, touch. AddButton(p, "x", true, kLeft) gives
// input/x/click and input/x/touch for the left hand only.
void AddButton(ProfileEntry& p, const std::string& name, bool touch, int hands = kBoth) {
  Add(p, "input/" + name + "/click", ComponentKind::Button, hands);
  if (touch) Add(p, "input/" + name + "/touch", ComponentKind::Button, hands);
}
// The two-axis value sits at the bare path, such as input/thumbstick, with each axis also readable
// as a scalar under /x and /y. Everything is added for both hands.
void AddStick(ProfileEntry& p, const std::string& name, bool click, bool touch, bool force) {
  const std::string b = "input/" + name;
  Add(p, b, ComponentKind::Vector2);
  Add(p, b + "/x", ComponentKind::Scalar);
  Add(p, b + "/y", ComponentKind::Scalar);
  if (click) Add(p, b + "/click", ComponentKind::Button);
  if (touch) Add(p, b + "/touch", ComponentKind::Button);
  if (force) Add(p, b + "/force", ComponentKind::Scalar);
}
// Starts a profile with what all the profiles here share on both hands: grip pose, aim pose and
// haptic output.
ProfileEntry Profile(const std::string& path) {
  ProfileEntry p{path, {}};
  Add(p, "input/grip/pose", ComponentKind::Pose);
  Add(p, "input/aim/pose", ComponentKind::Pose);
  Add(p, "output/haptic", ComponentKind::Haptic);
  return p;
}

// The table is built on the first call and kept for the life of the process, so references into it
// stay valid. To add a profile, build it here and push it; both lookups below will find it.
const std::vector<ProfileEntry>& Profiles() {
  static const std::vector<ProfileEntry> profiles = [] {
    using K = ComponentKind;
    std::vector<ProfileEntry> list;

    ProfileEntry simple = Profile("/interaction_profiles/khr/simple_controller");
    AddButton(simple, "select", false);
    AddButton(simple, "menu", false);
    list.push_back(simple);

    ProfileEntry touch = Profile("/interaction_profiles/oculus/touch_controller");
    AddButton(touch, "x", true, kLeft);
    AddButton(touch, "y", true, kLeft);
    AddButton(touch, "menu", false, kLeft);
    AddButton(touch, "a", true, kRight);
    AddButton(touch, "b", true, kRight);
    Add(touch, "input/squeeze/value", K::Scalar);
    Add(touch, "input/trigger/value", K::Scalar);
    Add(touch, "input/trigger/touch", K::Button);
    Add(touch, "input/thumbrest/touch", K::Button);
    AddStick(touch, "thumbstick", true, true, false);
    list.push_back(touch);

    ProfileEntry index = Profile("/interaction_profiles/valve/index_controller");
    AddButton(index, "system", true);
    AddButton(index, "a", true);
    AddButton(index, "b", true);
    // Gives the trigger's click and touch; its analogue value is a separate component added below.
    AddButton(index, "trigger", true);
    Add(index, "input/squeeze/value", K::Scalar);
    Add(index, "input/squeeze/force", K::Scalar);
    Add(index, "input/trigger/value", K::Scalar);
    AddStick(index, "thumbstick", true, true, false);
    AddStick(index, "trackpad", false, true, true);
    list.push_back(index);

    ProfileEntry vive = Profile("/interaction_profiles/htc/vive_controller");
    for (const char* b : {"system", "squeeze", "menu", "trigger"}) AddButton(vive, b, false);
    Add(vive, "input/trigger/value", K::Scalar);
    AddStick(vive, "trackpad", true, true, false);
    list.push_back(vive);

    ProfileEntry mixed = Profile("/interaction_profiles/microsoft/motion_controller");
    AddButton(mixed, "menu", false);
    AddButton(mixed, "squeeze", false);
    Add(mixed, "input/trigger/value", K::Scalar);
    AddStick(mixed, "thumbstick", true, false, false);
    AddStick(mixed, "trackpad", true, true, false);
    list.push_back(mixed);
    return list;
  }();
  return profiles;
}

}  // namespace

// Compares the whole path exactly, so a different case or a trailing slash does not match.
bool KnownProfile(const std::string& profile) {
  for (const ProfileEntry& p : Profiles())
    if (profile == p.path) return true;
  return false;
}

// Returns false for an unknown profile, an unknown component, or one the other hand alone has, and
// then leaves kind untouched. For the touch controller, input/x/click with the right hand fails:
// its mask is 1, the bit is 2, and 1 & 2 is 0.
bool ComponentOf(const std::string& profile, Hand hand, const std::string& component, ComponentKind& kind) {
  const int bit = hand == Hand::Left ? kLeft : kRight;
  for (const ProfileEntry& p : Profiles()) {
    if (profile != p.path) continue;
    for (const ComponentEntry& c : p.components) {
      if ((c.hands & bit) && component == c.path) {
        kind = c.kind;
        return true;
      }
    }
  }
  return false;
}

}  // namespace testxr
