// The one place that names the player's controls: for every action, the words the game shows for
// the device in the player's hands — keys and mouse buttons on a desktop (the simulated headset),
// the buttons of the controller profile in use on a headset. The tutorial pages and the controls
// overlay take their words from here; texts carry the actions as {Name} ("Hold {LineUp} ...").
#pragma once

#include <string>
#include <string_view>

namespace engine {
class World;
}

namespace ControlWords {

enum class Action {
  LineUp,      // desktop: stand behind the ball
  Aim,         // desktop: turn the aim while lined up
  Swing,       // strike: a physical swing on a headset, pull and let go on a desktop
  TakeRacket,  // take the racket into the hand (and put it away)
  TurnRacket,  // turn the racket in the hand by 45 degrees
  Teleport,    // aim a teleport and jump
  TakeBack,    // take the last stroke back
  Menu,        // open or close the menu
  Point,       // point at the menu
  Press,       // press a menu button
  Scroll,      // scroll a menu list
  Look,        // look around
  Walk,
  Turn,  // turn the body by 45 degrees
  SwitchHand,
  HandHeight,
  HeadsetOff,  // take the headset off (pauses)
  Controls,    // show the controls (the last: it counts them)
};

/// What the player holds. The headset kinds follow the controller profile the runtime binds.
enum class Device { Desktop, Touch, Index, Vive, MotionController, Simple, Controller };

/// The device of the running game: the desktop when the input is the simulated headset (or a
/// desktop file), else by the name of the right-hand controller (the profile's name).
Device DeviceInUse(const engine::World& world);
/// The device a controller of that name stands for ("touch_controller - Right" is Touch).
Device DeviceNamed(std::string_view controllerName);

/// The words for an action, as they fit into a sentence ("G", "the grip button"); empty when
/// the device has no control for it (a desktop has no teleport stick of its own, for example,
/// but names the keys that stand in for it; a simple controller has no stick at all).
std::string_view Words(Action action, Device device);

/// `text` with every {Name} of an action replaced by its words; an unknown name stays as it is.
std::string Expand(std::string_view text, Device device);

/// The controls overlay: one line per control the device has, "words: what it does".
std::string ControlsList(Device device);

}  // namespace ControlWords
