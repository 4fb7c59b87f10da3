/*
 * Turns the level result in Result into two display strings and a tutorial flag when the panel is
 * enabled, and publishes them together with the button actions. The text getters return the stored
 * strings, so a later change to Result shows only after OnPanelEnabled has run again.
 */
#include "menus/panels/LevelPaused.h"

#include "core/GameManager.h"
#include "engine/base/Format.h"
#include "menus/UIHandler.h"

namespace UI::Panels {

void LevelPaused::OnPanelEnabled() {
  time = engine::FormatMinutesSeconds(Result.Time);
  hits = engine::PadNumber(Result.Hits, 2);
  GameManager* gm = GameManager::Instance(GetWorld());
  isTutorialLevel = gm && gm->CurrentLevelIndex() == 0;
  // Comes last because the getters return the members set above; notified earlier, bound widgets
  // would read the values of the previous pause.
  InvokeAllPropertiesChanged();
}

void LevelPaused::PublishProperties(std::vector<PanelProperty>& out) {
  out.push_back(TextProperty("Time", [this] { return std::optional<std::string>(time); }));
  out.push_back(TextProperty("Hits", [this] { return std::optional<std::string>(hits); }));
  out.push_back(BoolProperty("IsTutorialLevel", [this] { return isTutorialLevel; }));
  // Bound to the game manager that exists when the property is read.
  auto bind = [this](void (GameManager::*op)()) {
    // Two steps: reading the property looks up the manager and gives an empty action without one;
    // running the action checks the Ref again, as the manager may be gone by then.
    return [this, op]() -> Action {
      GameManager* gm = GameManager::Instance(GetWorld());
      if (!gm) return {};
      engine::Ref<GameManager> ref(gm);
      return [ref, op] {
        if (GameManager* g = ref.Get()) (g->*op)();
      };
    };
  };
  out.push_back(ActionProperty("Resume", bind(&GameManager::ResumeLevel)));
  out.push_back(ActionProperty("GoToOptions", [this]() -> Action {
    UIHandler* menu = UIHandler::Instance(GetWorld());
    return menu ? menu->ShowPanelAction("Options", this, "") : Action();
  }));
  out.push_back(ActionProperty("Abort", bind(&GameManager::AbortLevel)));
  out.push_back(ActionProperty("Restart", bind(&GameManager::RestartLevel)));
}

}  // namespace UI::Panels
