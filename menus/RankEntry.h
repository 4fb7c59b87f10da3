// One row of a level's leaderboard excerpt: the rank as digit pictures, the player's name and
// score, and a background that can be highlighted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/Texture.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/UIImage.h"
#include "engine/ui/UIText.h"

namespace UI {

class RankEntry : public engine::Component {
  CROQUET_COMPONENT(RankEntry, "RankEntry")
 public:
  engine::AssetRef<engine::Texture> BackgroundSprite;
  engine::AssetRef<engine::Texture> HighlightedBackgroundSprite;
  engine::Ref<engine::UIImage> Background;
  /// Element d shows the digit d.
  std::vector<engine::AssetRef<engine::Texture>> NumberSprites;
  /// The rank's digit slots, left to right.
  std::vector<engine::Ref<engine::UIImage>> NumbersRank;
  engine::Ref<engine::UIText> LabelPlayername;
  engine::Ref<engine::UIText> LabelScore;
  std::string PlayerID;
  std::string Playername;
  /// Set from the platform's entry; not authored.
  int64_t Score = 0;
  int32_t Rank = 0;
  bool Highlighted = false;

  void UpdateUI();
  static std::vector<int> SplitNumber(int number, int length);

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override { UpdateUI(); }
};

}  // namespace UI
