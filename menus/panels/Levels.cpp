/*
 * Decides which levels are open, what each tile shows and what picking a tile does. The tile
 * properties call the Level_ methods with a zero-based index, and these ask the game manager on
 * every read, so no availability or star count is kept here. LoadLevel applies the same
 * Level_IsAvailable test as the tiles, then either writes message or loads the level and shows the
 * "Level" panel. Enabling the panel clears message before everything is refreshed.
 */
#include "menus/panels/Levels.h"

#include "core/GameManager.h"
#include "core/Level.h"
#include "engine/base/Format.h"
#include "engine/render/Texture.h"
#include "menus/UIHandler.h"

namespace UI::Panels {

void Levels::Reflect(engine::FieldVisitor& v) {
  Panel::Reflect(v);
  engine::Field(v, "Stars0_Image", Stars0_Image);
  engine::Field(v, "Stars1_Image", Stars1_Image);
  engine::Field(v, "Stars2_Image", Stars2_Image);
  engine::Field(v, "Stars3_Image", Stars3_Image);
}

bool Levels::Level_IsAvailable(int index) const {
  GameManager* gm = GameManager::Instance(GetWorld());
  if (!gm) return false;
  if (index < 0 || index >= static_cast<int>(gm->Levels.size())) return false;
  // The tutorial, index 0, is open whenever it is in the list; the others need the tutorial passed
  // and enough stars in total. With MinStars 5, a total of 4 keeps the level locked and 5 opens
  // it.
  if (index == 0) return true;
  if (!gm->TutorialPassed()) return false;
  ::Level::Level* level = gm->Levels[index].Get();
  return level && gm->GetStarsTotal() >= level->MinStars;
}

Image Levels::Level_StarsImage(int index) const {
  GameManager* gm = GameManager::Instance(GetWorld());
  // A tile without a manager, a list entry or a level object falls back to the zero-star image, so
  // a list shorter than the thirteen tiles still draws.
  if (!gm || index < 0 || index >= static_cast<int>(gm->Levels.size()) || !gm->Levels[index]) return Stars0_Image.Ptr;
  int s = gm->Levels[index]->Stars();
  if (s > 2) return Stars3_Image.Ptr;
  if (s == 2) return Stars2_Image.Ptr;
  if (s == 1) return Stars1_Image.Ptr;
  return Stars0_Image.Ptr;
}

std::string Levels::Level_Needs(int index) const {
  GameManager* gm = GameManager::Instance(GetWorld());
  // The range test comes before Levels[index] is used below. Index 0 is left out as well, because
  // the tutorial has no condition to name.
  if (!gm || index <= 0 || index >= static_cast<int>(gm->Levels.size()) || Level_IsAvailable(index)) return {};
  if (!gm->TutorialPassed()) return "pass the tutorial";
  ::Level::Level* level = gm->Levels[index].Get();
  const int stars = level ? level->MinStars : 0;
  return "needs " + std::to_string(stars) + (stars == 1 ? " star" : " stars");
}

void Levels::OnPanelEnabled() {
  message.clear();
  InvokeAllPropertiesChanged();
}

void Levels::LoadLevel(int index) {
  if (!Level_IsAvailable(index)) {
    // No level is loaded and the panel stays; it says what would open the level.
    GameManager* gm = GameManager::Instance(GetWorld());
    // Empty for an index outside the list, in which case the pick changes nothing, not even the
    // message.
    const std::string needs = Level_Needs(index);
    if (gm && !needs.empty()) {
      const std::string course = "Course " + std::to_string(index + 1);
      // For index 3 with MinStars 5 and a total of 2, the line reads "Course 4 needs 5 stars; you
      // have 2. Win stars on the open courses."
      SetBindablePropertyValue("Message", [&] {
        message = gm->TutorialPassed() ? course + " " + needs + "; you have " + std::to_string(gm->GetStarsTotal()) +
                                             ". Win stars on the open courses."
                                       : course + " opens once you have passed the tutorial.";
      });
    }
    return;
  }
  // No null check is needed on the manager: Level_IsAvailable returns true only when there is one.
  GameManager::Instance(GetWorld())->LoadLevel(index);
  if (UIHandler* menu = UIHandler::Instance(GetWorld()))
    menu->ShowPanel(menu->FindPanel("Level"), this, static_cast<Panel*>(nullptr));
}

std::string Levels::MyStars() const {
  GameManager* gm = GameManager::Instance(GetWorld());
  return gm ? engine::PadNumber(gm->GetStarsTotal(), 2) : "00";
}

void Levels::PublishProperties(std::vector<PanelProperty>& out) {
  for (int n = 1; n <= 13; ++n) {
    std::string prefix = "Level" + engine::PadNumber(n, 2);
    // Names count from 1 and indexes from 0, so "Level01" goes with index 0 and "Level13" with
    // index 12. The lambdas copy index, since the loop variable is gone when they run.
    int index = n - 1;
    out.push_back(ActionProperty(prefix + "_Clicked", [this, index]() -> Action {
      engine::Ref<Levels> self(this);
      return [self, index] {
        if (Levels* l = self.Get()) l->LoadLevel(index);
      };
    }));
    out.push_back(BoolProperty(prefix + "_IsAvailable", [this, index] { return Level_IsAvailable(index); }));
    out.push_back(ImageProperty(prefix + "_StarsImage", [this, index] { return Level_StarsImage(index); }));
    out.push_back(TextProperty(prefix + "_Needs", [this, index] { return std::optional<std::string>(Level_Needs(index)); }));
  }
  out.push_back(BoolProperty("TutorialPassed", [this] {
    GameManager* gm = GameManager::Instance(GetWorld());
    return gm && gm->TutorialPassed();
  }));
  out.push_back(TextProperty("Message", [this] { return std::optional<std::string>(message); }));
  out.push_back(TextProperty("MyStars", [this] { return std::optional<std::string>(MyStars()); }));
  out.push_back(ActionProperty("GoBack", [this]() -> Action {
    UIHandler* menu = UIHandler::Instance(GetWorld());
    return menu ? menu->GoBackAction() : Action();
  }));
}

}  // namespace UI::Panels
