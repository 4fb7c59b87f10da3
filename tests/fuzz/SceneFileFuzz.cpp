// Fuzz target: a scene file and a template file it uses, as the loader reads them. Any input must
// load or fail with a message; it must never crash, hang or leave objects behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Session.h"
#include "engine/base/Log.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/World.h"
#include "tests/app/TestSession.h"

namespace {

struct Harness {
  app::Session session{app_test::Options()};
  Harness() {
    engine::Log::SetConsoleEnabled(false);
    if (!session.Start()) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* h = new Harness();
  // The input is split at the first NUL: a scene, then a template the scene may instance as
  // "templates/fuzz.json" (dropped from the template cache after each input).
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string scene = text, tmpl = "{\"object\": {}}";
  if (auto nul = text.find('\0'); nul != std::string::npos) {
    scene = text.substr(0, nul);
    tmpl = text.substr(nul + 1);
  }
  const std::string tmplPath = "templates/fuzz.json";
  engine::World& world = h->session.World();
  engine::Assets& assets = h->session.Assets();
  assets.SetMemoryFile("scenes/Fuzz.json", scene);
  assets.SetMemoryFile(tmplPath, tmpl);
  size_t before = world.ObjectCount();
  auto roots = engine::LoadSceneObjects(world, "scenes/Fuzz.json");
  if (roots)
    for (engine::SceneObject* r : roots.Value()) world.DiscardStaged(*r);
  world.ForgetTemplate(tmplPath);
  // Nothing may stay behind but the game's own templates the input happened to name.
  if (world.ObjectCount() > before + 2000) std::abort();
  return 0;
}
