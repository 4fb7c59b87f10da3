// The frame budget over whole play sessions: the bot plays every course headless, with the
// renderer's CPU side running every frame into its recording output (culling, sorting, batching,
// the draw list; no GPU) and audio on the loopback mix, and every World::RunFrame is timed and its
// heap allocations counted (input, frame calls, physics steps, contacts, menus, audio, drawing).
//
// Each session loads the game scene at once rather than through the loading scene: the frames
// timed are those of play, and start-up is measured by scripts/measure-startup.sh.
//
// A frame is a steady frame of play when, after it, a course is running with no panel shown and
// nothing of that has changed for the frame itself and the `--settle` frames before it (45 by
// default, half a second): the frame a course is loaded or started in, the one a panel appears or
// goes in, and the half second after either are loading and panel changes, which may allocate.
//
// It prints, per course and overall, the frame count, the median, 99th percentile and worst
// frame time and the allocations of steady frames; then the resident memory after each of
// `--runs` back-to-back runs of all courses in this process (a fresh session and data directory
// each). A bot that gives up on a course is reported, and the run goes on with a new session on
// the same data directory from the course after it.
//
//   build-rel/bench/app/bench_game_frames [--runs 3] [--courses all] [--audio loopback|none]
//       [--settle 45] [--refresh-rate 90] [--csv frames.csv] [--where]
//
// --where prints the call stacks of allocations in steady frames (most frequent first).
// Allocations are counted through malloc and its kin, which operator new uses too; Bullet's blocks
// come from the engine's own free lists (engine/physics/BulletMemory.cpp), which take more from
// operator new when they run out.
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <cxxabi.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Paths.h"
#include "app/Session.h"
#include "app/bot/Autoplay.h"
#include "app/bot/CourseList.h"
#include "app/bot/SteadyPlay.h"
#include "core/GameManager.h"
#include "engine/base/AllocationCounter.h"
#include "engine/base/Log.h"
#include "engine/scene/World.h"
#include "engine/xr/XRInput.h"

namespace {

struct Options {
  int runs = 3;
  std::string courses = "all";
  engine::AudioBackend audio = engine::AudioBackend::Loopback;
  int settle = bot::SteadyPlay::kDefaultSettleFrames;
  std::string csv;
  bool where = false;
  /// Simulated minutes after which a session is stopped as stuck.
  double maxMinutes = 120.0;
  /// Frames a second: every frame lasts 1/rate s (the headsets' 72, 90 or 120 Hz).
  double rate = engine::kDefaultRefreshRate;
  double Frame() const { return 1.0 / rate; }
};

// ---- where steady frames allocate (--where) ----

constexpr int kStackDepth = 24;
constexpr int kMaxPending = 512;
struct Stack {
  void* frames[kStackDepth];
  int depth = 0;
};
Stack pending[kMaxPending];
int pendingCount = 0;
bool recording = false;
thread_local bool mainThread = false;
thread_local bool inHook = false;

void RecordAllocation() {
  if (!recording || !mainThread || inHook) return;
  inHook = true;
  if (pendingCount < kMaxPending) {
    Stack& s = pending[pendingCount++];
    s.depth = backtrace(s.frames, kStackDepth);
  }
  inHook = false;
}

std::string Describe(void* address) {
  Dl_info info{};
  if (!dladdr(address, &info)) return "?";
  std::string name = "?";
  if (info.dli_sname) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
  }
  char offset[64];
  std::snprintf(offset, sizeof offset, " [%s+0x%zx]",
                info.dli_fname ? std::filesystem::path(info.dli_fname).filename().c_str() : "?",
                static_cast<size_t>(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)));
  if (name.size() > 150) name = name.substr(0, 150) + "...";
  return name + offset;
}

struct StackCounts {
  std::map<std::vector<void*>, int> counts;
  void Take() {
    for (int i = 0; i < pendingCount; ++i) {
      // Skip this file's hook and the counting malloc itself.
      const Stack& s = pending[i];
      std::vector<void*> key(s.frames + std::min(2, s.depth), s.frames + s.depth);
      ++counts[key];
    }
    pendingCount = 0;
  }
  void Print(int top) const {
    std::vector<std::pair<int, const std::vector<void*>*>> order;
    for (const auto& [stack, n] : counts) order.push_back({n, &stack});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::printf("\nAllocations in steady frames by call stack (%zu stacks):\n", order.size());
    for (int i = 0; i < std::min<int>(top, static_cast<int>(order.size())); ++i) {
      std::printf("  %d allocations:\n", order[static_cast<size_t>(i)].first);
      for (void* a : *order[static_cast<size_t>(i)].second) std::printf("      %s\n", Describe(a).c_str());
    }
  }
};

