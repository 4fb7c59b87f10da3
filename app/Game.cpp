#include "app/Game.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "app/DataDirectoryLock.h"
#include "app/Paths.h"
#include "app/QuitSignal.h"
#include "app/Replay.h"
#include "app/SceneCourses.h"
#include "app/Session.h"
#include "app/bot/Autoplay.h"
#include "app/bot/CourseList.h"
#include "app/bot/DesktopAutoplay.h"
#include "core/GameManager.h"
#include "engine/audio/AudioSystem.h"
#include "engine/base/Log.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/World.h"
#include "engine/xr/InputFile.h"
#include "engine/xr/ScriptedBackend.h"
#include "engine/xr/SimulatedHeadset.h"
#include "engine/xr/XRInput.h"
#include "menus/UIHandler.h"
#if CROQUET_HAVE_OPENXR
#include "engine/xr/openxr/OpenXrBackend.h"
#endif

namespace app {
namespace {

/// The input backend the options ask for; an error for an input file that cannot be used.
engine::Result<std::unique_ptr<engine::XRInputBackend>> MakeInput(const Options& options) {
  const std::string name = options.displayName.value_or("");
  switch (options.xr) {
    case Options::XRBackend::Script: {
      auto script = engine::InputScript::Load(options.inputFile);
      if (!script) return engine::Error{script.ErrorMessage()};
      return std::unique_ptr<engine::XRInputBackend>(std::make_unique<engine::ScriptedBackend>(std::move(script.Value()), name));
    }
    case Options::XRBackend::OpenXR: return std::unique_ptr<engine::XRInputBackend>();  // made with the world: MakeHeadset
    case Options::XRBackend::Default:
    case Options::XRBackend::Sim: break;
  }
  return std::unique_ptr<engine::XRInputBackend>(
      std::make_unique<engine::SimulatedHeadset>(options.displayName.value_or("oculus display")));
}

/// The headset runtime's backend while it runs: its frame wait paces the loop instead of ours.
struct HeadsetPacing {
#if CROQUET_HAVE_OPENXR
  engine::OpenXrBackend* backend = nullptr;
  bool Paces() const { return backend && backend->PacesFrames(); }
#else
  bool Paces() const { return false; }
#endif
};

/// The headset runtime's backend on the world's renderer; the simulated headset, after one line
/// saying why, when there is no runtime or it cannot serve this run.
std::unique_ptr<engine::XRInputBackend> MakeHeadset(engine::World& world, const Options& options, HeadsetPacing& pacing) {
#if CROQUET_HAVE_OPENXR
  if (auto xr = engine::OpenXrBackend::Create(world)) {
    pacing.backend = xr.Value().get();
    return std::move(xr.Value());
  } else {
    engine::Log::Warning("--xr openxr: " + xr.ErrorMessage() + "; playing with the simulated headset");
  }
#else
  (void)world;
  (void)pacing;
  engine::Log::Warning("--xr openxr: this build has no OpenXR support (libopenxr-dev); playing with the simulated headset");
#endif
  return std::make_unique<engine::SimulatedHeadset>(options.displayName.value_or("oculus display"));
}

std::string StartLevelBeyond(int number, int count) {
  return "--start-level " + std::to_string(number) + ": the game has " + std::to_string(count) +
         (count == 1 ? " course" : " courses") + "; expected a number from 1 to " + std::to_string(count);
}

/// Course numbers of --start-level and --autoplay beyond the courses the first scene leads to:
/// a usage error before anything starts. Scenes that cannot be read are left to the load.
std::optional<std::string> CourseNumbersBeyondTheGame(const Options& options, const std::string& scene) {
  if (!options.startLevel && options.autoplay.empty()) return std::nullopt;
  auto ids = CourseIDsOfScene(AssetsDirectory(), scene);
  if (!ids || ids.Value().empty()) return std::nullopt;
  const int count = static_cast<int>(ids.Value().size());
  if (options.startLevel && *options.startLevel > count) return StartLevelBeyond(*options.startLevel, count);
  if (!options.autoplay.empty())
    if (auto list = bot::ParseCourseList(options.autoplay))
      if (auto resolved = list.Value().Resolve(count); !resolved) return resolved.ErrorMessage();
  return std::nullopt;
}

/// Loads and starts course `number` (from 1) the way the level panels do: load it, hide the
/// menu, start it. Whether it is unlocked plays no part.
bool StartCourse(engine::World& world, int number) {
  GameManager* gm = GameManager::Instance(world);
  if (!gm) {
    engine::Log::Error("--start-level: the scene has no game manager to start a course with");
    return false;
  }
  const int count = static_cast<int>(gm->Levels.size());
  if (number > count) {
    engine::Log::Error(StartLevelBeyond(number, count));
    return false;
  }
  gm->LoadLevel(number - 1);
  if (UI::UIHandler* menu = UI::UIHandler::Instance(world)) menu->SetActivePanel(nullptr);
  gm->StartLevel();
  return true;
}

/// With CROQUET_REPORT_STARTUP set (scripts/measure-startup.sh sets it): one line on standard
/// error saying how long after launch the first frame was done. It stays out of the log, whose
/// lines a replay reproduces exactly.
bool StartupReportWanted() {
  const char* v = std::getenv("CROQUET_REPORT_STARTUP");
  return v && *v && std::string_view(v) != "0";
}
/// With CROQUET_REPORT_FRAME_STATS set (scripts/measure-eye-frames.sh sets it): what the last
/// frame drew, on standard error at the end of the run (not in the log, as above).
bool FrameStatsReportWanted() {
  const char* v = std::getenv("CROQUET_REPORT_FRAME_STATS");
  return v && *v && std::string_view(v) != "0";
}
void ReportFrameStats(const engine::RenderSystem& renderer, int64_t frames, int64_t staticShadowRedraws) {
  const engine::FrameStats& s = renderer.LastFrameStats();
  std::fprintf(stderr,
               "croquet: frame stats: %d views in %d passes, %d draw calls (%d instanced, %d indirect), %d shadow draw calls, "
               "%d quads in %d batches; the static shadow map drawn in %lld of %lld frames\n",
               s.Views, s.Passes, s.DrawCalls, s.InstancedDrawCalls, s.IndirectDrawCalls, s.ShadowDrawCalls, s.Quads, s.QuadBatches,
               static_cast<long long>(staticShadowRedraws), static_cast<long long>(frames));
}
void ReportStartup(std::chrono::steady_clock::time_point launched) {
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - launched).count();
  std::fprintf(stderr, "croquet: start-up: the first frame finished %.1f ms after launch\n", ms);
}

}  // namespace

