#include "menus/panels/LevelCompleted.h"

namespace UI::Panels {

void LevelCompleted::PublishProperties(std::vector<PanelProperty>& out) { (void)out; }

}  // namespace UI::Panels
