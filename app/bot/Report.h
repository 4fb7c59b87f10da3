// What the bots print and find: one JSON line per course played (docs/bot.md, "What it
// prints"), and the menu's buttons by panel and bound action, as a player reads them off the
// panels. Shared by the bot with hands and the bot with the keyboard and the mouse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/Handles.h"

namespace engine {
class Button;
class World;
}  // namespace engine
namespace Level {
struct LevelResult;
}
class GameManager;

namespace bot {

/// The line of a finished (or lost, as the result says) course at `index`.
std::string CourseLine(const GameManager& gm, int index, const Level::LevelResult& result);
/// The line of the tutorial, passed on its last page.
std::string TutorialLine(const GameManager& gm);

/// Every button a panel binds to one of its actions.
struct MenuButton {
  std::string panel;
  std::string name;
  engine::Ref<engine::Button> button;
};
std::vector<MenuButton> FindMenuButtons(engine::World& world);
engine::Button* FindButton(const std::vector<MenuButton>& buttons, std::string_view panel, std::string_view name);

}  // namespace bot
