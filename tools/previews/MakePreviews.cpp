// Renders the shop's preview picture of every catalogue item from the item's own template:
//   make_previews OUTPUT_DIR TEMPLATE=NAME...
// writes OUTPUT_DIR/NAME.png (a square picture with a transparent background) for each pair, for
// example templates/balls/ball_wood.json=ball_wood. scripts/make-previews.sh lists the catalogue.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/Session.h"
#include "engine/base/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderTypes.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {

// Starts one headless session and sets up a light and a camera that all items share, then handles
// the arguments one by one. Each template is instantiated at the origin, measured with TreeBounds,
// framed by moving the camera, captured through a screenshot request and destroyed before the
// next. A template that fails to load, has no mesh or gives no picture is counted and the run goes
// on.
constexpr int kSize = 192;

/// The world box around every mesh of a tree.
bool TreeBounds(SceneObject& o, Bounds& out, bool& any) {
  // Meshes on inactive objects don't count, so hidden parts can't push the camera back.
  if (auto* f = o.GetComponent<MeshFilter>(); f && f->SharedMesh && o.ActiveInHierarchy()) {
    Bounds b = TransformBounds(f->SharedMesh->LocalBounds(), o.LocalToWorld());
    // The first mesh replaces the box instead of growing it, so the caller's initial value of
    // `out` never matters; `out` means something only when `any` ends up true.
    if (!any) out = b;
    else {
      out.Encapsulate(b.Min);
      out.Encapsulate(b.Max);
    }
    any = true;
  }
  // The recursive result can be ignored because `any` is shared by reference through the whole
  // walk.
  for (SceneObject* c : o.Children()) TreeBounds(*c, out, any);
  return any;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_previews OUTPUT_DIR TEMPLATE=NAME...\n");
    return 2;
  }
  app::SessionOptions options;
  options.assetsDir = CROQUET_SOURCE_DIR "/assets";
  options.displayName = "desktop";
  options.render = RenderOutput::Headless;
  options.width = options.height = kSize;
  app::Session session(options);
  if (auto r = session.Start(); !r) {
    std::fprintf(stderr, "make_previews: %s\n", r.ErrorMessage().c_str());
    return 1;
  }
  if (session.RenderOutputInUse() != RenderOutput::Headless) {
    std::fprintf(stderr, "make_previews: no offscreen OpenGL on this machine\n");
    return 1;
  }
  World& world = session.World();
  world.GetTime().SetTimeScale(0.0f);  // no physics: the item stays as authored
  SceneObject& sun = world.CreateObject("Sun");
  sun.SetRotation(FromEuler({40.0f, 30.0f, 0.0f}));
  sun.AddComponent<Light>();
  SceneObject& cameraObject = world.CreateObject("Camera");
  cameraObject.SetTag("MainCamera");
  auto& camera = cameraObject.AddComponent<Camera>();
  // Zero alpha is what leaves the picture's background transparent.
  camera.ClearColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
  camera.FieldOfView = 30.0f;
  auto* renderer = world.Get<RenderSystem>();

  int failures = 0;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // The first '=' splits the pair, so a template path can't contain one: "a=b=c" loads "a" and
    // writes "b=c.png".
    auto eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "make_previews: \"%s\": expected TEMPLATE=NAME\n", arg.c_str());
      return 2;
    }
    auto t = LoadTemplate(world, arg.substr(0, eq));
    if (!t) {
      std::fprintf(stderr, "make_previews: %s\n", t.ErrorMessage().c_str());
      ++failures;
      continue;
    }
    // Items lean a little towards the viewer, the way they lie in a shop window.
    SceneObject* item = world.Instantiate(*t.Value(), Vec3(0.0f), FromEuler({0.0f, 35.0f, -28.0f}));
    Bounds b;
    bool any = false;
    if (!TreeBounds(*item, b, any)) {
      std::fprintf(stderr, "make_previews: %s has no meshes to draw\n", arg.c_str());
      ++failures;
      world.Destroy(*item);
      world.RunFrame(1.0 / 90.0);
      continue;
    }
    float radius = glm::length(b.Size()) * 0.5f;
    // Half the box diagonal is the radius of a sphere around the item, which fits the view however
    // the item is turned; 1.05 adds a margin. A unit cube has radius 0.866, so the distance is
    // 0.866 / tan(15°) * 1.05, about 3.39.
    float distance = radius / std::tan(camera.FieldOfView * 0.5f * kDegToRad) * 1.05f;
    Vec3 eye = b.Center() + Vec3(0.0f, radius * 0.35f, -distance);
    cameraObject.SetPositionAndRotation(eye, LookRotation(b.Center() - eye));
    std::string path = (std::filesystem::path(argv[1]) / (arg.substr(eq + 1) + ".png")).string();
    bool done = false, ok = false;
    renderer->RequestScreenshot(path, [&](const Result<void>& r) {
      done = true;
      ok = static_cast<bool>(r);
    });
    // The request is answered while frames run; if no answer comes within three, `ok` stays false
    // and the item counts as failed.
    for (int frame = 0; frame < 3 && !done; ++frame) world.RunFrame(1.0 / 90.0);
    if (!ok) ++failures;
    world.Destroy(*item);
    world.RunFrame(1.0 / 90.0);
  }
  return failures ? 1 : 0;
}
