// The credits panel; its only control is a back button.
#pragma once

#include "menus/Panel.h"

namespace UI::Panels {

class Credits : public Panel {
  CROQUET_COMPONENT(Credits, "Credits")
 protected:
  void PublishProperties(std::vector<PanelProperty>& out) override;
};

}  // namespace UI::Panels
