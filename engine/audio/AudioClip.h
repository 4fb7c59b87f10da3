// A sound clip: decoded float samples in memory, mono or stereo, read from WAV or Ogg Vorbis.
// Clips are assets ("sounds/goal_chime.ogg"); the audio system uploads each one to the sound
// device the first time a source that uses it is created or played.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Result.h"

namespace engine {

class Assets;

class AudioClip {
 public:
  static constexpr std::string_view AssetTypeName = "AudioClip";

  /// A clip from interleaved samples (-1..1); `channels` is 1 or 2, `sampleRate` in Hz.
  AudioClip(std::vector<float> interleavedSamples, int channels, int sampleRate, std::string name = {});

  /// Decodes a whole WAV or Ogg Vorbis file. `displayName` names the clip in messages and is
  /// kept as its name (usually the asset path).
  static Result<std::shared_ptr<AudioClip>> LoadFile(const std::string& filePath, const std::string& displayName);

  const std::string& Name() const { return name; }
  int Channels() const { return channels; }
  int SampleRate() const { return sampleRate; }
  /// Sample frames (one sample per channel each).
  int64_t FrameCount() const { return frameCount; }
  /// Length in seconds.
  float Length() const { return static_cast<float>(static_cast<double>(frameCount) / sampleRate); }
  std::span<const float> Samples() const { return samples; }

 private:
  std::vector<float> samples;
  int channels;
  int sampleRate;
  int64_t frameCount;
  std::string name;
};

/// Registers the AudioClip loader (WAV and Ogg Vorbis, by libsndfile) with an asset cache.
void RegisterAudioAssets(Assets& assets);

}  // namespace engine
