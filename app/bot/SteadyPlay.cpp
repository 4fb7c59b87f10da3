/*
 * Compares a snapshot of course, state and panel with the previous one and counts matches in a
 * row, so AfterFrame must run once after every frame.
 */
#include "app/bot/SteadyPlay.h"

#include "core/GameManager.h"
#include "core/Level.h"
#include "engine/scene/SceneObject.h"
#include "menus/Panel.h"
#include "menus/UIHandler.h"

namespace bot {

// Observe() reads `world`, so that member must stay declared before `shown`.
SteadyPlay::SteadyPlay(const engine::World& w, int settleFrames) : world(w), settle(settleFrames), shown(Observe()) {}

bool SteadyPlay::Shown::Playing() const { return level && state == static_cast<int>(Level::LevelState::Running) && !panel; }

SteadyPlay::Shown SteadyPlay::Observe() const {
  Shown s;
  if (GameManager* gm = GameManager::Instance(world)) {
    if (Level::Level* level = gm->CurrentLevel()) {
      s.level = level;
      s.state = static_cast<int>(level->State);
      s.course = gm->CurrentLevelIndex() + 1;
    }
  }
  if (UI::UIHandler* ui = UI::UIHandler::Instance(world)) {
    UI::Panel* panel = ui->GetActivePanel();
    if (panel && panel->Object().ActiveInHierarchy()) s.panel = panel;
  }
  return s;
}

bool SteadyPlay::AfterFrame() {
  const Shown now = Observe();
  courseChanged = now.level && now.level != shown.level;
  // With a settle of 45, a change gives 0 and the 45th matching frame after it is the first steady
  // one.
  unchanged = now == shown ? unchanged + 1 : 0;
  shown = now;
  return shown.Playing() && unchanged >= settle;
}

bool SteadyPlay::NextCanBeSteady() const { return shown.Playing() && unchanged + 1 >= settle; }

}  // namespace bot
