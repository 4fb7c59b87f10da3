// Loudness of rendered sound, for tests and headless checks: "is the goal chime audible at
// 3.2 s of this run?" Samples are floats, interleaved when there is more than one channel.
#pragma once

#include <span>
#include <vector>

namespace engine {

/// Root mean square of samples (all channels together); 0 for none.
float Rms(std::span<const float> samples);

/// A stretch of sound louder than a threshold, in seconds from the first sample.
struct LoudWindow {
  double Start = 0.0;
  double End = 0.0;
  float PeakRms = 0.0f;  // loudest analysis window inside
};

struct LoudnessDesc {
  int Channels = 1;
  int SampleRate = 48000;
  /// Windows whose RMS exceeds this are loud (0.01 is about −40 dB below full scale).
  float RmsThreshold = 0.01f;
  /// Length of one analysis window; loud windows next to each other merge into one.
  float WindowSeconds = 0.01f;
};

/// The stretches of `samples` whose RMS, measured in consecutive windows, exceeds the threshold.
std::vector<LoudWindow> FindLoudWindows(std::span<const float> samples, const LoudnessDesc& desc);

}  // namespace engine
