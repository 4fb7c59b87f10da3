#include "engine/render/WindowInput.h"

#include <cctype>
#include <charconv>

namespace engine::Keys {
namespace {

struct Named {
  int key;
  const char* name;
};
// Printable keys other than letters and digits are named too: a name never needs quoting or
// stands for a comment ('#' is not a key of its own on the window library's layout).
constexpr Named kNames[] = {
    {Space, "space"},
    {Apostrophe, "apostrophe"},
    {Comma, "comma"},
    {Minus, "minus"},
    {Period, "period"},
    {Slash, "slash"},
    {59, "semicolon"},
    {61, "equal"},
    {91, "leftbracket"},
    {92, "backslash"},
    {93, "rightbracket"},
    {96, "graveaccent"},
    {Escape, "escape"},
    {Enter, "enter"},
    {Tab, "tab"},
    {Backspace, "backspace"},
    {Insert, "insert"},
    {Delete, "delete"},
    {Right, "right"},
    {Left, "left"},
    {Down, "down"},
    {Up, "up"},
    {PageUp, "pageup"},
    {PageDown, "pagedown"},
    {Home, "home"},
    {End, "end"},
    {LeftShift, "leftshift"},
    {LeftControl, "leftctrl"},
    {LeftAlt, "leftalt"},
    {RightShift, "rightshift"},
    {RightControl, "rightctrl"},
    {RightAlt, "rightalt"},
};

bool Same(std::string_view a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size() && !b[i];
}

}  // namespace

std::string Name(int key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, static_cast<char>(key));
  // Appended rather than "f" + text: GCC 12 takes that pattern for an overlapping copy.
  std::string name;
  if (key >= F1 && key < F1 + 12) return name.append("f").append(std::to_string(key - F1 + 1));
  for (const Named& n : kNames)
    if (n.key == key) return n.name;
  return name.append("key").append(std::to_string(key));
}

int FromName(std::string_view name) {
  if (name.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  }
  for (const Named& n : kNames)
    if (Same(name, n.name)) return n.key;
  auto number = [&](std::string_view digits, int& out) {
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return ec == std::errc() && end == digits.data() + digits.size();
  };
  int n = 0;
  if (name.size() >= 2 && (name[0] == 'f' || name[0] == 'F') && number(name.substr(1), n) && n >= 1 && n <= 12) return F1 + n - 1;
  if (name.size() > 3 && Same(name.substr(0, 3), "key") && number(name.substr(3), n) && n >= 0 && n < Count) return n;
  return -1;
}

}  // namespace engine::Keys
