#include "core/Equipment.h"

#include "core/GameManager.h"
#include "engine/render/Texture.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"

const char* Equipment::KindName(eEquipmentType type) { return type == eEquipmentType::Ball ? "Ball" : "Racket"; }

bool Equipment::IsUnlocked() const {
  const engine::KeyValueStore* store = Object().GetWorld().Get<engine::KeyValueStore>();
  if (!store) return PreUnlocked;  // no saved state: the authored value
  std::string key = "equipment_" + ID;
  if (store->HasKey(key) || !PreUnlocked) return store->GetInt(key, 0) > 0;
  return true;
}

bool Equipment::IsEquipped() const {
  const engine::KeyValueStore* store = Object().GetWorld().Get<engine::KeyValueStore>();
  if (!store) return PreEquipped;
  std::string key = std::string("equipped_") + KindName(Type);
  if (!store->HasKey(key)) return PreEquipped;
  const std::string stored = store->GetString(key, "");
  // A stored choice that names no item of this kind (edited by hand, or an item since removed)
  // would leave every course without a ball or the hand without a racket: it counts as no choice.
  if (const GameManager* gm = GameManager::Instance(GetWorld())) {
    bool known = false;
    for (const auto& item : gm->Equipment) known = known || (item && item->Type == Type && item->ID == stored);
    if (!known) {
      store->WarnAboutValue(key, "names \"" + stored + "\", which is no " + (Type == eEquipmentType::Ball ? "ball" : "racket") +
                                     " of the game; the one equipped at first is used");
      return PreEquipped;
    }
  }
  return stored == ID;
}

void Equipment::Reflect(engine::FieldVisitor& v) {
  using engine::Field;
  Field(v, "ID", ID);
  Field(v, "Number", Number);
  Field(v, "RequiredStars", RequiredStars);
  Field(v, "RequiredCoins", RequiredCoins);
  Field(v, "PreUnlocked", PreUnlocked);
  Field(v, "PreEquipped", PreEquipped);
  Field(v, "Template", Template);
  Field(v, "PreviewSprite", PreviewSprite);
  Field(v, "Type", Type);
  Field(v, "DisplayName", DisplayName);
  Field(v, "Description", Description);
}
