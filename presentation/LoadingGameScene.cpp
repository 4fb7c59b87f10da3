#include "presentation/LoadingGameScene.h"

#include <cstdio>
#include <string_view>

#include "engine/base/Log.h"
#include "engine/scene/SceneFile.h"

void LoadingGameScene::OnStart() {
  progress = GetComponent<engine::TextLabel>();
  StartRoutine(Load());
}

void LoadingGameScene::Show(float p) {
  engine::TextLabel* label = progress.Get();
  if (!label) return;
  // Single precision as the label has always counted: 0.45 shows 45, not 44.
  const int percent = p >= 0.9f ? 100 : static_cast<int>(p * 100.0f);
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
      // The load will never reach 0.9: say so instead of counting forever.
      engine::Log::Error("The game scene cannot be loaded: " + op->ErrorMessage());
      co_return;
    }
    Show(op->Progress());
    co_await engine::NextFrame();
  }
  Show(op->Progress());
  co_await engine::WaitForSeconds(0.5f);
  op->AllowSceneActivation = true;
}
