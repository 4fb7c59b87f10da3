// Loading a course: GameManager::LoadLevel for each of the game scene's courses (0 is the
// tutorial), in a headless game on the game scene (loaded at once: the loading scene before it
// plays no part in loading a course) with the renderer recording and the given audio backend, as a
// level panel's button calls it. Only LoadLevel itself is timed (the copy of the course's template
// and the Loaded transition); the frame after it (the course's OnStart calls), stopping the course
// and the frame that destroys it are not. Counters:
//   allocs_per_load   heap allocations made by LoadLevel
//   first_load_ms     the first load in a fresh session (assets not yet read, pools not yet grown)
//   next_frame_ms     the frame after a load, where the course's components start
//
//   build-startup/bench/core/bench_level_load [--benchmark_filter=audio:0]
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/Session.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "engine/base/AllocationCounter.h"
#include "engine/base/Log.h"
#include "engine/scene/World.h"
#include "menus/UIHandler.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrame = 1.0 / 90.0;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

/// The game scene with its menu up, started as the program starts it (no data directory).
struct Game {
  app::Session session;
  engine::World* world = nullptr;
  GameManager* gm = nullptr;

  explicit Game(engine::AudioBackend audio)
      : session([audio] {
          app::SessionOptions o;
          o.assetsDir = CROQUET_SOURCE_DIR "/assets";
          o.audio = audio;
          o.render = engine::RenderOutput::Recording;
          o.displayName = "desktop";
          return o;
        }()) {}

  bool Start() {
    engine::Log::SetConsoleEnabled(false);
    if (!session.Start() || !session.LoadScene("Game")) return false;
    world = &session.World();
    Frames(120);  // the manager's start-up and the fade into the scene are over
    gm = GameManager::Instance(*world);
    return gm && UI::UIHandler::Instance(*world);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->RunFrame(kFrame);
  }
};

void BM_LoadLevel(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  Game game(state.range(1) ? engine::AudioBackend::Loopback : engine::AudioBackend::None);
  if (!game.Start()) return state.SkipWithError("the game scene could not be started");
  if (index >= static_cast<int>(game.gm->Levels.size()) || !game.gm->Levels[index])
    return state.SkipWithError("the game has no such course");
  state.SetLabel("ID " + game.gm->Levels[index]->ID);

  uint64_t allocations = 0, loads = 0;
  double firstLoad = 0.0, nextFrames = 0.0;
  for (auto _ : state) {
    engine::AllocationScope scope;
    const auto start = Clock::now();
    game.gm->LoadLevel(index);
    const auto loaded = Clock::now();
    allocations += scope.Count();
    state.SetIterationTime(Seconds(start, loaded));
    if (loads == 0) firstLoad = Seconds(start, loaded);
    ++loads;
    if (!game.gm->CurrentLevel()) return state.SkipWithError("LoadLevel loaded nothing");

    game.world->RunFrame(kFrame);
    nextFrames += Seconds(loaded, Clock::now());
    game.gm->StopLevel();
    game.world->RunFrame(kFrame);  // the course is destroyed at the end of this frame
  }
  const double n = static_cast<double>(loads ? loads : 1);
  state.counters["allocs_per_load"] = static_cast<double>(allocations) / n;
  state.counters["first_load_ms"] = firstLoad * 1e3;
  state.counters["next_frame_ms"] = nextFrames / n * 1e3;
}
BENCHMARK(BM_LoadLevel)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {0, 1}})
    ->ArgNames({"course", "audio"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
