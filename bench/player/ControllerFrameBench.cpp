// Frames of the player on the Sandbox course, at 90 Hz (the small scene, not the default start:
// what is measured is the hands and the racket, with as little else in the frame as possible):
//
//   BM_HandsFrame/<recording>   one whole frame of the scene (input, physics, the counted draw,
//       every component) while the right hand holds the racket and sways it, turning it with its
//       stick now and then; the left hand aims a teleport (the arc cast against the course every
//       frame, the reticle turned by the stick) without releasing; both hand models animate. With
//       recording 1 every frame's input is also written to a file. Heap allocations per frame
//       are counted (the goal is none once running).
//   BM_ScriptPlayback   evaluating a recorded input file frame by frame (what the scripted input
//       costs), allocations counted.
//
//   build-rel/bench/player/bench_controller
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "app/Session.h"
#include "core/GameManager.h"
#include "engine/base/AllocationCounter.h"
#include "engine/base/Log.h"
#include "engine/scene/World.h"
#include "engine/xr/InputFile.h"
#include "engine/xr/ManualInputBackend.h"
#include "engine/xr/XRInput.h"
#include "menus/UIHandler.h"
#include "player/ControllerSystem.h"

namespace {

using engine::Vec2;
using engine::Vec3;
using engine::XRNode;

struct Sandbox {
  engine::ManualInputBackend* input = nullptr;
  std::unique_ptr<app::Session> session;
  engine::World* world = nullptr;

  bool Start() {
    engine::Log::SetConsoleEnabled(false);
    app::SessionOptions o;
    o.assetsDir = CROQUET_SOURCE_DIR "/assets";
    o.displayName = "desktop";
    o.makeXRInput = [this](engine::World&) {
      auto b = std::make_unique<engine::ManualInputBackend>("desktop");
      input = b.get();
      return b;
    };
    session = std::make_unique<app::Session>(o);
    if (!session->Start() || !session->LoadScene("Sandbox")) return false;
    world = &session->World();
    Frames(60);
    GameManager* gm = GameManager::Instance(*world);
    gm->LoadLevel(0);
    UI::UIHandler::Instance(*world)->SetActivePanel(nullptr);
    gm->StartLevel();
    input->Device(XRNode::RightHand).Grip = 1.0f;
    input->Device(XRNode::LeftHand).Thumbstick = Vec2(0.6f, 0.8f);
    Frames(30);
    return world->FindComponent<ControllerSystem>()->RacketInstance() != nullptr;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->RunFrame(1.0 / 90.0);
  }
  /// One frame of hand motion: the racket sways beside the ball, a turn every 90 frames.
  void Frame(uint64_t k) {
    float t = static_cast<float>(k) / 90.0f;
    auto& right = input->Device(XRNode::RightHand);
    right.Position = Vec3(0.45f + 0.05f * std::sin(t * 3.0f), 1.0f, 0.3f + 0.1f * std::sin(t * 2.0f));
    right.Rotation = engine::AngleAxis(10.0f * std::sin(t * 2.0f), engine::kRight);
    right.Thumbstick = Vec2(k % 90 < 3 ? 1.0f : 0.0f, 0.0f);
    auto& left = input->Device(XRNode::LeftHand);
    left.Rotation = engine::AngleAxis(-10.0f + 5.0f * std::sin(t), engine::kRight);
    world->RunFrame(1.0 / 90.0);
  }
};

void BM_HandsFrame(benchmark::State& state) {
  Sandbox s;
  if (!s.Start()) {
    state.SkipWithError("the Sandbox scene could not be started");
    return;
  }
  const std::string path = (std::filesystem::temp_directory_path() / "croquet_bench_recording.input").string();
  auto* xr = s.world->Get<engine::XRInput>();
  if (state.range(0)) {
    auto r = engine::InputRecorder::Open(path, "desktop");
    if (!r) {
      state.SkipWithError(r.ErrorMessage().c_str());
      return;
    }
    xr->SetRecorder(std::move(r.Value()));
  }
  uint64_t k = 0;
  for (int i = 0; i < 180; ++i) s.Frame(k++);  // storage grows to the scene
  uint64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    engine::AllocationScope scope;
    s.Frame(k++);
    allocations += scope.Count();
    ++frames;
  }
  state.counters["allocs_per_frame"] = benchmark::Counter(double(allocations) / double(frames ? frames : 1));
  xr->SetRecorder(nullptr);
  std::filesystem::remove(path);
}
BENCHMARK(BM_HandsFrame)->Arg(0)->Arg(1)->ArgName("recording")->Unit(benchmark::kMicrosecond);

void BM_ScriptPlayback(benchmark::State& state) {
  auto script = engine::InputScript::Load(CROQUET_SOURCE_DIR "/tests/player/input/stroke_take_back_turns.input");
  if (!script) {
    state.SkipWithError(script.ErrorMessage().c_str());
    return;
  }
  engine::XRFrameInput frame;
  uint64_t allocations = 0, frames = 0;
  while (state.KeepRunningBatch(1080)) {
    engine::InputScriptPlayer player(script.Value());
    engine::AllocationScope scope;
    for (int k = 1; k <= 1080; ++k) {
      frame.EventCount = 0;
      player.Evaluate(k / 90.0, frame);
    }
    allocations += scope.Count();
    frames += 1080;
  }
  state.counters["allocs_per_frame"] = benchmark::Counter(double(allocations) / double(frames ? frames : 1));
}
BENCHMARK(BM_ScriptPlayback)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
