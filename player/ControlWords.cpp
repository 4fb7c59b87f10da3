/*
 * Finds what a control is called on a given device and writes those words into texts. One table
 * serves all lookups: its rows follow the order of Action and its columns the order of Device, so
 * both enums index it directly, while placeholders in texts are matched by the row's name.
 * DeviceInUse picks the column from the input state; Words, Expand and ControlsList then read it.
 */
#include "player/ControlWords.h"

#include <array>

#include "engine/scene/World.h"
#include "engine/xr/XRInput.h"

namespace ControlWords {
namespace {

// Must equal the number of Device values, since a Device cast to an integer picks the column.
constexpr int kDevices = 7;
// Counts the rows from the last action, so Controls has to stay last. An action added before it
// without a row of its own would shift the later rows and leave the last entry with a null name,
// which Expand cannot compare.
constexpr int kActions = static_cast<int>(Action::Controls) + 1;

// A row of the table. An empty word means that the device lacks the control; a word must not be
// left out, because a missing one would be a null pointer and Expand reads its first character.
struct Entry {
  const char* name;  // as texts write it: {TakeRacket}
  // Desktop, Touch, Index, Vive, MotionController, Simple, Controller.
  std::array<const char*, kDevices> words;
  // What it does, for the controls overlay ("" leaves the action out of the list), on a desktop
  // and, where it differs, on a headset.
  const char* does;
  // Null means that the desktop's description serves the headset too.
  const char* doesOnHeadset = nullptr;
};

// The controller profiles' buttons as the runtime binds them (docs/openxr.md): the Vive wands
// and the motion controllers have no primary button, the simple controller no stick.
const Entry kTable[kActions] = {
    {"LineUp", {"Space", "", "", "", "", "", ""}, "hold to stand behind your ball; the mouse turns the aim (Shift: finely)"},
    {"Aim", {"the mouse", "", "", "", "", "", ""}, ""},
    {"Swing",
     {"the left mouse button", "a swing of your hand", "a swing of your hand", "a swing of your hand", "a swing of your hand",
      "a swing of your hand", "a swing of your hand"},
     "hold, pull the mouse back for power, let go to swing",
     "strike the ball"},
    {"TakeRacket",
     {"G", "the grip button", "the grip", "the grip buttons", "the grip button", "the select button", "the grip button"},
     "take the racket, or put it away",
     "hold for the racket in that hand, let go to put it away"},
    {"TurnRacket",
     {"the left and right arrow keys", "the thumbstick", "the thumbstick", "the trackpad", "the thumbstick", "", "the thumbstick"},
     "turn the racket in your hand (while you hold it)"},
    {"Teleport",
     {"the arrow keys", "the thumbstick of your free hand", "the thumbstick of your free hand", "the trackpad of your free hand",
      "the thumbstick of your free hand", "", "the thumbstick of your free hand"},
     "aim a teleport; let go to jump there"},
    {"TakeBack", {"R", "A or X", "A", "", "", "", "the primary button"}, "take the last stroke back (it costs two strokes)"},
    {"Menu",
     {"M or Escape", "the menu button on the left controller", "B on the left controller", "the menu button on the left controller",
      "the menu button on the left controller", "the menu button on the left controller", "the menu button on the left controller"},
     "open or close the menu (pauses a course)"},
    {"Point",
     {"the mouse", "your controller", "your controller", "your controller", "your controller", "your controller",
      "your controller"},
     ""},
    {"Press",
     {"the left mouse button", "the trigger", "the trigger", "the trigger", "the trigger", "the select button", "the trigger"},
     "press the menu button you point at"},
    {"Scroll",
     {"the mouse wheel", "the thumbstick", "the thumbstick", "the trackpad", "the thumbstick", "", "the thumbstick"},
     "scroll the menu list you point at"},
    {"Look", {"the right mouse button", "", "", "", "", "", ""}, "hold and move the mouse: look around"},
    {"Walk", {"W A S D", "", "", "", "", "", ""}, "walk"},
    {"Turn", {"Q and E", "", "", "", "", "", ""}, "turn by 45 degrees"},
    {"SwitchHand", {"Tab", "", "", "", "", "", ""}, "use the other hand"},
    {"HandHeight", {"the mouse wheel", "", "", "", "", "", ""}, "raise or lower the racket (outside the menus)"},
    {"HeadsetOff", {"H", "", "", "", "", "", ""}, "take the headset off or put it on (pauses)"},
    {"Controls", {"F1", "", "", "", "", "", ""}, "show or hide this list"},
};

// The comparison is case-sensitive.
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Makes words that fit into a sentence fit the start of a line: "the left mouse button" becomes
// "Left mouse button", while "G" stays as it is. Only a to z are raised.
std::string Capitalised(std::string_view words) {
  std::string s(words);
  if (s.rfind("the ", 0) == 0) s.erase(0, 4);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

}  // namespace

// Looks for a known part anywhere in the name, and the first match wins. A name without one, the
// empty name included, gives the general Controller.
Device DeviceNamed(std::string_view name) {
  if (Contains(name, "touch_controller")) return Device::Touch;
  if (Contains(name, "index_controller")) return Device::Index;
  if (Contains(name, "vive_controller")) return Device::Vive;
  if (Contains(name, "motion_controller")) return Device::MotionController;
  if (Contains(name, "simple_controller")) return Device::Simple;
  return Device::Controller;
}

Device DeviceInUse(const engine::World& world) {
  const engine::XRInput* input = world.Get<engine::XRInput>();
  if (!input) return Device::Controller;
  if (input->DesktopControls()) return Device::Desktop;
  const engine::XRDeviceState& right = input->State(engine::XRNode::RightHand);
  // The left controller's name counts only while the right one is not connected.
  return DeviceNamed(right.Connected ? right.Name : input->State(engine::XRNode::LeftHand).Name);
}

std::string_view Words(Action action, Device device) {
  const int a = static_cast<int>(action), d = static_cast<int>(device);
  // A value outside either enum gives empty words instead of a read past the table.
  if (a < 0 || a >= kActions || d < 0 || d >= kDevices) return {};
  return kTable[a].words[static_cast<size_t>(d)];
}

// Copies the text piece by piece. "Hold {LineUp} now" on a desktop yields "Hold ", then "Space",
// and the loop ends with " now" left for the last append.
std::string Expand(std::string_view text, Device device) {
  std::string out;
  out.reserve(text.size() + 32);
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('{', i);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('}', open);
    // A brace that is not closed ends the search; the text from i on is then appended unchanged.
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const Entry* found = nullptr;
    for (const Entry& e : kTable)
      if (name == e.name) found = &e;
    // A control the device lacks (the take-back on a wand without a primary button) is said so.
    if (found)
      out.append(*found->words[static_cast<size_t>(device)] ? found->words[static_cast<size_t>(device)]
                                                            : "(no button on this controller)");
    else out.append(text.substr(open, close - open + 1));
    // Goes on behind the closing brace of the source text, so inserted words are not searched for
    // braces themselves.
    i = close + 1;
  }
  // When the text ends with a placeholder, i equals its size and substr gives an empty piece.
  out.append(text.substr(i));
  return out;
}

std::string ControlsList(Device device) {
  std::string out;
  for (const Entry& e : kTable) {
    const std::string_view words = e.words[static_cast<size_t>(device)];
    // On Touch, TakeRacket has its own headset text, so its line reads "Grip button: hold for the
    // racket in that hand, let go to put it away".
    const char* does = device != Device::Desktop && e.doesOnHeadset ? e.doesOnHeadset : e.does;
    if (words.empty() || !*does) continue;
    // The break goes before a line rather than after it, so the list does not end with an empty
    // line.
    if (!out.empty()) out += '\n';
    out += Capitalised(words);
    out += ": ";
    out += does;
  }
  return out;
}

}  // namespace ControlWords
