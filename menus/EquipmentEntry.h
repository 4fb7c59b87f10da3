// One row of the equipment shop: the item's catalogue number, preview picture, name and line on
// how it plays, requirements and whether it is equipped; an unlock (buy) button on the locked look
// and an equip button on the unlocked look. The buy button is greyed, with the reason and a
// padlock beside it, while the stars or the coins fall short; an equipped item shows "Equipped"
// instead of its equip button. Rows follow equip responses, so the marker moves to the newly
// equipped item.
#pragma once

#include <string>
#include <vector>

#include "core/Equipment.h"
#include "core/Messaging/Messenger.h"
#include "engine/render/Texture.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/Button.h"
#include "engine/ui/UIImage.h"
#include "engine/ui/UIText.h"

namespace Messaging::Messages {
class ChangeEquipmentMessage;
}

namespace UI {

class EquipmentEntry : public engine::Component {
  CROQUET_COMPONENT(EquipmentEntry, "EquipmentEntry")
 public:
  EquipmentEntry();
  ~EquipmentEntry() override;

  /// Shown while the item is unlocked (carries the equip button).
  engine::ObjectRef ActivePlane;
  /// Shown while it is locked (carries the unlock button and the requirements).
  engine::ObjectRef InactivePlane;
  std::vector<engine::Ref<engine::UIImage>> ActiveNumbers;
  std::vector<engine::Ref<engine::UIImage>> InactiveNumbers;
  /// 0-9: the digits in the unlocked style, 10-19: in the locked style.
  std::vector<engine::AssetRef<engine::Texture>> NumberSprites;
  std::vector<engine::Ref<engine::UIImage>> Previews;
  std::vector<engine::Ref<engine::UIImage>> NumbersStars;
  std::vector<engine::Ref<engine::UIImage>> NumbersCoins;
  engine::Ref<engine::UIImage> Checked;
  engine::AssetRef<engine::Texture> CheckSprite;
  engine::AssetRef<engine::Texture> UncheckSprite;
  /// The item shown; set by the shop right after the row is made.
  engine::Ref<::Equipment> Equipment;
  /// The row's buttons: a click runs Unlock and Equip. Hooked up when the row is created.
  engine::Ref<engine::Button> UnlockButton;
  engine::Ref<engine::Button> EquipButton;
  /// The item's name and its line; may be absent.
  engine::Ref<engine::UIText> NameText;
  engine::Ref<engine::UIText> DescriptionText;
  /// Locked look: why it cannot be bought yet ("needs 6 stars", "needs 150 coins", "needs 6 stars
  /// and 150 coins"); empty when it can. May be absent.
  engine::Ref<engine::UIText> NeedsText;
  /// Locked look: the padlock beside the price, shown only while the item cannot be bought yet.
  /// May be absent.
  engine::ObjectRef LockMark;
  /// Shown in place of the equip button while the item is equipped; may be absent.
  engine::ObjectRef EquippedMark;

  /// What stands between the player and buying the item: every need not met, stars first
  /// ("needs N stars", "needs M coins", "needs N stars and M coins"); empty when it can be bought.
  std::string Needs() const;

  void UpdateUI();
  /// Buys the item when the stars and coins allow it; refreshes the shown panel and the row
  /// either way.
  void Unlock();
  /// Asks for the item to be equipped; the row follows the response.
  void Equip();
  static std::vector<int> SplitNumber(int number, int length);

  void OnChangeEquipmentMessage(Messaging::Messages::ChangeEquipmentMessage& message);
  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  Messaging::Messenger messenger{this};
};

}  // namespace UI