// ---- figures ----

struct Sample {
  float ms;
  uint32_t allocations;
};

struct Figures {
  std::vector<Sample> steady;
  int64_t frames = 0;  // every frame while the course was loaded
  int plays = 0;
};

double Percentile(std::vector<float>& sorted, double p) {
  if (sorted.empty()) return 0.0;
  // Nearest rank: the smallest value with at least p of the samples at or below it.
  size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  rank = std::clamp<size_t>(rank, 1, sorted.size());
  return sorted[rank - 1];
}

void PrintRow(const char* label, const Figures& f) {
  std::vector<float> ms;
  ms.reserve(f.steady.size());
  uint64_t allocations = 0, allocating = 0, most = 0;
  for (const Sample& s : f.steady) {
    ms.push_back(s.ms);
    allocations += s.allocations;
    allocating += s.allocations > 0;
    most = std::max<uint64_t>(most, s.allocations);
  }
  std::sort(ms.begin(), ms.end());
  const double perFrame = f.steady.empty() ? 0.0 : static_cast<double>(allocations) / static_cast<double>(f.steady.size());
  std::printf("%-8s %5d %8lld %8zu %9.3f %8.3f %9.3f %11.3f %9llu %8llu\n", label, f.plays, static_cast<long long>(f.frames),
              f.steady.size(), Percentile(ms, 0.5), Percentile(ms, 0.99), ms.empty() ? 0.0 : static_cast<double>(ms.back()),
              perFrame, static_cast<unsigned long long>(allocating), static_cast<unsigned long long>(most));
}

struct Memory {
  double residentMB = 0.0;
  double peakMB = 0.0;
  double heapMB = 0.0;  // bytes the heap has given out and not had back: what a leak grows
};

Memory ReadMemory() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.residentMB = std::atof(line.c_str() + 6) / 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) m.peakMB = std::atof(line.c_str() + 6) / 1024.0;
  }
  const struct mallinfo2 heap = mallinfo2();
  m.heapMB = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
  return m;
}

// ---- one run of all courses ----

struct RunResult {
  std::map<int, Figures> courses;  // by course number
  Figures all;
  int64_t frames = 0;       // every frame of the run
  int64_t otherFrames = 0;  // menus, no course loaded
  double worstAnyMs = 0.0;  // of every frame, steady or not
  uint64_t allocationsAll = 0;
  uint64_t otherThreadAllocations = 0;
  int coursesFinished = 0;
  int strokes = 0;
  double seconds = 0.0;
  std::vector<std::string> failures;
  bool stuck = false;
};

struct FrameRow {
  int run;
  int64_t frame;
  int course;
  bool steady;
  float ms;
  uint32_t allocations;
};

class Runner {
 public:
  explicit Runner(const Options& o) : options(o) {}

