// Frame cost of the scene layer: 1,000 objects with a per-frame call, and copying templates of
// 200 to 12,800 objects. Allocations in a steady frame are counted and reported as a counter.
#include <benchmark/benchmark.h>

#include "engine/base/AllocationCounter.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {

class Spinner : public Component {
  CROQUET_COMPONENT(Spinner, "Spinner")
 public:
  float Speed = 10.0f;
  ObjectRef Partner;
  void Reflect(FieldVisitor& v) override {
    Field(v, "Speed", Speed);
    Field(v, "Partner", Partner);
  }

 protected:
  void OnUpdate() override {
    SceneObject& o = Object();
    o.SetLocalRotation(o.LocalRotation() * AngleAxis(Speed * GetWorld().GetTime().DeltaTime(), kUp));
  }
};

void BM_FrameOf1000Objects(benchmark::State& state) {
  World world;
  for (int i = 0; i < 1000; ++i) {
    SceneObject& o = world.CreateObject("spinner");
    o.SetLocalPosition({static_cast<float>(i % 40), 0.0f, static_cast<float>(i / 40)});
    o.AddComponent<Spinner>();
  }
  for (int i = 0; i < 10; ++i) world.RunFrame(engine::kDefaultFrameSeconds);  // warm up: starts, first steps
  uint64_t allocations = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    engine::AllocationScope scope;
    world.RunFrame(engine::kDefaultFrameSeconds);
    allocations += scope.Count();
    ++frames;
  }
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_FrameOf1000Objects)->Unit(benchmark::kMicrosecond);

// A template of N objects, four children each, every one with a component that refers to an
// earlier object; copying it should cost in proportion to N (per_object stays level).
void BM_CopyTemplate(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  World world;
  SceneObject& root = world.CreateStagedObject("template");
  std::vector<SceneObject*> nodes{&root};
  for (int i = 1; i < count; ++i) {
    SceneObject& o = world.CreateStagedObject("node" + std::to_string(i), nodes[(i - 1) / 4]);
    auto& s = o.AddComponent<Spinner>();
    s.Partner = nodes[i / 2]->Ref();
    nodes.push_back(&o);
  }
  for (auto _ : state) {
    SceneObject* copy = world.Instantiate(root);
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    world.Destroy(*copy);
    world.RunFrame(0.0);
    state.ResumeTiming();
  }
  // Seconds per object copied.
  state.counters["per_object"] = benchmark::Counter(static_cast<double>(count),
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyTemplate)->Arg(200)->Arg(800)->Arg(3200)->Arg(12800)->Unit(benchmark::kMicrosecond);

void BM_ShowAndHideATreeOf20Objects(benchmark::State& state) {
  World world;
  SceneObject& root = world.CreateObject("root");
  for (int i = 0; i < 19; ++i) world.CreateObject("child", &root).AddComponent<Spinner>();
  for (int i = 0; i < 4; ++i) {
    root.SetActive(!root.ActiveSelf());
    world.RunFrame(engine::kDefaultFrameSeconds);
  }
  uint64_t allocations = 0, toggles = 0;
  for (auto _ : state) {
    engine::AllocationScope scope;
    root.SetActive(false);
    root.SetActive(true);
    allocations += scope.Count();
    toggles += 2;
  }
  state.counters["allocations_per_toggle"] = static_cast<double>(allocations) / static_cast<double>(toggles);
}
BENCHMARK(BM_ShowAndHideATreeOf20Objects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
