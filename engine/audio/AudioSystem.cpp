/*
 * Shares a fixed set of voices among the playing sources and drives the sound output. Play claims
 * a voice and links it with its source in both directions; Release undoes both links. At the start
 * of a frame the mix is advanced to real time and finished clips give up their voices; at render
 * time the listener and the parameters of every busy voice are sent out. Without any output the
 * same bookkeeping runs on a clock of its own, so sources still start, loop and end.
 */
#include "engine/audio/AudioSystem.h"

#include <sndfile.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/OpenAlOutput.h"
#include "engine/base/Log.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneObject.h"

namespace engine {

namespace {

// Loopback frames mixed per call; longer frames are mixed in several chunks.
constexpr int kChunkFrames = 1024;

// Our axes are left-handed (+z forward); OpenAL's are right-handed (-z forward).
Vec3 ToOpenAl(Vec3 v) { return {v.x, v.y, -v.z}; }

// Brings authored values into the valid range before comparing: 300 counts as 256 and -5 as 0.
int32_t ClampedPriority(int32_t p) { return std::clamp(p, AudioSource::MostImportant, AudioSource::LeastImportant); }

}  // namespace

AudioSystem::AudioSystem(World& w, const AudioSystemDesc& desc) : world(&w), sampleRate(std::max(desc.SampleRate, 8000)) {
  assert(desc.Voices > 0);
  // Mixing is counted from this moment, so time that passed before the system existed is not owed.
  realTimeAtStart = w.GetTime().RealtimeSinceStartup();
  const int voiceCount = std::max(desc.Voices, 1);

  // A device that cannot be opened falls back to the loopback mix, and if that fails too, to no
  // output at all. The warnings say which happened; construction itself goes on.
  if (desc.Backend == AudioBackend::Device) {
    auto dev = OpenAlOutput::OpenDevice(desc.DeviceName, voiceCount);
    if (dev) {
      output = std::move(dev.Value());
      backend = AudioBackend::Device;
    } else {
      auto loop = OpenAlOutput::OpenLoopback(sampleRate, voiceCount);
      if (loop) {
        output = std::move(loop.Value());
        backend = AudioBackend::Loopback;
        Log::Warning("Audio: " + dev.ErrorMessage() + "; sounds play silently on the loopback mix");
      } else {
        Log::Warning("Audio: " + dev.ErrorMessage() + " and " + loop.ErrorMessage() + "; sounds play silently");
      }
    }
  } else if (desc.Backend == AudioBackend::Loopback) {
    auto loop = OpenAlOutput::OpenLoopback(sampleRate, voiceCount);
    if (loop) {
      output = std::move(loop.Value());
      backend = AudioBackend::Loopback;
    } else {
      Log::Warning("Audio: " + loop.ErrorMessage() + "; sounds play silently");
    }
  }

  // Voice indices are shared with the output, so its actual count decides, which may differ from
  // the number requested.
  voices.resize(output ? static_cast<size_t>(output->VoiceCount()) : static_cast<size_t>(voiceCount));
  if (backend == AudioBackend::Loopback) mixBuffer.resize(static_cast<size_t>(kChunkFrames) * MixChannels);
  listeners.reserve(4);
}

AudioSystem::~AudioSystem() {
  StopRecording();
  // Sources release their voices when their objects go, before the world's services; any
  // still holding one (a world torn down oddly) must not keep a dangling index.
  for (Voice& v : voices)
    if (v.owner) v.owner->voice = -1;
  // Withdraws the mixer only if the world still refers to this one; another that was set since
  // stays.
  if (world->Get<AudioMixer>() == &mixer) world->Set<AudioMixer>(nullptr);
}

int AudioSystem::BusyVoiceCount() const {
  return static_cast<int>(std::count_if(voices.begin(), voices.end(), [](const Voice& v) { return v.owner != nullptr; }));
}

// ---- voices ----

int AudioSystem::AcquireVoice(int32_t priority) {
  // A free voice is returned at once; otherwise the scan finds the one to give up. With voices at
  // priorities 10, 200 and 200, a request at 128 takes the older 200, and one at 250 gets -1. At
  // equal priority the newcomer wins.
  int victim = -1;
  for (int i = 0; i < static_cast<int>(voices.size()); ++i) {
    const Voice& v = voices[static_cast<size_t>(i)];
    if (!v.owner) return i;
    if (victim < 0) {
      victim = i;
      continue;
    }
    const Voice& w = voices[static_cast<size_t>(victim)];
    int32_t p = ClampedPriority(v.owner->Priority), q = ClampedPriority(w.owner->Priority);
    if (p > q || (p == q && v.startSerial < w.startSerial)) victim = i;
  }
  // Take the least important voice (the oldest among equals) unless it matters more.
  if (victim < 0 || ClampedPriority(voices[static_cast<size_t>(victim)].owner->Priority) < ClampedPriority(priority)) return -1;
  Release(victim);
  return victim;
}

void AudioSystem::Release(int voice) {
  Voice& v = voices[static_cast<size_t>(voice)];
  if (!v.owner) return;
  // The output is stopped before the clip reference is dropped, and the source's index is cleared
  // while the owner is still known.
  if (output) output->Stop(voice);
  v.owner->voice = -1;
  v.owner = nullptr;
  v.clip.reset();
}

VoiceParams AudioSystem::ParamsOf(const AudioSource& source, const AudioClip& clip) const {
  VoiceParams p;
  float volume = source.Volume >= 0.0f ? std::min(source.Volume, 1.0f) : 0.0f;  // NaN reads as 0
  p.Gain = volume * mixer.Gain(source.Output);
  p.Loop = source.Loop;
  // Uses the clip held by the voice, which may differ from the source's if that was replaced
  // during playback.
  p.Spatial = source.Spatial && clip.Channels() == 1;
  if (p.Spatial) {
    p.Position = ToOpenAl(source.Object().Position());
    // Keeps the reference distance above zero and the maximum no smaller than the minimum,
    // whatever was authored.
    p.MinDistance = std::max(source.MinDistance, 0.01f);
    p.MaxDistance = std::max(source.MaxDistance, p.MinDistance);
  }
  return p;
}

void AudioSystem::Prepare(const std::shared_ptr<AudioClip>& clip) {
  if (output && clip) output->Buffer(clip);
}

void AudioSystem::Play(AudioSource& source) {
  if (!source.Clip) {
    // Playing without a clip also ends whatever the source was still sounding.
    Stop(source);
    return;
  }
  int voice = source.voice;
  // A source that is already playing restarts on its own voice and takes none from others.
  if (voice < 0) {
    voice = AcquireVoice(source.Priority);
    if (voice < 0) return;  // every voice sounds something more important
  }
  Voice& v = voices[static_cast<size_t>(voice)];
  v.owner = &source;
  v.clip = source.Clip.Ptr;
  // A restart renews the serial too, so the sound counts as the newest when voices of equal
  // priority are compared.
  v.startSerial = ++startCounter;
  v.seconds = 0.0;
  source.voice = voice;
  if (output) output->Start(voice, output->Buffer(v.clip), ParamsOf(source, *v.clip));
}

void AudioSystem::Stop(AudioSource& source) {
  if (source.voice >= 0) Release(source.voice);
}

float AudioSystem::PlaybackTime(const AudioSource& source) const {
  if (source.voice < 0) return 0.0f;
  if (output) return output->Offset(source.voice);
  return static_cast<float>(voices[static_cast<size_t>(source.voice)].seconds);
}

void AudioSystem::AddListener(AudioListener& listener) {
  // Removing first avoids duplicates and moves a listener added again to the end, the place
  // OnRender reads.
  RemoveListener(listener);
  listeners.push_back(&listener);
}

void AudioSystem::RemoveListener(AudioListener& listener) { std::erase(listeners, &listener); }

// ---- the frame ----

void AudioSystem::OnFrameBegin(World& w) {
  // Frames due from the real time since start-up, so that fractions of a frame carry over.
  double elapsed = w.GetTime().RealtimeSinceStartup() - realTimeAtStart;
  // At 44100 Hz, 0.016 s makes 705.6 frames, so 705 are mixed; at 0.032 s the total is 1411, so
  // 706 follow. Rounding each frame separately would lose time steadily.
  auto due = static_cast<uint64_t>(std::floor(elapsed * sampleRate));
  if (due > mixedFrames) Mix(due - mixedFrames);
  // Runs after mixing, so a clip that ended within this stretch frees its voice in the same frame.
  EndFinishedClips();
}

void AudioSystem::Mix(uint64_t frames) {
  // Advances for every backend. With a real device neither branch below applies, since the device
  // plays by itself.
  mixedFrames += frames;
  if (backend == AudioBackend::Loopback) {
    while (frames > 0) {
      // 2500 frames are rendered as 1024, 1024 and 452, so the buffer never needs to grow.
      int n = static_cast<int>(std::min<uint64_t>(frames, kChunkFrames));
      output->Render(mixBuffer.data(), n);
      size_t count = static_cast<size_t>(n) * MixChannels;
      // Capture and recording are independent; both receive the same chunk when both are on.
      if (capturing) captured.insert(captured.end(), mixBuffer.begin(), mixBuffer.begin() + static_cast<ptrdiff_t>(count));
      if (recording) sf_writef_float(static_cast<SNDFILE*>(recording), mixBuffer.data(), n);
      frames -= static_cast<uint64_t>(n);
    }
  } else if (backend == AudioBackend::None) {
    double seconds = static_cast<double>(frames) / sampleRate;
    for (Voice& v : voices)
      if (v.owner) v.seconds += seconds;
  }
}

void AudioSystem::EndFinishedClips() {
  for (int i = 0; i < static_cast<int>(voices.size()); ++i) {
    Voice& v = voices[static_cast<size_t>(i)];
    if (!v.owner) continue;
    if (output) {
      if (!output->IsPlaying(i)) Release(i);
      continue;
    }
    double length = static_cast<double>(v.clip->FrameCount()) / v.clip->SampleRate();
    if (v.seconds < length) continue;
    // Keeps the remainder, so a long frame does not shift the loop: 5.5 s into a 2 s clip
    // continues at 1.5 s.
    if (v.owner->Loop) v.seconds = std::fmod(v.seconds, length);
    else Release(i);
  }
}

void AudioSystem::OnRender(World&) {
  if (!output) return;
  if (!listeners.empty()) {
    // The listener enabled last is at the back of the list.
    const SceneObject& head = listeners.back()->Object();
    output->SetListener(ToOpenAl(head.Position()), ToOpenAl(head.Forward()), ToOpenAl(head.Up()));
  } else {
    output->SetListener(Vec3(0.0f), ToOpenAl(kForward), ToOpenAl(kUp));
  }
  for (int i = 0; i < static_cast<int>(voices.size()); ++i) {
    const Voice& v = voices[static_cast<size_t>(i)];
    // Sent each frame, so changes to volume, position or mixer gain reach sounds that are already
    // playing.
    if (v.owner) output->Apply(i, ParamsOf(*v.owner, *v.clip));
  }
}

// ---- the loopback mix ----

void AudioSystem::StartCapture(double reserveSeconds) {
  capturing = true;
  // Only reserves memory; capture may run longer, and new samples follow those already captured.
  captured.reserve(captured.size() + static_cast<size_t>(std::max(reserveSeconds, 0.0) * sampleRate) * MixChannels);
}

Result<void> AudioSystem::StartRecording(const std::string& path) {
  if (backend != AudioBackend::Loopback)
    return Error{"cannot record the audio mix to " + path + ": recording needs the loopback audio backend"};
  // Ends a recording in progress before opening the next, so the old file is closed even if the
  // new one cannot be created.
  StopRecording();
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = MixChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return Error{"cannot record the audio mix to " + path + ": " + sf_strerror(nullptr)};
  // Without clipping, samples beyond -1..1 would wrap around when converted to 16 bits and be
  // heard as loud clicks.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // Keeps the header in step with the data after each write, so the file stays readable even if it
  // is never closed properly.
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  recording = file;
  return {};
}

void AudioSystem::StopRecording() {
  if (!recording) return;
  sf_close(static_cast<SNDFILE*>(recording));
  recording = nullptr;
}

// ---- set-up ----

AudioSystem& EnableAudio(World& world, const AudioSystemDesc& desc) {
  // A world has one audio system; on a second call the description is ignored and the first system
  // returned.
  if (AudioSystem* existing = world.Get<AudioSystem>()) return *existing;
  AudioSystem& system = world.Emplace<AudioSystem>(world, desc);
  world.AddSystem(system);
  world.Set<AudioMixer>(&system.Mixer());
  return system;
}

AudioSystem& EnableAudio(World& world, AudioBackend backend) {
  AudioSystemDesc desc;
  desc.Backend = backend;
  return EnableAudio(world, desc);
}

void RegisterAudioComponents() {
  ComponentRegistry::Global().Register<AudioSource>();
  ComponentRegistry::Global().Register<AudioListener>();
}

}  // namespace engine
