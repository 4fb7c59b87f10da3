// Tells steady frames of play from the rest, by what the game shows. A frame is steady when,
// after it, a course is running with no panel shown and nothing of that has changed in the
// frame itself and the `settle` frames before it (45 by default, half a second at 90 Hz): the
// frame a course is loaded or started in, the one a panel appears or goes in, and the half
// second after either are loading and panel changes, which may allocate. Steady frames must not.
//
//   bot::SteadyPlay play(world);
//   world.RunFrame(dt);
//   if (play.AfterFrame()) ...  // that frame was steady
#pragma once

namespace engine {
class World;
}

namespace bot {

class SteadyPlay {
 public:
  static constexpr int kDefaultSettleFrames = 45;
  explicit SteadyPlay(const engine::World& world, int settleFrames = kDefaultSettleFrames);

  /// Reads the game after a frame; returns whether that frame was steady.
  bool AfterFrame();
  /// Whether the coming frame is steady unless the game changes in it.
  bool NextCanBeSteady() const;
  /// The course loaded after the last frame, from 1 (the tutorial); 0 with none.
  int Course() const { return shown.course; }
  /// Whether the last frame loaded another course (or the first one).
  bool CourseChanged() const { return courseChanged; }

 private:
  struct Shown {
    const void* level = nullptr;  // identity only, never dereferenced
    int state = -1;
    const void* panel = nullptr;
    int course = 0;
    bool operator==(const Shown&) const = default;
    bool Playing() const;
  };
  Shown Observe() const;

  const engine::World& world;
  int settle;
  Shown shown;
  int unchanged = 0;  // frames since `shown` last changed
  bool courseChanged = false;
};

}  // namespace bot
