// The world's clocks. Game time advances by the frame duration times the time scale; a time
// scale of 0 stops game time, routines waiting on it and physics steps. Real time advances by
// the duration the loop reports for each frame: measured on a desktop, a fixed 1/90 s per frame
// in headless runs, so that a headless run reproduces exactly.
#pragma once

#include <cstdint>

namespace engine {

class Time {
 public:
  /// Duration of the current frame in game time; inside a physics step, the step's length.
  float DeltaTime() const { return inPhysicsStep ? fixedDeltaTime : deltaTime; }
  /// Duration of the current frame in real time (not scaled); inside a step, the step's length.
  float UnscaledDeltaTime() const { return inPhysicsStep ? fixedDeltaTime : unscaledDeltaTime; }
  /// Length of one physics step in seconds (a setting of the game scene; default 1/90 s).
  float FixedDeltaTime() const { return fixedDeltaTime; }
  void SetFixedDeltaTime(float seconds);
  /// The steps a project or scene may ask for: at 1e-30 s a frame's catching up never ended, and
  /// beyond 0.1 s the physics is too coarse for a rolling ball.
  static constexpr float kMinFixedDeltaTime = 0.001f;
  static constexpr float kMaxFixedDeltaTime = 0.1f;
  static constexpr const char* kFixedDeltaTimeRange = "a number of seconds from 0.001 to 0.1";
  static bool IsFixedDeltaTime(double seconds) { return seconds >= kMinFixedDeltaTime && seconds <= kMaxFixedDeltaTime; }
  float TimeScale() const { return timeScale; }
  void SetTimeScale(float scale) { timeScale = scale < 0.0f ? 0.0f : scale; }
  /// Game time since start-up; inside a physics step, the time of that step.
  double Now() const { return inPhysicsStep ? fixedTime : gameTime; }
  /// Real time in seconds since start-up.
  double RealtimeSinceStartup() const { return realTime; }
  uint64_t FrameCount() const { return frameCount; }
  bool InPhysicsStep() const { return inPhysicsStep; }
  /// Longest frame (game time) the physics catches up on; longer frames are cut.
  float MaximumDeltaTime = 1.0f / 3.0f;

 private:
  friend class World;
  float deltaTime = 0.0f;
  float unscaledDeltaTime = 0.0f;
  float fixedDeltaTime = 1.0f / 90.0f;
  float timeScale = 1.0f;
  double gameTime = 0.0;
  double fixedTime = 0.0;
  double realTime = 0.0;
  double stepAccumulator = 0.0;
  uint64_t frameCount = 0;
  bool inPhysicsStep = false;
};

inline void Time::SetFixedDeltaTime(float seconds) {
  if (seconds > 0.0f) fixedDeltaTime = seconds;
}

}  // namespace engine
