// The level-completed panel: counts the points, the time, the bonus points and the hits up from
// zero, fills the points bar with its star markers, lights the stars, shows the cup earned, plays
// the coins animation and finally shows the continue button.
#pragma once

#include "core/LevelResult.h"
#include "menus/Panel.h"

namespace UI::Panels {

class LevelCompleted : public Panel {
  CROQUET_COMPONENT(LevelCompleted, "LevelCompleted")
 public:
  /// The finished level's result; written by the game manager before the panel is shown.
  ::Level::LevelResult Result;

 protected:
  void PublishProperties(std::vector<PanelProperty>& out) override;
};

}  // namespace UI::Panels
