/*
 * Lists the items of one kind at a time, using equipmentType as the state shared by the tabs and
 * the list. A tab action stores the new type first, then UpdateTabs and RefreshList read it.
 * Showing the panel runs the same two steps and then announces all properties. Rows are filled
 * from the game manager's items and can be wired to a shared pointer listener.
 */
#include "menus/panels/Equipment.h"

#include <algorithm>

#include "core/GameManager.h"
#include "engine/base/Format.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/PointerEventTrigger.h"
#include "menus/UIHandler.h"

using namespace engine;

namespace UI::Panels {

// equipmentType is not visited here, so the selected tab is held by the running panel alone.
void Equipment::Reflect(FieldVisitor& v) {
  Panel::Reflect(v);
  Field(v, "Content", Content);
  Field(v, "EquipmentEntryTemplate", EquipmentEntryTemplate);
  Field(v, "TabBackgroundSprite", TabBackgroundSprite);
  Field(v, "TabInactiveBackgroundSprite", TabInactiveBackgroundSprite);
  Field(v, "TabRacketsImage", TabRacketsImage);
  Field(v, "TabBallsImage", TabBallsImage);
  Field(v, "TextRackets", TextRackets);
  Field(v, "TextBalls", TextBalls);
  Field(v, "ActiveTextColor", ActiveTextColor);
  Field(v, "InactiveTextColor", InactiveTextColor);
  Field(v, "controllerSystem", controllerSystem);
}

std::string Equipment::MyStars() const {
  GameManager* gm = GameManager::Instance(GetWorld());
  return gm ? PadNumber(gm->GetStarsTotal(), 2) : "00";
}

std::string Equipment::MyCoins() const {
  GameManager* gm = GameManager::Instance(GetWorld());
  return gm ? PadNumber(gm->Coins(), 2) : "000000";
}

void Equipment::PublishProperties(std::vector<PanelProperty>& out) {
  out.push_back(TextProperty("MyStars", [this] { return std::optional<std::string>(MyStars()); }));
  out.push_back(TextProperty("MyCoins", [this] { return std::optional<std::string>(MyCoins()); }));
  out.push_back(ActionProperty("GoBack", [this]() -> Action {
    UIHandler* menu = UIHandler::Instance(GetWorld());
    return menu ? menu->GoBackAction() : Action();
  }));
  // The tab actions hold a Ref and resolve it when called, so one kept longer than the panel does
  // nothing.
  Ref<Equipment> self(this);
  out.push_back(ActionProperty("ShowRackets", [self]() -> Action {
    return [self] {
      if (Equipment* panel = self.Get()) panel->ShowRackets();
    };
  }));
  out.push_back(ActionProperty("ShowBalls", [self]() -> Action {
    return [self] {
      if (Equipment* panel = self.Get()) panel->ShowBalls();
    };
  }));
}

void Equipment::OnPanelEnabled() {
  UpdateTabs();
  RefreshList();
  // Nothing else in this class announces the stars and coins, so each showing has them read again.
  InvokeAllPropertiesChanged();
}

void Equipment::ShowRackets() {
  equipmentType = ::Equipment::eEquipmentType::Racket;
  UpdateTabs();
  RefreshList();
}

void Equipment::ShowBalls() {
  equipmentType = ::Equipment::eEquipmentType::Ball;
  UpdateTabs();
  RefreshList();
}

void Equipment::UpdateUI() {
  UpdateTabs();
  RefreshList();
}

void Equipment::UpdateTabs() {
  // A type other than Racket lights the balls tab: the two tabs get opposite sprites and colours
  // from this one flag.
  const bool rackets = equipmentType == ::Equipment::eEquipmentType::Racket;
  if (UIImage* tab = TabRacketsImage.Get()) tab->SetSprite(rackets ? TabBackgroundSprite.Ptr : TabInactiveBackgroundSprite.Ptr);
  if (UIImage* tab = TabBallsImage.Get()) tab->SetSprite(rackets ? TabInactiveBackgroundSprite.Ptr : TabBackgroundSprite.Ptr);
  if (UIText* text = TextRackets.Get()) text->TintColor = rackets ? ActiveTextColor : InactiveTextColor;
  if (UIText* text = TextBalls.Get()) text->TintColor = rackets ? InactiveTextColor : ActiveTextColor;
}

void Equipment::RefreshList() {
  SceneObject* content = Content.Get();
  if (!content) return;
  // Counting down keeps the remaining indices valid if a child leaves the list at once. Three
  // children are visited as 2, 1, 0; an empty container skips the loop.
  for (size_t i = content->ChildCount(); i-- > 0;) GetWorld().Destroy(*content->Child(i));
  GameManager* gm = GameManager::Instance(GetWorld());
  const EquipmentEntry* rowTemplate = EquipmentEntryTemplate.Get();
  // Tested after the clearing, so a missing manager or template leaves an empty list instead of
  // old rows.
  if (!gm || !rowTemplate) return;

  std::vector<::Equipment*> items;
  for (const Ref<::Equipment>& ref : gm->Equipment)
    if (::Equipment* item = ref.Get(); item && item->Type == equipmentType) items.push_back(item);
  // Items with equal numbers keep the manager's order: 2, 1, 2 becomes 1, first 2, second 2.
  std::stable_sort(items.begin(), items.end(), [](const ::Equipment* a, const ::Equipment* b) { return a->Number < b->Number; });

  // The field takes any component, so the cast yields null for one that is no listener, and rows
  // are then built without feedback.
  auto* feedback = dynamic_cast<EventTriggerListener*>(controllerSystem.Get());
  for (::Equipment* item : items) {
    EquipmentEntry* row = GetWorld().Instantiate(*rowTemplate, content);
    if (!row) continue;
    if (feedback) {
      std::vector<PointerEventTrigger*> triggers;
      row->Object().GetComponentsInChildren<PointerEventTrigger>(triggers, true);
      for (PointerEventTrigger* t : triggers) feedback->AddEventTriggerListener(*t);
    }
    // The item is assigned before UpdateUI so that the row can show it.
    row->Equipment = item;
    row->UpdateUI();
  }
}

}  // namespace UI::Panels
