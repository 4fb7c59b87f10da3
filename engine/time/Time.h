// The world's clocks. Game time advances by the frame duration times the time scale; a time
// scale of 0 stops game time, routines waiting on it and physics steps. Real time advances by
// the duration the loop reports for each frame: measured on a desktop, the headset's display
// period under OpenXR, a fixed 1/refresh-rate per frame in headless runs, so that a headless
// run reproduces exactly.
//
// Physics steps fit the frames: each frame's game time is cut into the fewest equal steps no
// longer than 1.15 nominal steps (FixedDeltaTime, 1/90 s), so that every frame ends on a step
// and the bodies drawn are where the physics has them at the frame's time, at any refresh rate:
// one step of 1/90 s at 90 Hz, of 1/80, 1/120 or 1/144 s at those rates, two of 1/144 s at
// 72 Hz. A frame shorter than a quarter of a nominal step (a hitch of the loop, not a display
// rate) runs none and leaves its time to the next.
#pragma once

#include <cmath>
#include <cstdint>

namespace engine {

/// The display rate the game runs at when nothing asks for another (a headset's usual rate),
/// frames a second, and its frame in seconds: a headless frame and the nominal physics step.
inline constexpr double kDefaultRefreshRate = 90.0;
inline constexpr double kDefaultFrameSeconds = 1.0 / kDefaultRefreshRate;

class Time {
 public:
  /// Duration of the current frame in game time; inside a physics step, the step's length.
  float DeltaTime() const { return inPhysicsStep ? stepDeltaTime : deltaTime; }
  /// Duration of the current frame in real time (not scaled); inside a step, the step's length.
  float UnscaledDeltaTime() const { return inPhysicsStep ? stepDeltaTime : unscaledDeltaTime; }
  /// Inside a physics step, the step's length in seconds; elsewhere the nominal step (a setting
  /// of the game scene; default 1/90 s), which the steps of a frame fit around.
  float FixedDeltaTime() const { return inPhysicsStep ? stepDeltaTime : fixedDeltaTime; }
  void SetFixedDeltaTime(float seconds);
  /// The steps a project or scene may ask for: at 1e-30 s a frame's catching up never ended, and
  /// beyond 0.1 s the physics is too coarse for a rolling ball.
  static constexpr float kMinFixedDeltaTime = 0.001f;
  static constexpr float kMaxFixedDeltaTime = 0.1f;
  static constexpr const char* kFixedDeltaTimeRange = "a number of seconds from 0.001 to 0.1";
  static bool IsFixedDeltaTime(double seconds) { return seconds >= kMinFixedDeltaTime && seconds <= kMaxFixedDeltaTime; }
  float TimeScale() const { return timeScale; }
  void SetTimeScale(float scale) { timeScale = scale < 0.0f ? 0.0f : scale; }
  /// Game time since start-up; inside a physics step, the time the step ends at.
  double Now() const { return inPhysicsStep ? fixedTime : gameTime; }
  /// Game time of the current frame, inside its physics steps too.
  double FrameTime() const { return gameTime; }
  /// Real time in seconds since start-up.
  double RealtimeSinceStartup() const { return realTime; }
  uint64_t FrameCount() const { return frameCount; }
  bool InPhysicsStep() const { return inPhysicsStep; }
  /// Longest frame (game time) the physics catches up on; longer frames are cut.
  float MaximumDeltaTime = 1.0f / 3.0f;

  /// The longest step, as a multiple of the nominal step: 80 Hz frames (1.125 nominal steps)
  /// take one step, 72 Hz frames (1.25) two.
  static constexpr double kLongestStep = 1.15;
  /// Game time left to run shorter than this many nominal steps waits for the next frame.
  static constexpr double kShortestStep = 0.25;
  /// The number of equal steps for `pendingSeconds` of game time with a nominal step of
  /// `nominalStep` seconds: 0 when it is too short to step.
  static int StepsFor(double pendingSeconds, double nominalStep);

  /// The clocks between two frames. A recording of part of a run carries them from where it
  /// begins, and its replay sets them (Restore) before its first frame: the physics steps, the
  /// waits and the tracked paths then see the very same times, bit for bit.
  struct Clock {
    double Real = 0.0;
    double Game = 0.0;
    double Fixed = 0.0;
    uint64_t Frames = 0;
    float Scale = 1.0f;
  };
  Clock Snapshot() const { return Clock{realTime, gameTime, fixedTime, frameCount, timeScale}; }
  /// Between frames only.
  void Restore(const Clock& c) {
    realTime = c.Real;
    gameTime = c.Game;
    fixedTime = c.Fixed;
    frameCount = c.Frames;
    SetTimeScale(c.Scale);
  }

 private:
  friend class World;
  float deltaTime = 0.0f;
  float unscaledDeltaTime = 0.0f;
  float fixedDeltaTime = static_cast<float>(kDefaultFrameSeconds);
  float stepDeltaTime = static_cast<float>(kDefaultFrameSeconds);
  float timeScale = 1.0f;
  double gameTime = 0.0;
  double fixedTime = 0.0;
  double realTime = 0.0;
  uint64_t frameCount = 0;
  bool inPhysicsStep = false;
};

inline void Time::SetFixedDeltaTime(float seconds) {
  if (seconds > 0.0f) fixedDeltaTime = seconds;
}

inline int Time::StepsFor(double pendingSeconds, double nominalStep) {
  // The small tolerances keep a frame of exactly one or two nominal steps (1/90 s at 90 Hz, in
  // double against the float setting) from gaining a step, or losing its only one, to rounding.
  if (!(nominalStep > 0.0) || pendingSeconds < kShortestStep * nominalStep - 1e-9) return 0;
  const double steps = std::ceil(pendingSeconds / (kLongestStep * nominalStep) - 1e-6);
  return steps < 1.0 ? 1 : static_cast<int>(steps);
}

}  // namespace engine
