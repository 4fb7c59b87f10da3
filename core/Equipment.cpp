#include "core/Equipment.h"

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
  if (!store->HasKey(key) && PreEquipped) return true;
  return store->GetString(key, "") == ID;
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
