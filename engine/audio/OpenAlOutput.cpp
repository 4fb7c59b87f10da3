#include "engine/audio/OpenAlOutput.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/audio/AudioClip.h"

namespace engine {

namespace {

// OpenAL calls act on the current context; several worlds (tests) may each hold a device.
ALCcontext* currentContext = nullptr;

// Far above any product of volume (≤ 1) and two groups at +20 dB; OpenAL Soft's own ceiling.
constexpr float kGainCeiling = 16.0f;
// Sources per voice: enough for every clip of the game to keep a few (OpenAL Soft offers 256
// sources by default).
constexpr int kSourcesPerVoice = 8;
// Spare sources given a clip when it is uploaded (while loading), so that it can sound this
// many times at once before a source has to be given it during play.
constexpr int kSourcesPerClip = 8;

}  // namespace

Result<std::unique_ptr<OpenAlOutput>> OpenAlOutput::OpenDevice(const std::string& deviceName, int voiceCount) {
  ALCdevice* dev = alcOpenDevice(deviceName.empty() ? nullptr : deviceName.c_str());
  if (!dev)
    return Error{"no sound device" + (deviceName.empty() ? std::string() : " named \"" + deviceName + "\"") + " could be opened"};
  ALCcontext* ctx = alcCreateContext(dev, nullptr);
  if (!ctx) {
    alcCloseDevice(dev);
    return Error{"the sound device refused a context"};
  }
  std::unique_ptr<OpenAlOutput> out(new OpenAlOutput());
  out->device = dev;
  out->context = ctx;
  return Finish(std::move(out), voiceCount);
}

Result<std::unique_ptr<OpenAlOutput>> OpenAlOutput::OpenLoopback(int sampleRate, int voiceCount) {
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return Error{"OpenAL offers no loopback device"};
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!open || !render) return Error{"OpenAL offers no loopback device"};
  ALCdevice* dev = open(nullptr);
  if (!dev) return Error{"the loopback device could not be opened"};
  // A linear mix: no head-related filtering and no output limiter, so that tests and recordings
  // measure exactly the gains the game set.
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                               ALC_STEREO_SOFT,
                               ALC_FORMAT_TYPE_SOFT,
                               ALC_FLOAT_SOFT,
                               ALC_FREQUENCY,
                               sampleRate,
                               ALC_HRTF_SOFT,
                               ALC_FALSE,
                               ALC_OUTPUT_LIMITER_SOFT,
                               ALC_FALSE,
                               0};
  ALCcontext* ctx = alcCreateContext(dev, attributes);
  if (!ctx) {
    alcCloseDevice(dev);
    return Error{"the loopback device refused a float stereo mix at " + std::to_string(sampleRate) + " Hz"};
  }
  std::unique_ptr<OpenAlOutput> out(new OpenAlOutput());
  out->device = dev;
  out->context = ctx;
  out->loopback = true;
  out->renderFn = reinterpret_cast<void*>(render);
  return Finish(std::move(out), voiceCount);
}

Result<std::unique_ptr<OpenAlOutput>> OpenAlOutput::Finish(std::unique_ptr<OpenAlOutput> out, int voiceCount) {
  out->MakeCurrent();
  out->floatBuffers = alIsExtensionPresent("AL_EXT_FLOAT32") == AL_TRUE;
  out->directChannels = alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE;
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  alGetError();
  const size_t wanted = static_cast<size_t>(voiceCount) * kSourcesPerVoice;
  out->sources.reserve(wanted);
  for (size_t i = 0; i < wanted; ++i) {
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) break;
    alSourcef(source, AL_MAX_GAIN, kGainCeiling);
    alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
    out->sources.push_back(Source{source});
  }
  if (out->sources.empty()) return Error{"the sound device gave no sources to play on"};
  // Every voice its own source, the rest spare.
  const size_t voicesMade = std::min(static_cast<size_t>(voiceCount), out->sources.size());
  out->voices.resize(voicesMade);
  out->spares.reserve(out->sources.size() + 1);
  for (size_t i = 0; i < out->sources.size(); ++i) {
    if (i < voicesMade) out->voices[i].source = i;
    else out->spares.push_back(i);
  }
  out->MakeRoomForUpdates();
  for (Voice& v : out->voices) out->ApplyAll(v, VoiceParams{}, true);
  return out;
}

