// The equipment shop: the player's stars and coins, a tab each for rackets and balls, and one row
// per item of the selected kind in catalogue order, rebuilt from the row template on every
// refresh. The selected tab survives hiding and showing (it starts at rackets).
//
// Its type name in files is "UI.Panels.Equipment": "Equipment" names the catalogue item.
#pragma once

#include <string>

#include "core/Equipment.h"
#include "engine/base/Math.h"
#include "engine/render/Texture.h"
#include "engine/ui/UIImage.h"
#include "engine/ui/UIText.h"
#include "menus/EquipmentEntry.h"
#include "menus/Panel.h"

namespace UI::Panels {

class Equipment : public Panel {
  CROQUET_COMPONENT(Equipment, "UI.Panels.Equipment")
 public:
  /// The container of the rows.
  engine::ObjectRef Content;
  engine::Ref<UI::EquipmentEntry> EquipmentEntryTemplate;
  engine::AssetRef<engine::Texture> TabBackgroundSprite;
  engine::AssetRef<engine::Texture> TabInactiveBackgroundSprite;
  engine::Ref<engine::UIImage> TabRacketsImage;
  engine::Ref<engine::UIImage> TabBallsImage;
  engine::Ref<engine::UIText> TextRackets;
  engine::Ref<engine::UIText> TextBalls;
  engine::Color ActiveTextColor{0.0f, 0.0f, 0.0f, 1.0f};
  engine::Color InactiveTextColor{0.5f, 0.5f, 0.5f, 1.0f};

  ::Equipment::eEquipmentType SelectedType() const { return equipmentType; }
  void ShowRackets();
  void ShowBalls();
  /// Tabs, then the list.
  void UpdateUI();
  void UpdateTabs();
  void RefreshList();
  std::string MyStars() const;
  std::string MyCoins() const;

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void PublishProperties(std::vector<PanelProperty>& out) override;
  void OnPanelEnabled() override;

 private:
  /// Receives every row's pointer event triggers for hover and click feedback; may be absent.
  engine::Ref<engine::Component> controllerSystem;
  ::Equipment::eEquipmentType equipmentType = ::Equipment::eEquipmentType::Racket;
};

}  // namespace UI::Panels
