/*
 * Shows one piece of equipment and turns the row's button presses into a purchase or an equip
 * request. UpdateUI derives the whole look afresh from the item and the game manager, so the row
 * keeps no copy that could go stale; creation, equip responses and purchases all lead to it.
 * Unlock changes the coins and the stored record itself, then refreshes the shown panel, this row
 * and its siblings. Equip only sends a message, and the look waits for the response.
 */
#include "menus/EquipmentEntry.h"

#include "core/GameManager.h"
#include "core/Messaging/Messages.h"
#include "engine/base/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "menus/NumberSprites.h"
#include "menus/UIHandler.h"

using namespace engine;
using Messaging::Messages::ChangeEquipmentMessage;

namespace UI {

EquipmentEntry::EquipmentEntry() = default;
EquipmentEntry::~EquipmentEntry() = default;

// The UI:: qualifier is needed: a plain SplitNumber would find this member and call itself without
// end.
std::vector<int> EquipmentEntry::SplitNumber(int number, int length) { return UI::SplitNumber(number, length); }

void EquipmentEntry::OnCreate() {
  messenger.Subscribe<ChangeEquipmentMessage>(this, &EquipmentEntry::OnChangeEquipmentMessage);
  // The click handlers hold a Ref instead of `this`, so a click arriving after the row is gone
  // finds no row and does nothing.
  Ref<EquipmentEntry> self(this);
  if (Button* unlock = UnlockButton.Get())
    unlock->AddClickHandler([self] {
      if (EquipmentEntry* row = self.Get()) row->Unlock();
    });
  if (Button* equip = EquipButton.Get())
    equip->AddClickHandler([self] {
      if (EquipmentEntry* row = self.Get()) row->Equip();
    });
  // Returns at once if no item is set yet; whoever sets Equipment later must call UpdateUI for the
  // row to fill.
  UpdateUI();
}

void EquipmentEntry::OnDestroy() { messenger.Dispose(); }

void EquipmentEntry::OnChangeEquipmentMessage(ChangeEquipmentMessage& message) {
  // Equip sends its request as this same message type, so requests are filtered out here. The
  // response's item is not compared with this row's: the row that loses the equipped mark must
  // refresh too.
  if (message.IsResponse) UpdateUI();
}

void EquipmentEntry::UpdateUI() {
  ::Equipment* item = Equipment.Get();
  if (!item) return;
  const bool unlocked = item->IsUnlocked();
  if (SceneObject* active = ActivePlane.Get()) active->SetActive(unlocked);
  if (SceneObject* inactive = InactivePlane.Get()) inactive->SetActive(!unlocked);

  const std::vector<int> number = UI::SplitNumber(item->Number, 2);
  // The last argument selects the digit style within NumberSprites: a 7 is sprite 7 when unlocked
  // and sprite 17 when locked.
  if (unlocked) SetNumberSprites(ActiveNumbers, NumberSprites, number, 0);
  else SetNumberSprites(InactiveNumbers, NumberSprites, number, 10);
  // The requirements use the locked style in either state, since they sit on the plane shown while
  // locked. Two digits reach 99 stars, four reach 9999 coins.
  SetNumberSprites(NumbersStars, NumberSprites, UI::SplitNumber(item->RequiredStars, 2), 10);
  SetNumberSprites(NumbersCoins, NumberSprites, UI::SplitNumber(item->RequiredCoins, 4), 10);

  const bool ball = item->Type == ::Equipment::eEquipmentType::Ball;
  for (const Ref<UIImage>& ref : Previews) {
    UIImage* preview = ref.Get();
    if (!preview) continue;
    preview->SetSprite(item->PreviewSprite.Ptr);
    // Hides the preview's object when the item has no sprite, so no empty image is drawn.
    preview->Object().SetActive(item->PreviewSprite.Ptr != nullptr);
    preview->Object().SetLocalPosition(ball ? Vec3(0.0f) : Vec3(0.2f, -0.2f, 0.0f));
    preview->Object().SetLocalScale(ball ? Vec3(0.6f) : Vec3(1.0f));
  }
  const bool equipped = item->IsEquipped();
  if (UIImage* check = Checked.Get()) check->SetSprite(equipped ? CheckSprite.Ptr : UncheckSprite.Ptr);

  if (UIText* name = NameText.Get()) name->SetText(item->DisplayName.empty() ? item->ID : item->DisplayName);
  if (UIText* line = DescriptionText.Get()) line->SetText(item->Description);
  // An unlocked item needs nothing, whatever the player holds now. Without this test, an item
  // bought for 150 coins would still ask for them once only 50 are left.
  const std::string needs = unlocked ? std::string() : Needs();
  if (UIText* text = NeedsText.Get()) text->SetText(needs);
  // Greyed while it cannot be bought: the press then does nothing, as the reason beside it says.
  if (Button* buy = UnlockButton.Get()) buy->SetInteractable(needs.empty());
  // The padlock stays only while something is still missing; a buyable item shows its price alone.
  if (SceneObject* lock = LockMark.Get(); lock && lock->ActiveSelf() == needs.empty()) lock->SetActive(!needs.empty());
  // The button should be active exactly when the item is not equipped, so equal values mean it is
  // in the wrong state; SetActive is called only then. The mark below follows `equipped` directly,
  // hence the opposite comparison.
  if (Button* equip = EquipButton.Get(); equip && equip->Object().ActiveSelf() == equipped) equip->Object().SetActive(!equipped);
  if (SceneObject* mark = EquippedMark.Get(); mark && mark->ActiveSelf() != equipped) mark->SetActive(equipped);
}

std::string EquipmentEntry::Needs() const {
  GameManager* gm = GameManager::Instance(GetWorld());
  const ::Equipment* item = Equipment.Get();
  // Also empty without a game manager or item, so an empty result alone does not prove a purchase
  // possible; Unlock tests both again.
  if (!gm || !item) return {};
  auto count = [](int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  // Every need that is not met, so the player knows all that is missing at once.
  std::string missing;
  // Names the full requirement, not the shortfall: 4 stars and 100 coins against 6 and 150 give
  // "needs 6 stars and 150 coins", and with 6 stars held just "needs 150 coins".
  if (gm->GetStarsTotal() < item->RequiredStars) missing = count(item->RequiredStars, "star", "stars");
  if (gm->Coins() < item->RequiredCoins)
    missing += (missing.empty() ? "" : " and ") + count(item->RequiredCoins, "coin", "coins");
  return missing.empty() ? missing : "needs " + missing;
}

void EquipmentEntry::Unlock() {
  GameManager* gm = GameManager::Instance(GetWorld());
  ::Equipment* item = Equipment.Get();
  // These comparisons mirror those in Needs and must change together with them, or an enabled
  // button would buy nothing.
  if (gm && item && gm->GetStarsTotal() >= item->RequiredStars && gm->Coins() >= item->RequiredCoins) {
    // The price is widened to 64 bits before it is negated, so the negation cannot overflow for an
    // int price.
    gm->SetCoins(AddSaturated(gm->Coins(), -static_cast<int64_t>(item->RequiredCoins)));
    if (KeyValueStore* store = GetWorld().Get<KeyValueStore>()) {
      // The record's key is built from the item's ID; a changed ID would leave an earlier purchase
      // under the old key.
      store->SetInt("equipment_" + item->ID, 1);
      // A failed flush is only logged; the coins taken above are not given back.
      if (auto r = store->Flush(); !r) Log::Error(r.ErrorMessage());
    }
  }
  // Makes the shown panel announce its properties again, so widgets bound to them are refreshed
  // even when nothing was bought.
  if (UIHandler* menu = UIHandler::Instance(GetWorld()))
    if (Panel* shown = menu->GetActivePanel()) shown->InvokeAllPropertiesChanged();
  // Must follow the coin change, as Needs compares the price with the coins held now.
  UpdateUI();
  // The coins left may no longer buy what the other rows offer.
  if (SceneObject* list = Object().Parent())
    for (size_t i = 0; i < list->ChildCount(); ++i)
      if (EquipmentEntry* row = list->Child(i)->GetComponent<EquipmentEntry>(); row && row != this) row->UpdateUI();
}

void EquipmentEntry::Equip() {
  ::Equipment* item = Equipment.Get();
  if (!item) return;
  ChangeEquipmentMessage m;
  // Marks this as a request, which the rows' own handlers ignore; nothing in this row changes
  // until a response comes back.
  m.IsResponse = false;
  m.ID = item->ID;
  m.Type = item->Type;
  m.Template = item->Template.Get();
  messenger.SendMessage(m);
}

void EquipmentEntry::Reflect(FieldVisitor& v) {
  Field(v, "ActivePlane", ActivePlane);
  Field(v, "InactivePlane", InactivePlane);
  Field(v, "ActiveNumbers", ActiveNumbers);
  Field(v, "InactiveNumbers", InactiveNumbers);
  Field(v, "NumberSprites", NumberSprites);
  Field(v, "Previews", Previews);
  Field(v, "NumbersStars", NumbersStars);
  Field(v, "NumbersCoins", NumbersCoins);
  Field(v, "Checked", Checked);
  Field(v, "CheckSprite", CheckSprite);
  Field(v, "UncheckSprite", UncheckSprite);
  Field(v, "Equipment", Equipment);
  Field(v, "UnlockButton", UnlockButton);
  Field(v, "EquipButton", EquipButton);
  Field(v, "NameText", NameText);
  Field(v, "DescriptionText", DescriptionText);
  Field(v, "NeedsText", NeedsText);
  Field(v, "LockMark", LockMark);
  Field(v, "EquippedMark", EquippedMark);
}

}  // namespace UI
