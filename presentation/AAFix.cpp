/*
 * Changes the scale in a coroutine that waits for a frame end after each setting, destroying its
 * component only last.
 */
#include "presentation/AAFix.h"

#include "engine/render/DisplaySettings.h"
#include "engine/scene/World.h"

engine::Routine AAFix::Fix() {
  auto setScale = [this](float scale) {
    if (auto* display = GetWorld().Get<engine::DisplaySettings>()) display->EyeTextureResolutionScale = scale;
  };
  setScale(0.5f);
  co_await engine::EndOfFrame();
  setScale(1.0f);
  co_await engine::EndOfFrame();
  GetWorld().Destroy(*this);
}
