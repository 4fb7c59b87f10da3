/*
 * Writes the result of a course or of the tutorial as one line of JSON, and builds the table of
 * menu buttons that FindButton searches by panel ID and variable name. The ordered JSON type keeps
 * the fields in the order they are set here.
 */
#include "app/bot/Report.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/GameManager.h"
#include "core/Level.h"
#include "core/LevelResult.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "menus/Bindable.h"
#include "menus/Panel.h"

namespace bot {
namespace {

// Rounds in double to two decimals: 12.346 becomes 1234.6, then 1235, then 12.35.
double Round2(float v) { return std::round(static_cast<double>(v) * 100.0) / 100.0; }

}  // namespace

std::string CourseLine(const GameManager& gm, int index, const Level::LevelResult& r) {
  nlohmann::ordered_json j;
  j["level"] = index + 1;
  // An index outside the list, or an empty slot, gives an empty id; index -1 would also print
  // level 0.
  j["id"] = index >= 0 && index < static_cast<int>(gm.Levels.size()) && gm.Levels[static_cast<size_t>(index)]
                ? gm.Levels[static_cast<size_t>(index)]->ID
                : std::string();
  j["result"] = r.Lost ? "lost" : "finished";
  j["hits"] = r.Hits;
  j["time"] = Round2(r.Time);
  j["hitPoints"] = r.HitPoints;
  j["bonusPoints"] = r.BonusPoints;
  j["timePoints"] = r.TimePoints;
  j["totalPoints"] = r.TotalPoints;
  j["stars"] = r.Stars;
  j["coins"] = r.Coins;
  return j.dump();
}

std::string TutorialLine(const GameManager& gm) {
  const Level::Level* level = gm.CurrentLevel();
  nlohmann::ordered_json j;
  j["level"] = 1;
  j["id"] = gm.Levels.empty() || !gm.Levels[0] ? std::string() : gm.Levels[0]->ID;
  j["result"] = "passed";
  // The tutorial's figures come from the current level itself, not from a LevelResult; without a
  // level they are 0.
  j["hits"] = level ? level->Hits() : 0;
  j["time"] = Round2(level ? level->timePlayed() : 0.0f);
  return j.dump();
}

std::vector<MenuButton> FindMenuButtons(engine::World& world) {
  std::vector<MenuButton> out;
  for (UI::Bindable* bindable : world.FindComponents<UI::Bindable>(true)) {
    const UI::Panel* panel = bindable->Panel.Get();
    if (!panel) continue;
    for (const UI::Bindable::Binding& b : bindable->Bindings) {
      if (b.BindingType != UI::Bindable::eBindingType::Button) continue;
      // A binding marked as a button whose component is missing or of another type is left out.
      if (auto* button = dynamic_cast<engine::Button*>(b.Component.Get()))
        out.push_back({panel->ID, b.VarName, engine::Ref<engine::Button>(button)});
    }
  }
  return out;
}

engine::Button* FindButton(const std::vector<MenuButton>& buttons, std::string_view panel, std::string_view name) {
  // If two entries share panel and name, the first one wins.
  for (const MenuButton& b : buttons)
    if (b.panel == panel && b.name == name) return b.button.Get();
  return nullptr;
}

}  // namespace bot
