// The level choice: the thirteen levels with their best star ratings; picking an available one
// loads it and opens the level details. A locked level's tile says what opens it ("needs 5
// stars"), and picking it says so on the panel instead of doing nothing silently; the tutorial's
// tile shows it passed.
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
  /// What opens a locked level, for its tile: "pass the tutorial" or "needs N stars"; empty for
  /// an available level.
  std::string Level_Needs(int index) const;
  /// The line the panel shows after a locked level was picked; empty otherwise.
  const std::string& Message() const { return message; }

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void PublishProperties(std::vector<PanelProperty>& out) override;
  void OnPanelEnabled() override;

 private:
  std::string message;
};

}  // namespace UI::Panels
