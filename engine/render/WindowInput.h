// Keyboard and mouse state of the desktop window, as a world service that the simulated headset
// and the development cameras read. The window fills it once per frame, at the end of the frame
// after the picture is shown, so every reader in the next frame sees the same state whatever
// the order of the systems. A replay or a bot may fill it instead (External): the window then
// leaves it alone. Key numbers are the window library's (printable keys are their upper-case
// ASCII codes: 'W', ' ').
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/Math.h"

namespace engine {

namespace Keys {
inline constexpr int Space = 32, Apostrophe = 39, Comma = 44, Minus = 45, Period = 46, Slash = 47;
inline constexpr int Escape = 256, Enter = 257, Tab = 258, Backspace = 259, Insert = 260, Delete = 261;
inline constexpr int Right = 262, Left = 263, Down = 264, Up = 265, PageUp = 266, PageDown = 267, Home = 268, End = 269;
inline constexpr int F1 = 290;  // F1 + n - 1 for Fn, up to F12
inline constexpr int LeftShift = 340, LeftControl = 341, LeftAlt = 342, RightShift = 344, RightControl = 345, RightAlt = 346;
inline constexpr int Count = 349;

/// The name input files use for a key ("W", "7", "space", "escape", "f1", "leftshift"; "key123"
/// for a key without a name).
std::string Name(int key);
/// The key of a name as Name writes it (letters in either case); -1 for none.
int FromName(std::string_view name);
}  // namespace Keys

/// A key or mouse button going down or up, in the order the window reported them.
struct WindowInputEvent {
  enum class Kind : uint8_t { Key, MouseButton };
  Kind Type = Kind::Key;
  int16_t Code = 0;
  bool Down = false;
  bool operator==(const WindowInputEvent&) const = default;
};

struct WindowInput {
  static constexpr int MouseButtons = 8;  // 0 left, 1 right, 2 middle
  /// Key and button changes kept per frame; more in one frame are applied but not listed.
  static constexpr int MaxEvents = 64;

  bool KeyDown(int key) const { return InRange(key) && keys[key]; }
  /// Went down since the previous frame (also when it came up again before this frame).
  bool KeyPressed(int key) const { return InRange(key) && keyPressed[key]; }
  bool KeyReleased(int key) const { return InRange(key) && keyReleased[key]; }
  bool MouseButtonDown(int b) const { return b >= 0 && b < MouseButtons && buttons[b]; }
  bool MouseButtonPressed(int b) const { return b >= 0 && b < MouseButtons && buttonPressed[b]; }
  bool MouseButtonReleased(int b) const { return b >= 0 && b < MouseButtons && buttonReleased[b]; }

  /// Window pixels from the top-left corner (set through SetCursorPosition).
  Vec2 CursorPosition{0.0f};
  /// Movement since the previous frame, in pixels (+y downwards); none in the frame the cursor
  /// is first reported (it was nowhere before).
  Vec2 CursorDelta{0.0f};
  /// Wheel steps since the previous frame (+y away from the user).
  Vec2 Scroll{0.0f};
  bool Focused = true;
  int FramebufferWidth = 0;
  int FramebufferHeight = 0;
  /// Filled by a replay or a bot, not by the window (which then only keeps itself responsive).
  bool External = false;
  /// Written by the reader, applied by the window at its next poll: the cursor hidden and held in
  /// the window, its movement unbounded (CursorPosition then keeps counting past the edges).
  bool CursorLockWanted = false;

  /// The key and button changes since the previous frame, in order (recordings write them).
  int EventCount() const { return eventCount; }
  const WindowInputEvent& Event(int i) const { return events[static_cast<size_t>(i)]; }

  // Filled by the window once per frame: BeginFrame, then the events, then EndFrame.
  void BeginFrame() {
    keyPressed.fill(false);
    keyReleased.fill(false);
    buttonPressed.fill(false);
    buttonReleased.fill(false);
    Scroll = Vec2(0.0f);
    frameStartCursor = CursorPosition;
    cursorKnownAtStart = cursorKnown;
    eventCount = 0;
  }
  /// The window has reported where the cursor is.
  bool CursorKnown() const { return cursorKnown; }
  void SetCursorPosition(Vec2 position) {
    CursorPosition = position;
    cursorKnown = true;
  }
  void SetKey(int key, bool down) {
    if (!InRange(key) || keys[key] == down) return;
    (down ? keyPressed : keyReleased)[key] = true;
    keys[key] = down;
    Note(WindowInputEvent::Kind::Key, key, down);
  }
  void SetMouseButton(int b, bool down) {
    if (b < 0 || b >= MouseButtons || buttons[b] == down) return;
    (down ? buttonPressed : buttonReleased)[b] = true;
    buttons[b] = down;
    Note(WindowInputEvent::Kind::MouseButton, b, down);
  }
  void EndFrame() { CursorDelta = cursorKnownAtStart ? CursorPosition - frameStartCursor : Vec2(0.0f); }

 private:
  static bool InRange(int key) { return key >= 0 && key < Keys::Count; }
  void Note(WindowInputEvent::Kind kind, int code, bool down) {
    if (eventCount < MaxEvents) events[static_cast<size_t>(eventCount++)] = {kind, static_cast<int16_t>(code), down};
  }
  std::array<bool, Keys::Count> keys{};
  std::array<bool, Keys::Count> keyPressed{};
  std::array<bool, Keys::Count> keyReleased{};
  std::array<bool, MouseButtons> buttons{};
  std::array<bool, MouseButtons> buttonPressed{};
  std::array<bool, MouseButtons> buttonReleased{};
  Vec2 frameStartCursor{0.0f};
  bool cursorKnown = false;
  bool cursorKnownAtStart = false;
  std::array<WindowInputEvent, MaxEvents> events{};
  int eventCount = 0;
};

}  // namespace engine
