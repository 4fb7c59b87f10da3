// Frame cost of the menus: a shown main menu with a ray hovering a button (layout, hit tests,
// drawing), the in-game display during play, and the level-completed panel while it counts.
// Allocations in these steady frames are counted and reported; the goal is none.
#include <benchmark/benchmark.h>

#include "app/Session.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "engine/base/AllocationCounter.h"
#include "engine/base/Log.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/PointerSource.h"
#include "engine/ui/RectTransform.h"
#include "menus/UIHandler.h"
#include "menus/panels/LevelCompleted.h"

using namespace engine;

namespace {

struct Ray : PointerSource {
  Vec3 origin{0.0f}, direction{0.0f, 0.0f, 1.0f};
  bool PointerActive() const override { return true; }
  Vec3 PointerOrigin() const override { return origin; }
  Vec3 PointerDirection() const override { return direction; }
  bool PointerPressed() const override { return false; }
};

/// A game with the first two courses and the authored menu, built as the game scene does.
struct MenuGame {
  app::Session session{[] {
    app::SessionOptions o;
    o.assetsDir = CROQUET_SOURCE_DIR "/assets";
    o.displayName = "desktop";
    return o;
  }()};
  World* world = nullptr;
  GameManager* gm = nullptr;
  UI::UIHandler* menu = nullptr;
  SceneObject* menuRoot = nullptr;
  SceneObject* head = nullptr;
  Ray ray;

  bool Build() {
    Log::SetConsoleEnabled(false);
    if (!session.Start()) return false;
    world = &session.World();
    SceneObject& managerObject = world->CreateStagedObject("GameManager");
    gm = &managerObject.AddComponent<GameManager>();
    for (const char* path : {"templates/courses/course01.json", "templates/courses/course02.json"}) {
      auto course = LoadTemplate(*world, path);
      if (!course) return false;
      gm->Levels.emplace_back(course.Value()->GetComponent<::Level::Level>());
    }
    head = &world->CreateStagedObject("Head");
    head->SetPosition({0.0f, 1.6f, -8.0f});
    auto tpl = LoadTemplate(*world, "templates/menu/Menu.json");
    if (!tpl) return false;
    menuRoot = world->InstantiateStaged(*tpl.Value(), nullptr);
    menu = menuRoot->GetComponent<UI::UIHandler>();
    menu->AttachTransform = head->Ref();
    world->ActivateStaged({&managerObject, head, menuRoot});
    PointerRegistry::For(*world).Add(&ray);
    Frames(90);
    return true;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->RunFrame(engine::kDefaultFrameSeconds);
  }
  /// Aims the ray from the head at the middle of a widget.
  void AimAt(const char* path) {
    SceneObject* widget = menuRoot->Find(path);
    const Canvas* canvas = widget->GetComponentInParent<Canvas>();
    ray.origin = head->Position();
    ray.direction = canvas->CanvasToWorldPoint(widget->GetComponent<RectTransform>()->Rect().Center()) - ray.origin;
  }
};

void Measure(benchmark::State& state, MenuGame& game) {
  uint64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    engine::AllocationScope scope;
    game.world->RunFrame(engine::kDefaultFrameSeconds);
    allocations += scope.Count();
    ++frames;
  }
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}

void BM_ShownMainMenuWithAHoveringRay(benchmark::State& state) {
  MenuGame game;
  if (!game.Build()) return state.SkipWithError("the menu game could not be built");
  game.AimAt("Canvas/MainMenu/Play");
  game.Frames(30);  // hovered: the button's tint and the enter events are done
  Measure(state, game);
}
BENCHMARK(BM_ShownMainMenuWithAHoveringRay)->Unit(benchmark::kMicrosecond);

void BM_InGameDisplayDuringPlay(benchmark::State& state) {
  MenuGame game;
  if (!game.Build()) return state.SkipWithError("the menu game could not be built");
  game.menu->SetActivePanel(nullptr);
  game.gm->LoadLevel(1);
  game.gm->StartLevel();
  game.Frames(60);
  if (!game.menuRoot->Find("Hud/InGameView")->ActiveSelf()) return state.SkipWithError("the display is not shown");
  Measure(state, game);
}
BENCHMARK(BM_InGameDisplayDuringPlay)->Unit(benchmark::kMicrosecond);

void BM_LevelCompletedCounting(benchmark::State& state) {
  MenuGame game;
  if (!game.Build()) return state.SkipWithError("the menu game could not be built");
  auto* panel = dynamic_cast<UI::Panels::LevelCompleted*>(UI::Panel::GetByID(*game.world, "LevelCompleted"));
  ::Level::LevelResult r;
  r.MaxPoints = 20000;
  r.NeededPointsFor1Stars = 12000;
  r.NeededPointsFor2Stars = 16000;
  r.NeededPointsFor3Stars = 18000;
  r.TotalPoints = 19500;
  r.Time = 3599.0f;
  r.BonusPoints = 900;
  r.Hits = 12;
  r.Coins = 195;
  // A long count, so that every measured frame counts: 100 s.
  panel->CountingCurve = AnimationCurve::Linear(0.0f, 0.0f, 100.0f, 1.0f);
  panel->Result = r;
  game.menu->SetActivePanel(panel);
  game.Frames(120);  // past the stars' first lighting and the first text growth
  Measure(state, game);
}
BENCHMARK(BM_LevelCompletedCounting)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
