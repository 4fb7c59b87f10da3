// The recent path of a tracked pose: its samples with the times they are for, and the pose at
// any moment between them or a little after the last. Whatever drives a body from a tracked
// controller asks it where the controller is at each physics step's time, so that the body
// moves as the hand did over the real time it took, whatever the frame rate.
//
// A real controller's position jitters by a millimetre or two, and now and then a sample is
// lost. Differences of successive samples turn that jitter into speeds of several tenths of a
// metre per second, so the velocity is the slope of a straight line fitted to the recent samples.
// The window is as long as the speed allows (jitter weighs less against a faster movement) and
// no longer than a straight line explains to within the jitter: it follows a steady movement
// exactly, averages the jitter out, and shortens where the hand speeds up or turns. Positions are
// interpolated between the samples (the path as tracked, which the hand's drawn model shows) and
// carried on past the last one at that velocity (a lost sample); a hand held nearly still is
// placed on the fitted line instead, so that its jitter does not wander a held object back and
// forth. Rotations are interpolated between samples (along the shorter arc) and held after the
// last.
#pragma once

#include <array>

#include "engine/base/Math.h"

namespace engine {

class PosePath {
 public:
  /// Samples kept: 132 ms at 144 Hz.
  static constexpr int kCapacity = 24;
  /// Seconds of samples the velocity fit spans at 1 m/s (at least the last two samples); the
  /// window goes as speed^(-2/3), so that jitter weighs the same in the velocity at any speed,
  /// between the bounds below.
  float VelocitySeconds = 0.12f;
  float ShortestWindow = 0.04f;
  float LongestWindow = 0.15f;
  /// m: how far (root mean square, along the movement) the samples may stray from the fitted
  /// line for tracking jitter to explain it; a window whose samples stray further is shortened.
  float JitterTolerance = 0.0015f;
  /// Seconds past the last sample that positions are carried on; later they hold.
  float MaximumLead = 0.05f;
  /// m/s: below this speed positions move from the samples towards the fitted line, all the way
  /// at rest.
  float StillSpeed = 0.25f;

  void Clear() { count = 0; }
  /// Adds a sample (seconds on the caller's clock). One not later than the last is ignored.
  void Add(double seconds, Vec3 position, Quat rotation);
  int Count() const { return count; }
  bool Empty() const { return count == 0; }
  /// The time of the newest sample; 0 when there is none.
  double LatestTime() const { return count ? At(0).Seconds : 0.0; }

  struct Motion {
    Vec3 Position{0.0f};
    Vec3 Velocity{0.0f};  // m/s
  };
  /// Where the pose is at `seconds` and how fast it moves (the only sample's position, at rest,
  /// when there is one; the origin when none; at rest once the lead has run out).
  Motion MotionAt(double seconds) const;
  Quat RotationAt(double seconds) const;

 private:
  struct Sample {
    double Seconds = 0.0;
    Vec3 Position{0.0f};
    Quat Rotation{1.0f, 0.0f, 0.0f, 0.0f};
  };
  /// The i-th newest sample (0 is the newest).
  const Sample& At(int i) const { return samples[static_cast<size_t>((newest - i + kCapacity) % kCapacity)]; }
  struct Line {
    double Seconds = 0.0;   // the mean time of the fitted samples
    Vec3 Position{0.0f};    // the line's position then
    Vec3 Velocity{0.0f};    // m/s
    float Residual = 0.0f;  // m, root mean square along the movement
  };
  /// The straight line fitted to the samples of the last `window` seconds.
  Line Fit(double window) const;
  /// As Fit, over the window the speed calls for.
  Line Fit() const;

  std::array<Sample, kCapacity> samples{};
  int newest = -1;
  int count = 0;
};

}  // namespace engine
