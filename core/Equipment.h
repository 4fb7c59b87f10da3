// An item of the equipment catalogue: a racket or a ball the game offers. Whether it is bought
// and which item of each kind is equipped live in the saved-state store; the item carries only
// authored data.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {
class Texture;
}

class Equipment : public engine::Component {
  CROQUET_COMPONENT(Equipment, "Equipment")
 public:
  /// The names are part of stored keys ("equipped_Racket", "equipped_Ball").
  enum class eEquipmentType : int32_t { Racket = 0, Ball = 1 };

  std::string ID;
  int32_t Number = 0;
  int32_t RequiredStars = 0;
  int32_t RequiredCoins = 0;
  bool PreUnlocked = false;
  bool PreEquipped = false;
  /// The template copied into the game when the item is used: a Racket or a Ball.
  engine::Ref<engine::Component> Template;
  /// Shown in the shop and on the level details; may be absent.
  engine::AssetRef<engine::Texture> PreviewSprite;
  eEquipmentType Type = eEquipmentType::Racket;
  /// What the shop calls it ("Long racket") and one line on how it plays (its length, weight or
  /// bounce); the shop shows the ID when the name is empty.
  std::string DisplayName;
  std::string Description;

  /// Bought (stored "equipment_" + ID greater than 0), or pre-unlocked while nothing is stored.
  bool IsUnlocked() const;
  /// The stored choice for its kind names it, or it is pre-equipped while no choice is stored.
  bool IsEquipped() const;

  static const char* KindName(eEquipmentType type);

  void Reflect(engine::FieldVisitor& v) override;
};

CROQUET_ENUM(Equipment::eEquipmentType, "Racket", "Ball");
