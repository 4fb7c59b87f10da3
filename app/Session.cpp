/*
 * Brings up the services of one game and attaches them to its world. Start opens the store before
 * it settles the online service, because the service's URL may be a saved setting, and sets up
 * rendering before it asks for an XR backend. The session owns the services and the world gets
 * plain pointers to them, so they have to outlive it. Bad project settings or a renderer that
 * fails even in Recording end Start with an error; a store or online service that fails is logged
 * and the game goes on.
 */
#include "app/Session.h"

#include <filesystem>
#include <mutex>

#include "app/GameComponents.h"
#include "core/RoundArchive.h"
#include "engine/audio/AudioClip.h"
#include "engine/base/Log.h"
#include "engine/net/NetworkPlatform.h"
#include "engine/net/OnlinePlatform.h"
#include "engine/net/TaskDispatcher.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/DisplaySettings.h"
#include "engine/render/RenderComponents.h"
#include "engine/scene/Animator.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/ProjectSettings.h"
#include "engine/scene/SceneFile.h"
#include "engine/store/KeyValueStore.h"
#include "engine/ui/UiComponents.h"
#include "engine/xr/ManualInputBackend.h"
#include "engine/xr/XRComponents.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRManager.h"

namespace app {

void RegisterEverything(engine::Assets& assets) {
  // The component registry is global, so its types are registered once per process. The loaders
  // below belong to the `assets` passed in and are registered on every call.
  static std::once_flag components;
  std::call_once(components, [] {
    engine::ComponentRegistry::Global().Register<engine::Animator>();
    engine::RegisterPhysicsComponents();
    engine::RegisterRenderComponents();
    engine::RegisterAudioComponents();
    engine::RegisterUiComponents();
    engine::RegisterXRComponents();
    RegisterGameComponents();
  });
  engine::RegisterPhysicsMaterialLoader(assets);
  engine::RegisterRenderAssets(assets);
  engine::RegisterAudioAssets(assets);
}

// `options` is declared before `assets` in the class, so it has already been filled from `o` when
// its assetsDir is read here.
Session::Session(SessionOptions o) : options(std::move(o)), assets(options.assetsDir), world(std::make_unique<engine::World>()) {}

Session::~Session() {
  // Saved state is written first, then the world goes while the store, the platform and the XR
  // manager still exist.
  Flush();
  world.reset();
}

void Session::Flush() {
  // There is no store before Start, or after a Start that failed on the project settings.
  if (!store) return;
  if (auto r = store->Flush(); !r) engine::Log::Error(r.ErrorMessage());
}

engine::Result<void> Session::Start() {
  world->SetAssets(&assets);
  RegisterEverything(assets);

  auto settings = engine::LoadProjectSettings(*world);
  if (!settings) return engine::Error{settings.ErrorMessage()};

  if (options.dataDir.empty()) {
    store = engine::KeyValueStore::InMemory();
  } else {
    std::string path = (std::filesystem::path(options.dataDir) / "save.db").string();
    if (auto s = engine::KeyValueStore::Open(path)) {
      store = std::move(s.Value());
    } else {
      engine::Log::Error(s.ErrorMessage() + "; playing without the saved progress, and nothing is saved in this run");
      store = engine::KeyValueStore::InMemory();
    }
  }
  world->Set<engine::KeyValueStore>(store.get());
  if (!options.dataDir.empty()) {
    rounds = std::make_unique<Level::RoundArchive>((std::filesystem::path(options.dataDir) / "rounds").string());
    world->Set<Level::RoundArchive>(rounds.get());
  }

  engine::PhysicsWorld& physics = engine::EnablePhysics(*world);
  for (const auto& [a, b] : settings->IgnoredLayerPairs) physics.SetLayerCollision(a, b, false);
  engine::RenderDesc render;
  render.Output = options.render;
  render.Width = options.width;
  render.Height = options.height;
  if (auto r = engine::RenderSystem::Enable(*world, render); !r) {
    // Recording is the last resort, so its failure is final. Another output that fails is tried
    // once more as Recording, and render.Output is changed with it so that renderOutput tells what
    // really runs.
    if (options.render == engine::RenderOutput::Recording) return engine::Error{r.ErrorMessage()};
    engine::Log::Warning(r.ErrorMessage() + "; drawing is only counted in this run");
    render.Output = engine::RenderOutput::Recording;
    if (auto again = engine::RenderSystem::Enable(*world, render); !again) return engine::Error{again.ErrorMessage()};
  }
  renderOutput = render.Output;
  if (auto* display = world->Get<engine::DisplaySettings>()) {
    if (options.samples) display->Samples = *options.samples;
    if (options.anisotropy) display->Anisotropy = *options.anisotropy;
  }
  engine::EnableAudio(*world, options.audio);
  engine::TaskDispatcher::For(*world);

  std::string onlineUrl = options.online.url.empty() ? store->GetString(kOnlineServerKey) : options.online.url;
  auto p = onlineUrl.empty() ? OpenStandIn() : ConnectOnline(onlineUrl);
  if (p) {
    platform = std::move(p.Value());
    world->Set<engine::OnlinePlatform>(platform.get());
  } else {
    engine::Log::Warning(p.ErrorMessage() + "; the online services are off in this run");
  }

  xr = std::make_unique<engine::XRManager>();
  xr->SetDisplayName(options.displayName);
  world->Set<engine::XRManager>(xr.get());
  // The backend's display name replaces the one above.
  std::unique_ptr<engine::XRInputBackend> input = options.makeXRInput ? options.makeXRInput(*world) : nullptr;
  // A factory that returns null is treated like no factory at all.
  if (!input) input = std::make_unique<engine::ManualInputBackend>(options.displayName);
  engine::XRInput::Enable(*world, std::move(input));
  return {};
}

engine::Result<std::unique_ptr<engine::OnlinePlatform>> Session::OpenStandIn() {
  return engine::OnlinePlatform::Open(
      options.dataDir.empty() ? std::string(":memory:")
                              : (std::filesystem::path(options.dataDir) / engine::OnlinePlatform::kDefaultFileName).string());
}

engine::Result<std::unique_ptr<engine::OnlinePlatform>> Session::ConnectOnline(const std::string& url) {
  engine::NetworkPlatformSettings net;
  net.Url = url;
  net.DataDir = options.dataDir;
  // Set only when given, so that an empty option does not wipe the name the settings start with.
  if (!options.online.playerName.empty()) net.PlayerName = options.online.playerName;
  net.CaFile = options.online.caFile;
  return engine::OnlinePlatform::Connect(std::move(net));
}

engine::Result<void> Session::LoadScene(std::string_view sceneName) { return engine::LoadScene(*world, sceneName); }

}  // namespace app
