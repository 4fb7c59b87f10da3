// The main menu: the hub to the level choice, the shop, the options and the credits, and the way
// out of the game.
#pragma once

#include "menus/Panel.h"

namespace UI::Panels {

class MainMenu : public Panel {
  CROQUET_COMPONENT(MainMenu, "MainMenu")
 protected:
  void PublishProperties(std::vector<PanelProperty>& out) override;
};

}  // namespace UI::Panels
