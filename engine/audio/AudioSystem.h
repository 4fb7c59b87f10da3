// The audio system of a world: a service (world.Get<AudioSystem>()) and an engine::System.
//
// Backends, chosen once at start-up (EnableAudio):
//   Device    a sound card through OpenAL Soft, in real time (play on a desktop)
//   Loopback  OpenAL Soft's loopback device: each frame mixes exactly the samples of the real
//             time that passed (frame duration × sample rate, the fraction carried over), so
//             playing state and clip ends follow simulated time deterministically; the mix can
//             be kept for tests or written to a WAV file
//   None      no OpenAL at all; sources still play, loop and end by the same clock
// A device that cannot be opened falls back to the loopback mix (heard by nobody), and a
// loopback that cannot be opened to None, each with one warning line.
//
// Frame phases: OnFrameBegin mixes the time since the previous frame and ends the clips that
// ran out (IsPlaying turns false here); OnRender, after every OnLateUpdate, moves the listener
// and the sounding sources to their objects' poses and applies volumes and mixer gains.
// Voices are a fixed pool made at start-up; nothing allocates per frame once every clip has
// been uploaded (at the creation of the first source that uses it).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/AudioMixer.h"
#include "engine/base/Result.h"
#include "engine/scene/World.h"

namespace engine {

class AudioClip;
class AudioListener;
class AudioSource;
class OpenAlOutput;
struct VoiceParams;

enum class AudioBackend : int32_t { Device, Loopback, None };

struct AudioSystemDesc {
  AudioBackend Backend = AudioBackend::Device;
  /// OpenAL device name for the Device backend; empty for the system's default device.
  std::string DeviceName;
  /// Mix rate of the loopback device and of the silent clock, in Hz.
  int SampleRate = 48000;
  /// Sources that can sound at once (fewer if the device offers fewer); beyond that, Priority
  /// decides.
  int Voices = 32;
};

class AudioSystem : public System {
 public:
  /// Stereo mix, interleaved left, right.
  static constexpr int MixChannels = 2;

  AudioSystem(World& world, const AudioSystemDesc& desc);
  ~AudioSystem() override;
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  /// The backend actually running (after any fallback).
  AudioBackend Backend() const { return backend; }
  AudioMixer& Mixer() { return mixer; }
  const AudioMixer& Mixer() const { return mixer; }
  int VoiceCount() const { return static_cast<int>(voices.size()); }
  /// Voices sounding now.
  int BusyVoiceCount() const;
  int SampleRate() const { return sampleRate; }
  /// Sample frames mixed (or counted, without OpenAL) since the system was made.
  uint64_t MixedFrames() const { return mixedFrames; }

  // The loopback mix (Loopback backend only).
  /// Keeps every mixed sample from now on (interleaved stereo), reserving room for `seconds`.
  void StartCapture(double reserveSeconds = 10.0);
  void StopCapture() { capturing = false; }
  std::span<const float> CapturedSamples() const { return captured; }
  void ClearCapture() { captured.clear(); }
  /// Writes the mix from now on to a 16-bit stereo WAV file (replacing it); the header stays
  /// valid after every frame, so a run that is killed leaves a readable file.
  Result<void> StartRecording(const std::string& path);
  void StopRecording();

  // Engine calls
  void OnFrameBegin(World&) override;
  void OnRender(World&) override;

 private:
  friend class AudioSource;
  friend class AudioListener;

  struct Voice {
    AudioSource* owner = nullptr;  // null when free; the owner releases its voice when disabled
    std::shared_ptr<AudioClip> clip;
    uint64_t startSerial = 0;  // order of starts, for stealing the oldest among equals
    double seconds = 0.0;      // playback position kept by the silent clock
  };

  void Play(AudioSource& source);
  void Stop(AudioSource& source);
  float PlaybackTime(const AudioSource& source) const;
  void Prepare(const std::shared_ptr<AudioClip>& clip);
  void AddListener(AudioListener& listener);
  void RemoveListener(AudioListener& listener);

  int AcquireVoice(int32_t priority);
  void Release(int voice);
  void Mix(uint64_t frames);
  void EndFinishedClips();
  VoiceParams ParamsOf(const AudioSource& source, const AudioClip& clip) const;

  World* world;
  AudioBackend backend = AudioBackend::None;
  int sampleRate;
  std::unique_ptr<OpenAlOutput> output;  // null for None
  AudioMixer mixer;
  std::vector<Voice> voices;
  std::vector<AudioListener*> listeners;
  uint64_t startCounter = 0;
  double realTimeAtStart = 0.0;
  uint64_t mixedFrames = 0;
  std::vector<float> mixBuffer;  // one chunk of the loopback mix
  bool capturing = false;
  std::vector<float> captured;
  void* recording = nullptr;  // SNDFILE
};

/// Creates the world's audio system (once; a second call returns the first) and registers it
/// as a service and a system; the mixer is also reachable as world.Get<AudioMixer>().
AudioSystem& EnableAudio(World& world, const AudioSystemDesc& desc);
AudioSystem& EnableAudio(World& world, AudioBackend backend);

/// Registers AudioSource and AudioListener with the component registry.
void RegisterAudioComponents();

}  // namespace engine
