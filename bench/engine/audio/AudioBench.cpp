// Frame cost of the audio system with every voice busy: 32 looping spatial sources on moving
// objects, a moving listener, and four one-shots restarted every frame (as impacts are), on the
// loopback mix (which mixes 1/90 s of 48 kHz stereo per frame) and on the silent backend.
// Allocations in a steady frame are counted and reported as a counter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/base/AllocationCounter.h"
#include "engine/base/Log.h"

using namespace engine;

namespace {

std::shared_ptr<AudioClip> Tone(float seconds, float hz) {
  const int rate = 22050;
  std::vector<float> s(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = 0.2f * std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(i) / rate);
  return std::make_shared<AudioClip>(std::move(s), 1, rate);
}

void FrameWithEveryVoiceBusy(benchmark::State& state, AudioBackend backend) {
  Log::SetConsoleEnabled(false);
  World world;
  AudioSystemDesc desc;
  desc.Backend = backend;
  desc.Voices = 32;
  AudioSystem& audio = EnableAudio(world, desc);
  SceneObject& head = world.CreateObject("head");
  head.AddComponent<AudioListener>();
  std::vector<AudioSource*> loops, shots;
  for (int i = 0; i < 32; ++i) {
    auto& s = world.CreateObject("loop").AddComponent<AudioSource>();
    s.Clip.Ptr = Tone(1.0f, 200.0f + 20.0f * i);
    s.Loop = true;
    s.Spatial = true;
    s.Priority = 128;
    s.Play();
    loops.push_back(&s);
  }
  auto impact = Tone(0.1f, 900.0f);
  for (int i = 0; i < 4; ++i) {
    auto& s = world.CreateObject("impact").AddComponent<AudioSource>();
    s.Clip.Ptr = impact;
    s.Spatial = true;
    s.Priority = 64;  // steals a loop's voice
    shots.push_back(&s);
  }
  // Warm up: starts, and the first play of the impact clip, which uploads it (its sources got
  // the clip after creation, so it was not uploaded then).
  for (AudioSource* s : shots) s->Play();
  for (int i = 0; i < 10; ++i) world.RunFrame(engine::kDefaultFrameSeconds);

  uint64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    engine::AllocationScope scope;
    float t = static_cast<float>(frames / engine::kDefaultRefreshRate);
    head.SetRotation(AngleAxis(20.0f * t, kUp));
    for (size_t i = 0; i < loops.size(); ++i)
      loops[i]->Object().SetPosition({3.0f * std::cos(t + i), 0.0f, 3.0f * std::sin(t + i)});
    for (AudioSource* s : shots) s->Play();
    for (AudioSource* s : loops)
      if (!s->IsPlaying()) s->Play();
    world.RunFrame(engine::kDefaultFrameSeconds);
    allocations += scope.Count();
    ++frames;
  }
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
  state.counters["busy_voices"] = audio.BusyVoiceCount();
}

void BM_AudioFrameLoopback(benchmark::State& state) { FrameWithEveryVoiceBusy(state, AudioBackend::Loopback); }
void BM_AudioFrameSilent(benchmark::State& state) { FrameWithEveryVoiceBusy(state, AudioBackend::None); }
BENCHMARK(BM_AudioFrameLoopback)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioFrameSilent)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
