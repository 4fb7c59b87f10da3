#include "app/Game.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/Paths.h"
#include "app/Session.h"
#include "engine/base/Log.h"
#include "engine/audio/AudioSystem.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/World.h"

namespace app {
namespace {

constexpr double kHeadlessFrame = 1.0 / 90.0;

}  // namespace

int RunGame(const Options& options) {
  std::string dataDir = DataDirectory(options.dataDir);
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec) {
    engine::Log::Error("The data directory " + dataDir + " cannot be created: " + ec.message());
    return 1;
  }
  std::string logPath = options.logFile.empty() ? (std::filesystem::path(dataDir) / "croquet.log").string() : options.logFile;
  if (!engine::Log::OpenFile(logPath)) engine::Log::Warning("The log file " + logPath + " cannot be opened; logging to the console only");

  SessionOptions sessionOptions;
  sessionOptions.dataDir = dataDir;
  sessionOptions.assetsDir = AssetsDirectory();
  sessionOptions.audio = options.headless ? engine::AudioBackend::None : engine::AudioBackend::Device;
  sessionOptions.render = options.headless ? engine::RenderOutput::Recording : engine::RenderOutput::Window;
  if (!options.recordAudio.empty()) sessionOptions.audio = engine::AudioBackend::Loopback;
  // A headless screenshot needs real drawing: offscreen through EGL.
  if (options.headless && !options.screenshot.empty()) sessionOptions.render = engine::RenderOutput::Headless;
  Session session(sessionOptions);
  if (auto r = session.Start(); !r) {
    engine::Log::Error(r.ErrorMessage());
    return 1;
  }
  if (auto r = session.LoadScene("Game"); !r) {
    engine::Log::Error(r.ErrorMessage());
    return 1;
  }
  engine::World& world = session.World();
  if (!options.recordAudio.empty()) {
    auto* audio = world.Get<engine::AudioSystem>();
    if (auto r = audio ? audio->StartRecording(options.recordAudio) : engine::Result<void>(engine::Error{"no audio system"}); !r) {
      engine::Log::Error("--record-audio: " + r.ErrorMessage());
      return 1;
    }
  }

  int64_t frameLimit = -1;
  if (options.frames) frameLimit = *options.frames;
  else if (options.seconds) frameLimit = static_cast<int64_t>(std::llround(*options.seconds / kHeadlessFrame));

  // The screenshot: requested once the simulated time has come, written after that frame draws.
  enum class Shot { None, Waiting, Requested, Done, Failed } shot = options.screenshot.empty() ? Shot::None : Shot::Waiting;
  auto* renderer = world.Get<engine::RenderSystem>();
  if (shot != Shot::None && (!renderer || session.RenderOutputInUse() == engine::RenderOutput::Recording)) {
    engine::Log::Error("--screenshot: no picture can be drawn on this machine (no OpenGL)");
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  for (int64_t frame = 0; frameLimit < 0 || frame < frameLimit; ++frame) {
    if (world.QuitRequested() || shot == Shot::Done || shot == Shot::Failed) break;
    if (shot == Shot::Waiting && world.GetTime().Now() + 1e-9 >= options.screenshotAt) {
      shot = Shot::Requested;
      renderer->RequestScreenshot(options.screenshot, [&shot](const engine::Result<void>& r) {
        shot = r ? Shot::Done : Shot::Failed;  // the renderer logs the outcome
      });
    }
    if (options.headless) {
      world.RunFrame(kHeadlessFrame);
      continue;
    }
    // Real time, paced to the headset rate.
    auto next = last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kHeadlessFrame));
    std::this_thread::sleep_until(next);
    auto now = Clock::now();
    world.RunFrame(std::chrono::duration<double>(now - last).count());
    last = now;
  }

  session.Flush();
  if (shot == Shot::Failed || shot == Shot::Waiting || shot == Shot::Requested) {
    if (shot != Shot::Failed) engine::Log::Error("--screenshot: the run ended before the picture was taken");
    return 1;
  }
  return 0;
}

}  // namespace app