void OpenAlOutput::MakeRoomForUpdates() {
  // A property change of a sounding source takes an update record from the context's store,
  // or allocates one; the mixer gives it back once it has read it. The store only grows: every
  // voice sounding and changed twice before the mixer comes by fills it for good.
  const float zeros[64] = {};
  alGenBuffers(1, &silence);
  alBufferData(silence, floatBuffers ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_MONO16, zeros, sizeof zeros, 48000);
  float mixed[2 * 16];
  auto mix = [&] {
    if (loopback) Render(mixed, 16);
  };
  for (Voice& v : voices) {
    Source& s = sources[v.source];
    alSourcei(s.id, AL_BUFFER, static_cast<ALint>(silence));
    s.buffer = silence;
    alSourcei(s.id, AL_LOOPING, AL_TRUE);
    alSourcePlay(s.id);
  }
  mix();
  for (int round = 0; round < 2; ++round)
    for (Voice& v : voices) alSourcef(sources[v.source].id, AL_GAIN, 0.0f);
  mix();
  for (Voice& v : voices) alSourceStop(sources[v.source].id);
  mix();
  alGetError();
}

OpenAlOutput::~OpenAlOutput() {
  MakeCurrent();
  for (Source& s : sources) {
    alSourceStop(s.id);
    alSourcei(s.id, AL_BUFFER, 0);
    alDeleteSources(1, &s.id);
  }
  for (auto& [clip, b] : buffers) alDeleteBuffers(1, &b.buffer);
  if (silence) alDeleteBuffers(1, &silence);
  alcMakeContextCurrent(nullptr);
  currentContext = nullptr;
  alcDestroyContext(static_cast<ALCcontext*>(context));
  alcCloseDevice(static_cast<ALCdevice*>(device));
}

void OpenAlOutput::MakeCurrent() {
  auto* ctx = static_cast<ALCcontext*>(context);
  if (currentContext != ctx) {
    alcMakeContextCurrent(ctx);
    currentContext = ctx;
  }
}

uint32_t OpenAlOutput::Buffer(const std::shared_ptr<AudioClip>& clip) {
  assert(clip);
  if (auto it = buffers.find(clip.get()); it != buffers.end()) return it->second.buffer;
  MakeCurrent();
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  std::span<const float> s = clip->Samples();
  bool mono = clip->Channels() == 1;
  if (floatBuffers) {
    alBufferData(buffer, mono ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32, s.data(), static_cast<ALsizei>(s.size_bytes()),
                 clip->SampleRate());
  } else {
    std::vector<int16_t> pcm(s.size());
    for (size_t i = 0; i < s.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(std::clamp(s[i], -1.0f, 1.0f) * 32767.0f));
    alBufferData(buffer, mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(),
                 static_cast<ALsizei>(pcm.size() * sizeof(int16_t)), clip->SampleRate());
  }
  alGetError();
  buffers.emplace(clip.get(), ClipBuffer{clip, buffer});
  int given = 0;
  for (size_t i : spares) {
    Source& spare = sources[i];
    if (given == kSourcesPerClip) break;
    if (spare.buffer != 0 && spare.buffer != silence) continue;  // holds another clip
    alSourcei(spare.id, AL_BUFFER, static_cast<ALint>(buffer));
    spare.buffer = buffer;
    ++given;
  }
  return buffer;
}

