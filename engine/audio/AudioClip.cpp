/*
 * Decodes whole sound files through libsndfile into interleaved float samples. LoadFile checks the
 * announced format before allocating, and reports each failure as an error that starts with the
 * display name. The registered loader resolves an asset path to a file and passes both on, so
 * messages show the asset path.
 */
#include "engine/audio/AudioClip.h"

#include <sndfile.h>

#include <cassert>

#include "engine/scene/Assets.h"

namespace engine {

AudioClip::AudioClip(std::vector<float> interleavedSamples, int channelCount, int rate, std::string clipName)
    : samples(std::move(interleavedSamples)), channels(channelCount), sampleRate(rate), name(std::move(clipName)) {
  // Samples must form whole frames: 96000 floats in stereo are 48000 frames.
  assert((channels == 1 || channels == 2) && sampleRate > 0 && samples.size() % channels == 0);
  frameCount = static_cast<int64_t>(samples.size()) / channels;
}

Result<std::shared_ptr<AudioClip>> AudioClip::LoadFile(const std::string& filePath, const std::string& displayName) {
  SF_INFO info{};
  SNDFILE* file = sf_open(filePath.c_str(), SFM_READ, &info);
  if (!file)
    return Error{displayName + ": cannot be read as a sound (" + sf_strerror(nullptr) + "); expected a WAV or Ogg Vorbis file"};
  // Closes the file on every return below, the error returns included.
  struct Closer {
    SNDFILE* f;
    ~Closer() { sf_close(f); }
  } closer{file};

  if (info.channels != 1 && info.channels != 2)
    return Error{displayName + ": has " + std::to_string(info.channels) + " channels; expected mono or stereo"};
  if (info.samplerate <= 0) return Error{displayName + ": has no valid sample rate"};
  if (info.frames <= 0) return Error{displayName + ": holds no samples; expected a sound of some length"};
  // Clips are held decoded in memory; anything longer than ten minutes is not a game sound.
  if (info.frames > static_cast<sf_count_t>(info.samplerate) * 600)
    return Error{displayName + ": is longer than 10 minutes; expected a short clip or loop"};

  // The checks above bound this size: two seconds of stereo at 48000 Hz take 192000 floats, and no
  // clip exceeds 600 seconds.
  std::vector<float> data(static_cast<size_t>(info.frames) * info.channels);
  // Counts in frames, not single samples, hence the multiplication by the channel count when
  // resizing.
  sf_count_t read = sf_readf_float(file, data.data(), info.frames);
  if (read <= 0) return Error{displayName + ": could not be decoded (" + sf_strerror(file) + ")"};
  // Some encoders announce more frames than the stream holds; keep what was decoded.
  data.resize(static_cast<size_t>(read) * info.channels);
  return std::make_shared<AudioClip>(std::move(data), info.channels, info.samplerate, displayName);
}

void RegisterAudioAssets(Assets& assets) {
  assets.RegisterLoader<AudioClip>([](Assets& a, const std::string& assetPath) -> Result<std::shared_ptr<AudioClip>> {
    auto path = a.Resolve(assetPath);
    if (!path) return Error{path.ErrorMessage()};
    return AudioClip::LoadFile(path.Value(), assetPath);
  });
}

}  // namespace engine
