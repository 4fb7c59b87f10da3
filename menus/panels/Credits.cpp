/*
 * Publishes one back action, looked up through the menu handler when read and empty if there is
 * none.
 */
#include "menus/panels/Credits.h"

#include "menus/UIHandler.h"

namespace UI::Panels {

void Credits::PublishProperties(std::vector<PanelProperty>& out) {
  out.push_back(ActionProperty("GoBack", [this]() -> Action {
    UIHandler* menu = UIHandler::Instance(GetWorld());
    return menu ? menu->GoBackAction(std::string("MainMenu")) : Action();
  }));
}

}  // namespace UI::Panels
