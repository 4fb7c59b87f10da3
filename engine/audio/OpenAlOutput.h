// Internal to the audio system: one OpenAL Soft device (a sound card or the loopback device),
// its context, a fixed pool of sources (the voices) and the buffers of the clips uploaded to it.
// Positions and directions here are in OpenAL's right-handed space (forward is -z).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/Result.h"

namespace engine {

class AudioClip;

/// What a voice should sound like this frame.
struct VoiceParams {
  float Gain = 1.0f;  // linear, the product of source volume and mixer groups; may exceed 1
  bool Loop = false;
  bool Spatial = false;  // positioned in the world (mono clips only); otherwise at the listener
  Vec3 Position{0.0f};   // OpenAL space
  float MinDistance = 1.0f;
  float MaxDistance = 500.0f;
};

class OpenAlOutput {
 public:
  /// Opens a sound device by name (empty: the default device).
  static Result<std::unique_ptr<OpenAlOutput>> OpenDevice(const std::string& deviceName, int voices);
  /// Opens the loopback device, which mixes float stereo at `sampleRate` only when asked.
  static Result<std::unique_ptr<OpenAlOutput>> OpenLoopback(int sampleRate, int voices);
  ~OpenAlOutput();
  OpenAlOutput(const OpenAlOutput&) = delete;
  OpenAlOutput& operator=(const OpenAlOutput&) = delete;

  bool IsLoopback() const { return loopback; }
  int VoiceCount() const { return static_cast<int>(voices.size()); }

  /// The buffer of a clip on this device, uploaded the first time (allocates then only).
  uint32_t Buffer(const std::shared_ptr<AudioClip>& clip);

  /// Starts (or restarts from the beginning) a voice with a buffer.
  void Start(int voice, uint32_t buffer, const VoiceParams& params);
  /// Applies changed parameters to a sounding voice.
  void Apply(int voice, const VoiceParams& params);
  void Stop(int voice);
  bool IsPlaying(int voice);
  /// Playback position of a voice in seconds of its clip.
  float Offset(int voice);

  void SetListener(Vec3 position, Vec3 forward, Vec3 up);
  /// Loopback only: mixes `frames` stereo frames into `interleaved` (2 × frames floats).
  void Render(float* interleaved, int frames);

 private:
  struct Voice {
    uint32_t source = 0;
    VoiceParams applied;
    bool direct = false;
  };
  struct ClipBuffer {
    std::shared_ptr<AudioClip> clip;  // keeps the key's address from being reused
    uint32_t buffer = 0;
  };

  OpenAlOutput() = default;
  static Result<std::unique_ptr<OpenAlOutput>> Finish(std::unique_ptr<OpenAlOutput> out, int voices);
  void MakeCurrent();
  void ApplyAll(Voice& v, const VoiceParams& p, bool force);

  void* device = nullptr;   // ALCdevice
  void* context = nullptr;  // ALCcontext
  void* renderFn = nullptr;  // alcRenderSamplesSOFT
  bool loopback = false;
  bool floatBuffers = false;
  bool directChannels = false;
  std::vector<Voice> voices;
  std::unordered_map<const AudioClip*, ClipBuffer> buffers;
};

}  // namespace engine