void OpenAlOutput::ApplyAll(Voice& v, const VoiceParams& p, bool force) {
  const ALuint source = sources[v.source].id;
  const VoiceParams& a = v.applied;
  if (force || a.Gain != p.Gain) alSourcef(source, AL_GAIN, std::min(p.Gain, kGainCeiling));
  if (force || a.Loop != p.Loop) alSourcei(source, AL_LOOPING, p.Loop ? AL_TRUE : AL_FALSE);
  if (force || a.Spatial != p.Spatial) alSourcei(source, AL_SOURCE_RELATIVE, p.Spatial ? AL_FALSE : AL_TRUE);
  if (p.Spatial) {
    if (force || !a.Spatial || a.Position != p.Position) alSource3f(source, AL_POSITION, p.Position.x, p.Position.y, p.Position.z);
    if (force || a.MinDistance != p.MinDistance) alSourcef(source, AL_REFERENCE_DISTANCE, p.MinDistance);
    if (force || a.MaxDistance != p.MaxDistance) alSourcef(source, AL_MAX_DISTANCE, p.MaxDistance);
  } else if (force || a.Spatial) {
    // At the listener: no attenuation and no panning.
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  }
  v.applied = p;
}

OpenAlOutput::Source& OpenAlOutput::SourceFor(Voice& v, uint32_t buffer) {
  alSourceStop(sources[v.source].id);
  if (sources[v.source].buffer == buffer) return sources[v.source];
  // The voice's source joins the spares; the voice takes the spare that holds the buffer, or
  // else the one started longest ago, which is given the buffer.
  spares.push_back(v.source);
  size_t pick = spares.size() - 1;
  for (size_t i = 0; i < spares.size(); ++i) {
    const Source& c = sources[spares[i]];
    if (c.buffer == buffer) {
      pick = i;
      break;
    }
    if (c.lastStart < sources[spares[pick]].lastStart) pick = i;
  }
  v.source = spares[pick];
  spares[pick] = spares.back();
  spares.pop_back();
  Source& s = sources[v.source];
  if (s.buffer != buffer) {
    alSourcei(s.id, AL_BUFFER, static_cast<ALint>(buffer));
    s.buffer = buffer;
  }
  return s;
}

void OpenAlOutput::Start(int voice, uint32_t buffer, const VoiceParams& params) {
  MakeCurrent();
  Voice& v = voices[static_cast<size_t>(voice)];
  Source& s = SourceFor(v, buffer);
  s.lastStart = ++starts;
  if (directChannels) {
    // Stereo clips that are not placed in the world go straight to the left and right outputs.
    ALint channels = 1;
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    bool direct = channels == 2 && !params.Spatial;
    if (direct != s.direct) alSourcei(s.id, AL_DIRECT_CHANNELS_SOFT, direct ? AL_TRUE : AL_FALSE);
    s.direct = direct;
  }
  ApplyAll(v, params, true);
  alSourcePlay(s.id);
}

void OpenAlOutput::Apply(int voice, const VoiceParams& params) {
  MakeCurrent();
  ApplyAll(voices[static_cast<size_t>(voice)], params, false);
}

void OpenAlOutput::Stop(int voice) {
  MakeCurrent();
  alSourceStop(SourceOf(voice));
}

bool OpenAlOutput::IsPlaying(int voice) {
  MakeCurrent();
  ALint state = AL_STOPPED;
  alGetSourcei(SourceOf(voice), AL_SOURCE_STATE, &state);
  return state == AL_PLAYING || state == AL_PAUSED;
}

float OpenAlOutput::Offset(int voice) {
  MakeCurrent();
  ALfloat seconds = 0.0f;
  alGetSourcef(SourceOf(voice), AL_SEC_OFFSET, &seconds);
  return seconds;
}

void OpenAlOutput::SetListener(Vec3 position, Vec3 forward, Vec3 up) {
  MakeCurrent();
  const ALfloat orientation[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
  alListener3f(AL_POSITION, position.x, position.y, position.z);
  alListenerfv(AL_ORIENTATION, orientation);
}

void OpenAlOutput::Render(float* interleaved, int frames) {
  assert(loopback);
  reinterpret_cast<LPALCRENDERSAMPLESSOFT>(renderFn)(static_cast<ALCdevice*>(device), interleaved, frames);
}

}  // namespace engine
