// Internal to the audio system: one OpenAL Soft device (a sound card or the loopback device),
// its context, a fixed pool of voices and the buffers of the clips uploaded to it.
// Positions and directions here are in OpenAL's right-handed space (forward is -z).
//
// OpenAL Soft allocates when a buffer is attached to a source and when a sounding source's
// properties change beyond the updates it has room for. So each voice plays on one of a larger
// pool of sources that keep the buffer they were given: a clip is given a few spare sources when
// it is uploaded, a voice starting a clip takes a spare source that holds it (the one started
// longest ago is given the clip when none does, which allocates), and the room for updates is
// made when the device opens.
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

  /// The buffer of a clip on this device, uploaded the first time (allocates then only) and
  /// given spare sources.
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
  struct Source {
    uint32_t id = 0;
    uint32_t buffer = 0;  // attached
    bool direct = false;  // AL_DIRECT_CHANNELS_SOFT set
    uint64_t lastStart = 0;
  };
  struct Voice {
    size_t source = 0;  // into `sources`
    VoiceParams applied;
  };
  struct ClipBuffer {
    std::shared_ptr<AudioClip> clip;  // keeps the key's address from being reused
    uint32_t buffer = 0;
  };

  OpenAlOutput() = default;
  static Result<std::unique_ptr<OpenAlOutput>> Finish(std::unique_ptr<OpenAlOutput> out, int voices);
  void MakeCurrent();
  void ApplyAll(Voice& v, const VoiceParams& p, bool force);
  uint32_t SourceOf(int voice) const { return sources[voices[static_cast<size_t>(voice)].source].id; }
  // Gives the voice a stopped source holding `buffer` (see the top of this file).
  Source& SourceFor(Voice& v, uint32_t buffer);
  // Fills OpenAL Soft's store of source updates, so that frames of play need no more.
  void MakeRoomForUpdates();

  void* device = nullptr;    // ALCdevice
  void* context = nullptr;   // ALCcontext
  void* renderFn = nullptr;  // alcRenderSamplesSOFT
  bool loopback = false;
  bool floatBuffers = false;
  bool directChannels = false;
  std::vector<Source> sources;
  std::vector<size_t> spares;  // sources no voice holds, all stopped
  std::vector<Voice> voices;
  uint64_t starts = 0;
  uint32_t silence = 0;  // a buffer of silence, for making room for updates
  std::unordered_map<const AudioClip*, ClipBuffer> buffers;
};

}  // namespace engine
