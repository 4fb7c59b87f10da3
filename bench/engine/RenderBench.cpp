// CPU cost of submitting one frame on the recording backend: 10,000 instanced scenery objects in
// 5 groups (Instancing) plus 200 ordinary mesh renderers, culled, sorted and handed over. The
// draw calls must be the instanced batches (2 per group of 2,000) plus the ordinary objects.
#include <benchmark/benchmark.h>

#include "engine/base/AllocationCounter.h"
#include "engine/render/BuiltinMeshes.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/Assets.h"
#include "engine/scene/World.h"
#include "presentation/Instancing.h"

using namespace engine;

namespace {

// Builds a world with a camera, five groups of instanced plants and 200 props, then times whole
// calls to RunFrame on it. Setup and ten warm-up frames run before the timed loop, so their cost
// stays out of the result. The statistics of the last frame then become counters and decide
// whether the run counts as valid.
void BM_SubmitFrameOf10000InstancedAnd200Objects(benchmark::State& state) {
  World world;
  Assets assets(CROQUET_SOURCE_DIR "/assets");
  world.SetAssets(&assets);
  RegisterRenderAssets(assets);
  RenderDesc desc;
  desc.DefaultFontPath.clear();
  RenderSystem& renderer = *RenderSystem::Enable(world, desc).Value();

  SceneObject& cam = world.CreateObject("Camera");
  cam.SetTag("MainCamera");
  // The view drops 0.3 per unit forward, so from height 20 at z -60 its centre meets the ground
  // near z 6.7, among the scenery.
  cam.SetPositionAndRotation(Vec3(0, 20, -60), LookRotation(Vec3(0, -0.3f, 1)));
  cam.AddComponent<Camera>();

  const char* meshes[] = {"builtin/box", "builtin/sphere", "builtin/cylinder", "builtin/cone", "builtin/capsule"};
  std::vector<std::shared_ptr<Material>> materials;
  for (int i = 0; i < 5; ++i) {
    materials.push_back(std::make_shared<Material>("Lit"));
    materials.back()->SetColor(Color(0.2f * i, 0.5f, 1.0f - 0.2f * i, 1.0f));
  }
  auto place = [&](SceneObject& o, const char* mesh, const std::shared_ptr<Material>& mat) {
    o.AddComponent<MeshFilter>().SharedMesh = AssetRef<Mesh>{mesh, assets.Load<Mesh>(mesh).Value()};
    o.AddComponent<MeshRenderer>().SetSharedMaterial(mat);
  };

  // The scenery, staged and made live together as a scene load does.
  SceneObject& scenery = world.CreateStagedObject("Scenery");
  for (int g = 0; g < 5; ++g) {
    for (int i = 0; i < 2000; ++i) {
      SceneObject& o = world.CreateStagedObject("Plant", &scenery);
      // Each group is a grid of 50 columns by 40 rows. Group 4 is shifted by 1.2 in x and 32 in z,
      // so its rows run from z 32 to 71 and overlap those of group 3.
      o.SetPosition(Vec3(static_cast<float>(i % 50) - 25.0f + g * 0.3f, 0.0f, static_cast<float>(i / 50) + g * 8.0f));
      o.SetLocalScale(Vec3(0.2f));
      place(o, meshes[g], materials[g]);
      o.AddComponent<Instancing>().GroupKey = "group" + std::to_string(g);
    }
  }
  for (int i = 0; i < 200; ++i) {
    SceneObject& o = world.CreateStagedObject("Prop", &scenery);
    o.SetPosition(Vec3(static_cast<float>(i % 20) * 2.0f - 20.0f, 1.0f, static_cast<float>(i / 20) * 4.0f));
    // Mesh and material step at different rates, so all 25 pairs occur, 8 times each: prop 7 gets
    // mesh 2 with material 1.
    place(o, meshes[i % 5], materials[(i / 5) % 5]);
  }
  world.ActivateStaged({&scenery});
  for (int i = 0; i < 10; ++i) world.RunFrame(1.0 / 90.0);  // starts, batches, storage grown

  uint64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    // A new scope each iteration limits the count to that one frame.
    engine::AllocationScope scope;
    world.RunFrame(1.0 / 90.0);
    allocations += scope.Count();
    ++frames;
  }
  const FrameStats& s = renderer.LastFrameStats();
  state.counters["draw_calls"] = s.DrawCalls;
  state.counters["instanced_draw_calls"] = s.InstancedDrawCalls;
  state.counters["instances"] = static_cast<double>(s.Instances);
  state.counters["material_changes"] = s.MaterialChanges;
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
  // An exact match is needed: a single culled prop would give 209 draw calls and fail the run, not
  // pass as a faster frame.
  if (s.DrawCalls != 210 || s.InstancedDrawCalls != 10) state.SkipWithError("expected 10 instanced batches + 200 objects");
}
BENCHMARK(BM_SubmitFrameOf10000InstancedAnd200Objects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
