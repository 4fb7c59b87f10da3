// The level choice: the thirteen levels with their best star ratings; picking an available one
// loads it and opens the level details.
#pragma once

#include "engine/scene/Reflect.h"
#include "menus/Panel.h"

namespace UI::Panels {

class Levels : public Panel {
  CROQUET_COMPONENT(Levels, "Levels")
 public:
  engine::AssetRef<engine::Texture> Stars0_Image;
  engine::AssetRef<engine::Texture> Stars1_Image;
  engine::AssetRef<engine::Texture> Stars2_Image;
  engine::AssetRef<engine::Texture> Stars3_Image;

  bool Level_IsAvailable(int index) const;
  Image Level_StarsImage(int index) const;
  void LoadLevel(int index);
  /// The player's total stars, at least two digits ("00" without a game manager).
  std::string MyStars() const;

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void PublishProperties(std::vector<PanelProperty>& out) override;
};

}  // namespace UI::Panels
