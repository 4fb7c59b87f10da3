// The saved game's commits as the frames that make them see them: 3,000 flushes in a row, each
// of a few keys (what finishing a course, buying or turning the racket writes), on a store in a
// fresh file under TMPDIR, each timed on its own. The worst one is the frame a player feels: a
// commit that fills the write-ahead log used to copy it back into the database file itself, on
// the main thread.
//   build/bench/engine/bench_store [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/store/KeyValueStore.h"

namespace {

namespace fs = std::filesystem;

void BM_ThreeThousandCommits(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("croquet-bench-store-" + std::to_string(::getpid()));
  std::vector<double> ms;
  ms.reserve(3000);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto opened = engine::KeyValueStore::Open((dir / "save.db").string());
    if (!opened) {
      state.SkipWithError(opened.ErrorMessage().c_str());
      return;
    }
    engine::KeyValueStore& store = *opened.Value();
    ms.clear();
    state.ResumeTiming();
    for (int i = 0; i < 3000; ++i) {
      store.SetInt("Coins", i);
      store.SetInt("Level_" + std::to_string(i % 13) + "_Stars", i % 4);
      store.SetFloat("RacketAngle", static_cast<float>(i % 8) * 45.0f);
      const auto start = std::chrono::steady_clock::now();
      if (!store.Flush()) {
        state.SkipWithError("a flush failed");
        return;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (state.range(0) > 0) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(state.range(0)));
        state.ResumeTiming();
      }
    }
    state.PauseTiming();
    opened.Value().reset();  // the last checkpoint at close is no frame's
    state.ResumeTiming();
  }
  fs::remove_all(dir);
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0.0;
  for (double v : ms) sum += v;
  state.counters["worst_commit_ms"] = sorted.back();
  state.counters["p999_commit_ms"] = sorted[sorted.size() * 999 / 1000];
  state.counters["median_commit_ms"] = sorted[sorted.size() / 2];
  state.counters["mean_commit_ms"] = sum / static_cast<double>(ms.size());
  state.counters["commits_over_1ms"] = static_cast<double>(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 1.0; }));
}
BENCHMARK(BM_ThreeThousandCommits)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetConsoleEnabled(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