  RunResult Run(int runNumber, StackCounts* where, std::vector<FrameRow>* csv) {
    RunResult result;
    const auto dataDir = std::filesystem::temp_directory_path() /
                         ("croquet-frames-" + std::to_string(::getpid()) + "-" + std::to_string(runNumber));
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    const auto began = std::chrono::steady_clock::now();

    std::string list = options.courses;
    std::vector<int> finished;
    for (int session = 0; session < 16 && !list.empty(); ++session) {
      auto parsed = bot::ParseCourseList(list);
      if (!parsed) {
        result.failures.push_back(parsed.ErrorMessage());
        break;
      }
      std::vector<int> reported;
      bot::AutoplayBackend* bot = nullptr;
      app::SessionOptions so;
      so.dataDir = dataDir.string();
      so.assetsDir = app::AssetsDirectory();
      so.audio = options.audio;
      so.render = engine::RenderOutput::Recording;
      so.makeXRInput = [&](engine::World&) {
        auto b = std::make_unique<bot::AutoplayBackend>(parsed.Value(), "oculus display", [&reported](const std::string& line) {
          auto j = nlohmann::json::parse(line, nullptr, false);
          if (j.is_object() && j.contains("level") && j.value("result", "") != "lost") reported.push_back(j["level"].get<int>());
        });
        b->SetVerbose(false);
        bot = b.get();
        return std::unique_ptr<engine::XRInputBackend>(std::move(b));
      };
      auto s = std::make_unique<app::Session>(so);
      if (auto r = s->Start(); !r) {
        result.failures.push_back("the session did not start: " + r.ErrorMessage());
        break;
      }
      if (auto r = s->LoadScene("Game"); !r) {
        result.failures.push_back("the Game scene did not load: " + r.ErrorMessage());
        break;
      }
      Play(*s, *bot, runNumber, result, where, csv);
      result.coursesFinished += bot->CoursesFinished();
      result.strokes += bot->StrokesPlayed();
      finished.insert(finished.end(), reported.begin(), reported.end());
      const bool gaveUp = bot->Finished() && !bot->Succeeded();
      const std::string reason = bot->FailureReason();
      GameManager* gm = GameManager::Instance(s->World());
      auto wanted = parsed.Value().Resolve(gm ? static_cast<int>(gm->Levels.size()) : 0);
      s.reset();
      if (!gaveUp || !wanted) break;
      // Go on after the course it gave up on, with the progress so far.
      result.failures.push_back(reason);
      std::vector<int> left;
      for (int n : wanted.Value())
        if (std::find(finished.begin(), finished.end(), n) == finished.end()) left.push_back(n);
      if (!left.empty()) left.erase(left.begin());
      list.clear();
      for (int n : left) {
        if (!list.empty()) list += ',';
        list += std::to_string(n);
      }
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::filesystem::remove_all(dataDir);
    return result;
  }

 private:
  void Play(app::Session& session, bot::AutoplayBackend& bot, int runNumber, RunResult& result, StackCounts* where,
            std::vector<FrameRow>* csv) {
    engine::World& world = session.World();
    engine::XRInput& xr = *world.Get<engine::XRInput>();
    const int64_t limit = static_cast<int64_t>(options.maxMinutes * 60.0 * options.rate);
    bot::SteadyPlay play(world, options.settle);
    for (int64_t frame = 0; !bot.Finished(); ++frame) {
      if (frame >= limit) {
        result.stuck = true;
        result.failures.push_back("the bot had not finished after " + std::to_string(options.maxMinutes) + " simulated minutes");
        break;
      }
      // A frame that may be steady: record its allocations' stacks.
      recording = where && play.NextCanBeSteady();
      const uint64_t otherBefore = engine::AllocationCount() - engine::ThreadAllocationCount();
      const uint64_t before = engine::ThreadAllocationCount();
      const auto t0 = std::chrono::steady_clock::now();
      xr.SetFrameDuration(options.Frame());
      world.RunFrame(options.Frame());
      const auto t1 = std::chrono::steady_clock::now();
      const uint64_t allocations = engine::ThreadAllocationCount() - before;
      recording = false;
      result.otherThreadAllocations += (engine::AllocationCount() - engine::ThreadAllocationCount()) - otherBefore;
      const float ms = std::chrono::duration<float, std::milli>(t1 - t0).count();

      const bool steady = play.AfterFrame();
      if (where) {
        if (steady) where->Take();
        else pendingCount = 0;
      }

      ++result.frames;
      result.allocationsAll += allocations;
      result.worstAnyMs = std::max(result.worstAnyMs, static_cast<double>(ms));
      if (play.CourseChanged()) ++result.courses[play.Course()].plays;
      if (play.Course() > 0) {
        Figures& f = result.courses[play.Course()];
        ++f.frames;
        ++result.all.frames;
        if (steady) {
          f.steady.push_back({ms, static_cast<uint32_t>(allocations)});
          result.all.steady.push_back({ms, static_cast<uint32_t>(allocations)});
        }
      } else {
        ++result.otherFrames;
      }
      if (csv) csv->push_back({runNumber, frame, play.Course(), steady, ms, static_cast<uint32_t>(allocations)});
    }
  }

  const Options& options;
};

void PrintRun(int run, const RunResult& r, double frameSeconds) {
  std::printf("\nRun %d: %d courses finished, %d strokes, %lld frames (%.1f s simulated) in %.1f s\n", run, r.coursesFinished,
              r.strokes, static_cast<long long>(r.frames), static_cast<double>(r.frames) * frameSeconds, r.seconds);
  for (const std::string& f : r.failures) std::printf("  the bot stopped early: %s\n", f.c_str());
  std::printf("%-8s %5s %8s %8s %9s %8s %9s %11s %9s %8s\n", "course", "plays", "frames", "steady", "median ms", "p99 ms",
              "worst ms", "allocs/fr", "alloc fr", "most");
  int plays = 0;
  for (const auto& [n, f] : r.courses) {
    char label[16];
    std::snprintf(label, sizeof label, "%02d", n);
    PrintRow(label, f);
    plays += f.plays;
  }
  Figures all = r.all;
  all.plays = plays;
  PrintRow("all", all);
  std::printf(
      "Other frames (menus, no course loaded): %lld; worst frame of any kind %.3f ms; %llu allocations in all frames, %llu on other threads\n",
      static_cast<long long>(r.otherFrames), r.worstAnyMs, static_cast<unsigned long long>(r.allocationsAll),
      static_cast<unsigned long long>(r.otherThreadAllocations));
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: bench_game_frames [--runs N] [--courses LIST] [--audio loopback|none] [--settle FRAMES] [--refresh-rate HZ] [--csv FILE] [--where]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (a == "--runs" && (v = value())) options.runs = std::max(1, std::atoi(v->c_str()));
    else if (a == "--courses" && (v = value())) options.courses = *v;
    else if (a == "--settle" && (v = value())) options.settle = std::max(0, std::atoi(v->c_str()));
    else if (a == "--csv" && (v = value())) options.csv = *v;
    else if (a == "--max-minutes" && (v = value())) options.maxMinutes = std::atof(v->c_str());
    else if (a == "--refresh-rate" && (v = value()) && std::atof(v->c_str()) >= 30.0 && std::atof(v->c_str()) <= 240.0)
      options.rate = std::atof(v->c_str());
    else if (a == "--where") options.where = true;
    else if (a == "--audio" && (v = value()) && (*v == "loopback" || *v == "none"))
      options.audio = *v == "none" ? engine::AudioBackend::None : engine::AudioBackend::Loopback;
    else return Usage();
  }
  if (auto list = bot::ParseCourseList(options.courses); !list) {
    std::fprintf(stderr, "--courses: %s\n", list.ErrorMessage().c_str());
    return 2;
  }
  engine::Log::SetConsoleEnabled(false);
  mainThread = true;
  StackCounts where;
  if (options.where) {
    void* prime[4];
    backtrace(prime, 4);  // loads the unwinder now, not inside operator new
    engine::SetAllocationHook(&RecordAllocation);
  }
  std::vector<FrameRow> rows;
  if (!options.csv.empty()) rows.reserve(2'000'000);

