#include "app/Game.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/Paths.h"
#include "app/Registration.h"
#include "engine/base/Log.h"
#include "engine/scene/Assets.h"
#include "engine/scene/ProjectSettings.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"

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

  engine::World world;
  engine::Assets assets(AssetsDirectory());
  world.SetAssets(&assets);
  RegisterAll(assets);

  auto settings = engine::LoadProjectSettings(world);
  if (!settings) {
    engine::Log::Error(settings.ErrorMessage());
    return 1;
  }

  std::string storePath = (std::filesystem::path(dataDir) / "save.db").string();
  std::unique_ptr<engine::KeyValueStore> store;
  if (auto s = engine::KeyValueStore::Open(storePath)) {
    store = std::move(s.Value());
  } else {
    engine::Log::Error(s.ErrorMessage() + "; progress will not be saved in this run");
    store = engine::KeyValueStore::InMemory();
  }
  world.Set<engine::KeyValueStore>(store.get());

  if (auto r = engine::LoadScene(world, "Game"); !r) {
    engine::Log::Error(r.ErrorMessage());
    return 1;
  }

  int64_t frameLimit = -1;
  if (options.frames) frameLimit = *options.frames;
  else if (options.seconds) frameLimit = static_cast<int64_t>(std::llround(*options.seconds / kHeadlessFrame));

  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  for (int64_t frame = 0; frameLimit < 0 || frame < frameLimit; ++frame) {
    if (world.QuitRequested()) break;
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

  if (auto r = store->Flush(); !r) engine::Log::Error(r.ErrorMessage());
  world.Set<engine::KeyValueStore>(nullptr);
  return 0;
}

}  // namespace app
