// `croquet --replay FILE`: plays a round (core/Round.h) again, on the build that recorded it.
// The game scene loads as for play, with the round's ball, racket and settings in a saved game
// of its own (in memory: the player's own is never touched); once it has started, the clocks
// are set to where the round begins and its frames play with their recorded durations through
// the input, the course loaded and started in the frames it was then, as the level panels do.
// The course then plays as it did, bit for bit, and ends in the round's last frame.
//
// Headless it runs as fast as the machine allows and prints one JSON line: the result reached
// and whether it is the one the round claims (the online service's check). In a window it plays
// at the recorded pace, with pause and speed (keys: Space, Up, Down, Right, Escape).
//
// A round is outside input: a file that is not one, that names another build, or that asks for
// what the game does not have (a course, a ball, a racket) is refused with the reason.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Round.h"
#include "engine/base/Result.h"

namespace engine {
class KeyValueStore;
struct WindowInput;
class World;
class XRInputBackend;
}  // namespace engine

namespace app {

class ReplayBackend;
class ReplayDirector;

class Replay {
 public:
  /// Reads and checks the round at `path`: its build must be this one.
  static engine::Result<std::unique_ptr<Replay>> Open(const std::string& path);
  ~Replay();

  const Level::Round& Round() const { return round; }
  /// The input backend that plays the round's frames; taken once.
  std::unique_ptr<engine::XRInputBackend> TakeBackend();
  /// Writes the round's equipment and settings into the replay's saved game (before the game
  /// scene loads).
  void Prepare(engine::KeyValueStore& store) const;
  /// Starts directing the world (once the game scene is loaded). `roundOut`: where to write the
  /// round as replayed, with its ghost track, when the course ends.
  void Attach(engine::World& world, std::string roundOut);

  /// The round has played out (its last frame ran) or was refused on the way.
  bool Done() const;
  /// The outcome as one JSON line; call once Done (or when the run ended early).
  std::string Outcome() const;
  /// 0: replayed to the round's result, or stopped in its window before the end ("stopped");
  /// 4: refused; 5: replayed to another result.
  int ExitStatus() const;

  // Watching in a window.
  /// Before each frame in a window: reads the keys (Space pauses and goes on, Up and Down double
  /// and halve the speed, Right steps one frame while paused, Escape quits) and keeps the title
  /// saying so. False while paused: the window has been kept responsive and no frame is to run.
  bool Watch(engine::World& world);
  /// What the keys pressed since the previous frame ask for, every press counted (two of Up in
  /// one frame: four times the speed); pause and speed change at once.
  struct KeysAsked {
    bool step = false;  // one frame, while paused
    bool quit = false;
  };
  KeysAsked ReadKeys(const engine::WindowInput& input);
  /// The keys, as said once in the terminal when a window opens for the replay.
  std::string Help() const;
  bool Paused() const { return paused; }
  void TogglePause() { paused = !paused; }
  /// One of 0.25, 0.5, 1, 2, 4.
  double Speed() const { return speed; }
  void Faster();
  void Slower();
  /// The window's title while watching: the course, the player, the speed and whether paused.
  std::string Title() const;

 private:
  Replay() = default;

  Level::Round round;
  std::unique_ptr<ReplayBackend> backend;
  ReplayBackend* playback = nullptr;
  std::unique_ptr<ReplayDirector> director;
  bool paused = false;
  bool watched = false;  // played in a window
  double speed = 1.0;
  std::string titleShown;
};

}  // namespace app
