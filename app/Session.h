// One running game: the world with every engine facility the options ask for, the saved-state
// store, the online platform stand-in and the assets. Tests and the program build games the same
// way through it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/audio/AudioSystem.h"
#include "engine/base/Result.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/Assets.h"
#include "engine/scene/World.h"

namespace engine {
class KeyValueStore;
class OnlinePlatform;
class XRManager;
class XRInputBackend;
}  // namespace engine

namespace Level {
class RoundArchive;
}

namespace app {

struct SessionOptions {
  /// Where the store and the online stand-in live; empty keeps everything in memory.
  std::string dataDir;
  std::string assetsDir;
  engine::AudioBackend audio = engine::AudioBackend::None;
  /// Recording counts draws without a GPU; Headless draws offscreen (screenshots); Window opens one.
  engine::RenderOutput render = engine::RenderOutput::Recording;
  int width = 1280;
  int height = 720;
  /// Samples per pixel and anisotropic filtering (DisplaySettings); unset keeps the renderer's.
  std::optional<int> samples;
  std::optional<float> anisotropy;
  /// The display name the headset reports: "oculus display" brings up the online services.
  std::string displayName = "oculus display";
  /// Makes the XR input backend once the world's renderer runs (a headset backend draws with
  /// it); unset, code drives the devices (ManualInputBackend, reporting displayName).
  std::function<std::unique_ptr<engine::XRInputBackend>(engine::World&)> makeXRInput;
  /// The online service to keep leaderboards and achievements on; without a URL (here or in the
  /// store's "OnlineServer" setting) the stand-in file in dataDir holds them.
  struct Online {
    std::string url;
    std::string playerName;
    std::string caFile;
  } online;
};

/// The saved setting naming the online service, as --online does.
inline constexpr const char* kOnlineServerKey = "OnlineServer";

class Session {
 public:
  explicit Session(SessionOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Sets up the facilities and the project settings; an error names what failed.
  engine::Result<void> Start();
  /// Replaces the present scene at once.
  engine::Result<void> LoadScene(std::string_view sceneName);

  /// The world, there from construction on (empty until Start).
  engine::World& World() { return *world; }
  engine::Assets& Assets() { return assets; }
  engine::KeyValueStore& Store() { return *store; }
  engine::OnlinePlatform* Platform() { return platform.get(); }
  /// The renderer output actually running (Recording when drawing could not be set up).
  engine::RenderOutput RenderOutputInUse() const { return renderOutput; }
  /// Writes pending saved state (also done when the session ends).
  void Flush();

 private:
  engine::Result<std::unique_ptr<engine::OnlinePlatform>> OpenStandIn();
  engine::Result<std::unique_ptr<engine::OnlinePlatform>> ConnectOnline(const std::string& url);

  SessionOptions options;
  engine::Assets assets;
  std::unique_ptr<engine::KeyValueStore> store;
  std::unique_ptr<engine::OnlinePlatform> platform;
  std::unique_ptr<Level::RoundArchive> rounds;
  std::unique_ptr<engine::XRManager> xr;
  engine::RenderOutput renderOutput = engine::RenderOutput::Recording;
  std::unique_ptr<engine::World> world;  // destroyed first: its objects use the services above
};

/// Registers every component type and asset loader, once per process.
void RegisterEverything(engine::Assets& assets);

}  // namespace app