int RunGame(const Options& options, std::chrono::steady_clock::time_point launched, const WorldWatch& watch) {
  // A replay plays in the game scene, with a saved game of its own in memory (app/Replay.h).
  std::unique_ptr<Replay> replay;
  if (!options.replay.empty()) {
    auto opened = Replay::Open(options.replay);
    if (!opened) {
      engine::Log::Error("--replay: " + opened.ErrorMessage());
      std::printf("%s\n", nlohmann::json{{"replay", "refused"}, {"reason", opened.ErrorMessage()}}.dump().c_str());
      return 4;
    }
    replay = std::move(opened.Value());
  }
  const std::string& scene = replay ? std::string("Game") : options.scene;
  if (auto beyond = CourseNumbersBeyondTheGame(options, scene)) {
    engine::Log::Error(*beyond);
    return 2;
  }
  std::string dataDir = DataDirectory(options.dataDir);
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec) {
    engine::Log::Error("The data directory " + dataDir + " cannot be created: " + ec.message());
    return 1;
  }
  // Before the log is opened: a second copy refused writes nothing into the first one's files.
  // A replay keeps nothing there but its own log, and may run beside the game.
  auto lock = replay ? engine::Result<std::unique_ptr<DataDirectoryLock>>(nullptr) : DataDirectoryLock::Acquire(dataDir);
  if (!lock) {
    engine::Log::Error(lock.ErrorMessage());
    return 1;
  }
  std::string logPath = options.logFile.empty()
                            ? (std::filesystem::path(dataDir) / (replay ? "replay.log" : "croquet.log")).string()
                            : options.logFile;
  if (!engine::Log::OpenFile(logPath))
    engine::Log::Warning("The log file " + logPath + " cannot be opened; logging to the console only");

  SessionOptions sessionOptions;
  sessionOptions.dataDir = replay ? std::string() : dataDir;
  sessionOptions.assetsDir = AssetsDirectory();
  sessionOptions.online = {options.online, options.playerName, options.onlineCa};
  sessionOptions.audio = options.headless ? engine::AudioBackend::None : engine::AudioBackend::Device;
  sessionOptions.render = options.headless ? engine::RenderOutput::Recording : engine::RenderOutput::Window;
  sessionOptions.samples = options.samples;
  sessionOptions.anisotropy = options.anisotropy;
  if (!options.recordAudio.empty()) sessionOptions.audio = engine::AudioBackend::Loopback;
  // A headless screenshot needs real drawing: offscreen through EGL.
  if (options.headless && !options.screenshot.empty()) sessionOptions.render = engine::RenderOutput::Headless;
  // The headset takes its pictures from OpenGL: offscreen through EGL when headless.
  if (options.headless && options.xr == Options::XRBackend::OpenXR) sessionOptions.render = engine::RenderOutput::Headless;
  auto input = MakeInput(options);
  if (!input) {
    engine::Log::Error(input.ErrorMessage());
    return 1;
  }
  std::unique_ptr<engine::XRInputBackend> backend = replay ? replay->TakeBackend() : std::move(input.Value());
  // The bot plays through hands of its own, or at the desk through the keyboard and the mouse.
  const engine::XRInputBackend* autoplay = nullptr;
  std::function<bool()> autoplaySucceeded;
  if (!options.autoplay.empty()) {
    auto list = bot::ParseCourseList(options.autoplay);
    if (!list) {
      engine::Log::Error(list.ErrorMessage());
      return 2;
    }
    auto print = [](const std::string& line) {
      std::fputs((line + "\n").c_str(), stdout);
      std::fflush(stdout);
    };
    const std::string name = options.displayName.value_or("oculus display");
    if (options.desktopBot) {
      auto player = std::make_unique<bot::DesktopAutoplay>(std::move(list.Value()), name, print);
      autoplaySucceeded = [p = player.get()] { return p->Succeeded(); };
      autoplay = player.get();
      backend = std::move(player);
    } else {
      auto player = std::make_unique<bot::AutoplayBackend>(std::move(list.Value()), name, print, options.rounds);
      player->SetPlaysAgainstGhost(options.ghostBot);
      autoplaySucceeded = [p = player.get()] { return p->Succeeded(); };
      autoplay = player.get();
      backend = std::move(player);
    }
  }
  HeadsetPacing headset;
  sessionOptions.makeXRInput = [&](engine::World& w) {
    return options.xr == Options::XRBackend::OpenXR ? MakeHeadset(w, options, headset) : std::move(backend);
  };
  Session session(sessionOptions);
  if (auto r = session.Start(); !r) {
    engine::Log::Error(r.ErrorMessage());
    return 1;
  }
  if (replay) replay->Prepare(session.Store());
  if (auto r = session.LoadScene(scene); !r) {
    engine::Log::Error(r.ErrorMessage());
    return 1;
  }
  engine::World& world = session.World();
  if (replay) replay->Attach(world, options.roundOut);
  if (replay && !options.headless) engine::Log::Info(replay->Help());
  engine::XRInput& xr = *world.Get<engine::XRInput>();
  struct Watching {
    const WorldWatch& watch;
    ~Watching() {
      if (watch) watch(nullptr);
    }
  } watching{watch};
  if (watch) watch(&world);
  std::string recordFile = options.recordFile;
  if (autoplay && recordFile.empty()) recordFile = (std::filesystem::path(dataDir) / "autoplay.input").string();
  if (!recordFile.empty()) {
    // With keyboard and mouse, their events are what a replay needs (the simulated headset turns
    // them into hands again).
    auto recorder = engine::InputRecorder::Open(
        recordFile, xr.Backend().DisplayName(),
        xr.DesktopControls() ? engine::InputRecorder::Kind::Desktop : engine::InputRecorder::Kind::Devices);
    if (!recorder) {
      engine::Log::Error("--record: " + recorder.ErrorMessage());
      return 1;
    }
    xr.SetRecorder(std::move(recorder.Value()));
  }
  if (!options.recordAudio.empty()) {
    auto* audio = world.Get<engine::AudioSystem>();
    if (auto r = audio ? audio->StartRecording(options.recordAudio) : engine::Result<void>(engine::Error{"no audio system"}); !r) {
      engine::Log::Error("--record-audio: " + r.ErrorMessage());
      return 1;
    }
  }

  int64_t frameLimit = -1;
  if (options.frames) frameLimit = *options.frames;
  else if (options.seconds) frameLimit = static_cast<int64_t>(std::llround(*options.seconds / options.FrameSeconds()));

  // The screenshot: requested once the simulated time has come, written after that frame draws.
  enum class Shot { None, Waiting, Requested, Done, Failed } shot = options.screenshot.empty() ? Shot::None : Shot::Waiting;
  auto* renderer = world.Get<engine::RenderSystem>();
  if (shot != Shot::None && (!renderer || session.RenderOutputInUse() == engine::RenderOutput::Recording)) {
    engine::Log::Error("--screenshot: no picture can be drawn on this machine (no OpenGL)");
    return 1;
  }
  // Headless, nobody sees the frames before the picture: they run as ever but are not drawn (on a
  // renderer that draws on the CPU, drawing them took nearly all of the run). A headset's
  // runtime wants every frame it is given drawn.
  if (shot != Shot::None && options.headless && options.xr != Options::XRBackend::OpenXR) renderer->SetDrawsOnlyScreenshots(true);

  const bool reportStartup = StartupReportWanted();
  const bool reportFrameStats = FrameStatsReportWanted() && renderer;
  int64_t framesRun = 0, staticShadowRedraws = 0;
  bool pendingStart = options.startLevel.has_value();
  int managerFrames = 0;
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  for (int64_t frame = 0; frameLimit < 0 || frame < frameLimit; ++frame) {
    if (world.QuitRequested() || shot == Shot::Done || shot == Shot::Failed) break;
    // SIGTERM or SIGINT: the rest of the shut-down runs as when the player quits.
    if (QuitSignalReceived()) {
      char line[96];
      std::snprintf(line, sizeof line, "%s: quitting after frame %llu (%.3f s)",
                    QuitSignalNumber() == SIGINT ? "SIGINT" : "SIGTERM",
                    static_cast<unsigned long long>(world.GetTime().FrameCount()), world.GetTime().Now());
      engine::Log::Info(line);
      break;
    }
    // A finite input (a script, a recording) ends the run unless a length was asked for.
    if (frameLimit < 0 && xr.InputFinished()) break;
    // Once the game manager has been there for a frame: every component has started and
    // subscribed (the teleport to the course's spawn point is heard). With the loading scene
    // first, that is a few frames after the game scene has loaded.
    if (pendingStart) {
      if (GameManager::Instance(world)) {
        if (++managerFrames >= 2) {
          pendingStart = false;
          if (!StartCourse(world, *options.startLevel)) return 2;
        }
      } else if (frame * options.FrameSeconds() > 30.0) {
        engine::Log::Error("--start-level: the scene has no game manager to start a course with");
        return 2;
      }
    }
    if (shot == Shot::Waiting && world.GetTime().Now() + 1e-9 >= options.screenshotAt) {
      shot = Shot::Requested;
      renderer->RequestScreenshot(options.screenshot, [&shot](const engine::Result<void>& r) {
        shot = r ? Shot::Done : Shot::Failed;  // the renderer logs the outcome
      });
    }
    // A recording dictates each frame's duration; replays advance exactly by it.
    const std::optional<double> dictated = xr.NextFrameDuration();
    if (reportFrameStats) {
      ++framesRun;
      staticShadowRedraws += renderer->LastFrameStats().StaticShadowsRedrawn ? 1 : 0;
    }
    if (options.headless) {
      const double dt = dictated.value_or(options.FrameSeconds());
      xr.SetFrameDuration(dt);
      world.RunFrame(dt);
      if (frame == 0 && reportStartup) ReportStartup(launched);
      continue;
    }
    // Real time, paced to the headset rate (or to the recording). A headset runtime paces the
    // loop itself (its frame wait blocks until the next display refresh).
    if (replay && !replay->Watch(world)) continue;  // paused: no frame runs
    const double pace = replay ? replay->Speed() : 1.0;
    auto next = last + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(dictated.value_or(options.FrameSeconds()) / pace));
    if (!headset.Paces()) std::this_thread::sleep_until(next);
    auto now = Clock::now();
    const double dt = dictated.value_or(std::chrono::duration<double>(now - last).count());
    xr.SetFrameDuration(dt);
    world.RunFrame(dt);
    if (frame == 0 && reportStartup) ReportStartup(launched);
    last = now;
  }

  if (reportFrameStats) ReportFrameStats(*renderer, framesRun, staticShadowRedraws);
  session.Flush();
  if (engine::InputRecorder* recorder = xr.Recorder(); recorder && !recorder->Flush()) {
    engine::Log::Error("--record: " + recorder->Path() + " could not be written completely");
    return 1;
  }
  // The run could not go on (the game scene could not be loaded; the reason is in the log).
  if (world.QuitStatus() != 0) return world.QuitStatus();
  if (replay) {
    std::printf("%s\n", replay->Outcome().c_str());
    return replay->ExitStatus();
  }
  if (autoplay) {
    if (!autoplay->Finished()) {
      engine::Log::Error("--autoplay: the run ended before the bot had played every course");
      return 3;
    }
    if (!autoplaySucceeded()) return 3;
    engine::Log::Info("autoplay: input recorded in " + recordFile +
                      "; replay it with --headless --input on a fresh data directory");
  }
  if (shot == Shot::Failed || shot == Shot::Waiting || shot == Shot::Requested) {
    if (shot != Shot::Failed) engine::Log::Error("--screenshot: the run ended before the picture was taken");
    return 1;
  }
  return 0;
}

}  // namespace app
