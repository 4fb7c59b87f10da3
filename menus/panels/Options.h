// The options: sliders for the master, music and effects volumes (percent) and the tracking
// offset (metres), and on the desktop the aim line's switch. The panel stores nothing: the values
// live in the sound manager and the game manager, which apply and save them, and the aim line's
// switch in the saved game (DesktopAim).
#pragma once

#include "menus/Panel.h"

namespace UI::Panels {

class Options : public Panel {
  CROQUET_COMPONENT(Options, "Options")
 protected:
  void PublishProperties(std::vector<PanelProperty>& out) override;
};

}  // namespace UI::Panels
