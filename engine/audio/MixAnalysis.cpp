/*
 * Measures loudness as RMS over consecutive fixed-length windows and merges adjacent windows above
 * the threshold into timed stretches.
 */
#include "engine/audio/MixAnalysis.h"

#include <algorithm>
#include <cmath>

namespace engine {

float Rms(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

std::vector<LoudWindow> FindLoudWindows(std::span<const float> samples, const LoudnessDesc& desc) {
  std::vector<LoudWindow> out;
  const int channels = std::max(desc.Channels, 1);
  const int rate = std::max(desc.SampleRate, 1);
  // Rounds down, so an incomplete frame at the end is ignored.
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  // At least one frame, or the loop below would never advance; 0.01 s at 48000 Hz gives 480.
  const size_t windowFrames = std::max<size_t>(1, static_cast<size_t>(std::lround(desc.WindowSeconds * rate)));
  bool open = false;
  for (size_t start = 0; start < frames; start += windowFrames) {
    // The last window may be shorter and is averaged over its own frames.
    size_t end = std::min(frames, start + windowFrames);
    float rms = Rms(samples.subspan(start * channels, (end - start) * channels));
    double t0 = static_cast<double>(start) / rate, t1 = static_cast<double>(end) / rate;
    if (rms > desc.RmsThreshold) {
      if (!open) out.push_back({t0, t1, rms});
      out.back().End = t1;
      out.back().PeakRms = std::max(out.back().PeakRms, rms);
      open = true;
    } else {
      // A quiet window ends the stretch, so the next loud one starts a new entry.
      open = false;
    }
  }
  return out;
}

}  // namespace engine