  std::printf("Frames of the bot's play: 1/%g s each, renderer recording, audio %s, steady after %d frames without change\n",
              options.rate, options.audio == engine::AudioBackend::None ? "none" : "loopback", options.settle);
  const Memory start = ReadMemory();
  std::vector<Memory> memory;
  Runner runner(options);
  bool ok = true;
  for (int run = 1; run <= options.runs; ++run) {
    // The peak resident size starts again with each run (Linux: "5" to clear_refs), so that each
    // run's own peak can be compared with the others'.
    if (std::ofstream clear("/proc/self/clear_refs"); clear) clear << "5";
    RunResult r = runner.Run(run, options.where ? &where : nullptr, options.csv.empty() ? nullptr : &rows);
    PrintRun(run, r, options.Frame());
    ok = ok && !r.stuck;
    memory.push_back(ReadMemory());
  }
  std::printf("\nResident memory: %.1f MB before the first run", start.residentMB);
  for (size_t i = 0; i < memory.size(); ++i) std::printf("; after run %zu %.1f MB", i + 1, memory[i].residentMB);
  std::printf("\nPeak resident memory during each run:");
  for (size_t i = 0; i < memory.size(); ++i) std::printf("%s run %zu %.1f MB", i ? ";" : "", i + 1, memory[i].peakMB);
  std::printf("\n");
  std::printf("Heap in use: %.1f MB before the first run", start.heapMB);
  for (size_t i = 0; i < memory.size(); ++i) std::printf("; after run %zu %.1f MB", i + 1, memory[i].heapMB);
  std::printf("\n");
  if (options.where) where.Print(100000);
  if (!options.csv.empty()) {
    std::ofstream out(options.csv);
    out << "run,frame,course,steady,ms,allocations\n";
    for (const FrameRow& f : rows)
      out << f.run << ',' << f.frame << ',' << f.course << ',' << (f.steady ? 1 : 0) << ',' << f.ms << ',' << f.allocations << '\n';
  }
  return ok ? 0 : 1;
}
