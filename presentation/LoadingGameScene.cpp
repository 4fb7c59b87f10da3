#include "presentation/LoadingGameScene.h"

#include <cstdio>
#include <string_view>

#include "engine/base/Log.h"
#include "engine/scene/SceneFile.h"

void LoadingGameScene::OnStart() {
  progress = GetComponent<engine::TextLabel>();
  StartRoutine(Load());
}

int LoadingGameScene::ShownPercent(float p) {
  // Single precision: 0.45f * 100 rounds to 45 there, where double precision would cut to 44.
  return p >= 0.9f ? 100 : static_cast<int>(p * 100.0f);
}

void LoadingGameScene::Show(float p) {
  engine::TextLabel* label = progress.Get();
  if (!label) return;
  const int percent = ShownPercent(p);
  char text[32];
  const int n = std::snprintf(text, sizeof text, "Loading... %d%%", percent);
  label->SetText(std::string_view(text, static_cast<size_t>(n > 0 ? n : 0)));
}

engine::Routine LoadingGameScene::Load() {
  auto op = engine::LoadSceneAsync(GetWorld(), "Game");
  if (!op) co_return;
  op->AllowSceneActivation = false;
  while (op->Progress() < 0.9f) {
    if (op->Failed()) {
      // The load will never reach 0.9: say so, and end the run as failed instead of showing the
      // loading scene for ever.
      engine::Log::Error("The game scene cannot be loaded: " + op->ErrorMessage());
      GetWorld().RequestQuit(1);
      co_return;
    }
    Show(op->Progress());
    co_await engine::NextFrame();
  }
  Show(op->Progress());
  co_await engine::WaitForSeconds(0.5f);
  op->AllowSceneActivation = true;
}
