// What the headset adds to a frame, against the test runtime (tests/xr_runtime) on llvmpipe:
//   BM_HeadsetSubmission: the backend's own work per frame without drawing: runtime events, frame
//     wait and begin, action sync and reads, hand, head and eye location, both eyes copied into
//     the swapchains, frame end (the copies are queued, as on a GPU; the driver does them later);
//   BM_HeadsetFrame: a whole world frame drawing a small scene into both eyes, for scale.
// The eye size is the argument. Allocations per frame are counted (expected: none).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/AllocationCounter.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/Assets.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/openxr/OpenXrBackend.h"

using namespace engine;

namespace {

struct HeadsetWorld {
  Assets assets{CROQUET_SOURCE_DIR "/assets"};
  World world;
  Camera* camera = nullptr;
  OpenXrBackend* backend = nullptr;

  explicit HeadsetWorld(int eyeWidth, int eyeHeight) {
    const std::string script = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/croquet-openxr-bench.txt";
    std::ofstream(script) << "profile /interaction_profiles/oculus/touch_controller\neye-size " << eyeWidth << " " << eyeHeight
                          << "\n";
    ::setenv("XR_RUNTIME_JSON", CROQUET_TEST_XR_RUNTIME_JSON, 1);
    ::setenv("CROQUET_TEST_XR_SCRIPT", script.c_str(), 1);
    ::unsetenv("CROQUET_TEST_XR_REPORT");
    world.SetAssets(&assets);
    RegisterRenderAssets(assets);
    RenderDesc desc;
    desc.Output = RenderOutput::Headless;
    desc.Width = desc.Height = 64;
    desc.DefaultFontPath.clear();
    if (!RenderSystem::Enable(world, desc)) return;
    SceneObject& head = world.CreateObject("Head");
    head.SetTag("MainCamera");
    head.SetPosition(Vec3(0.0f, 1.6f, 0.0f));
    camera = &head.AddComponent<Camera>();
    auto material = std::make_shared<Material>("Lit");
    for (int i = 0; i < 20; ++i) {
      SceneObject& o = world.CreateObject("Box");
      o.SetPosition(Vec3(static_cast<float>(i % 5) - 2.0f, 0.5f + static_cast<float>(i / 5) * 0.5f, 4.0f));
      o.SetLocalScale(Vec3(0.3f));
      o.AddComponent<MeshFilter>().SharedMesh = AssetRef<Mesh>{"builtin/box", assets.Load<Mesh>("builtin/box").Value()};
      o.AddComponent<MeshRenderer>().SetSharedMaterial(material);
    }
    auto b = OpenXrBackend::Create(world);
    if (!b) return;
    backend = b.Value().get();
    XRInput::Enable(world, std::move(b.Value()));
    for (int i = 0; i < 10; ++i) world.RunFrame(engine::kDefaultFrameSeconds);  // session running, storage grown
  }
};

void BM_HeadsetSubmission(benchmark::State& state) {
  HeadsetWorld w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!w.backend) return state.SkipWithError("no headset session (is the test runtime built?)");
  XRFrameInput frame;
  std::vector<ViewDesc> views;
  views.reserve(2);
  auto submit = [&] {
    w.backend->ReadFrame(w.world, frame);
    views.clear();
    w.backend->CollectViews(w.world, w.camera, views);
    w.backend->OnFrameEnd(w.world);
  };
  submit();  // the device names land in this frame's storage
  uint64_t allocations = 0, frames = 0;
  const uint64_t before = w.backend->FramesSubmitted();
  for (auto _ : state) {
    engine::AllocationScope scope;
    submit();
    allocations += scope.Count();
    ++frames;
  }
  if (w.backend->FramesSubmitted() - before != frames) state.SkipWithError("a frame went without its projection layer");
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_HeadsetSubmission)->Args({320, 288})->Args({1440, 1584})->Unit(benchmark::kMicrosecond);

void BM_HeadsetFrame(benchmark::State& state) {
  HeadsetWorld w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!w.backend) return state.SkipWithError("no headset session (is the test runtime built?)");
  uint64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    engine::AllocationScope scope;
    w.world.RunFrame(engine::kDefaultFrameSeconds);
    allocations += scope.Count();
    ++frames;
  }
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_HeadsetFrame)->Args({320, 288})->Args({1440, 1584})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
