#include "menus/panels/MainMenu.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "menus/UIHandler.h"

namespace UI::Panels {

void MainMenu::PublishProperties(std::vector<PanelProperty>& out) {
  for (const char* target : {"Levels", "Equipment", "Options", "Credits"}) {
    out.push_back(ActionProperty(std::string("GoTo") + target, [this, target]() -> Action {
      UIHandler* menu = UIHandler::Instance(GetWorld());
      return menu ? menu->ShowPanelAction(target, this, "") : Action();
    }));
  }
  // One shared action object: quitting flushes the saved state on the way out (the program
  // flushes the store when the loop ends).
  engine::World* world = &GetWorld();
  Action quit = [world] { world->RequestQuit(); };
  out.push_back(ActionProperty("ExitGame", [quit] { return quit; }));
}

}  // namespace UI::Panels
