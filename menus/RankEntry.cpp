/*
 * Copies a row's stored rank, name, score and highlight into its widgets. This happens once on
 * creation, so code that changes the fields later must call UpdateUI to show them.
 */
#include "menus/RankEntry.h"

#include "menus/NumberSprites.h"

namespace UI {

// The qualifier is needed: the bare name would find this member and recurse.
std::vector<int> RankEntry::SplitNumber(int number, int length) { return UI::SplitNumber(number, length); }

void RankEntry::UpdateUI() {
  // Rank 42 becomes 0 0 4 2, and offset 0 maps each digit to the sprite of the same index.
  SetNumberSprites(NumbersRank, NumberSprites, UI::SplitNumber(Rank, 4), 0);
  if (engine::UIText* name = LabelPlayername.Get()) name->SetText(Playername);
  if (engine::UIText* score = LabelScore.Get()) score->SetText(std::to_string(Score));
  if (engine::UIImage* background = Background.Get())
    background->SetSprite(Highlighted ? HighlightedBackgroundSprite.Ptr : BackgroundSprite.Ptr);
}

void RankEntry::Reflect(engine::FieldVisitor& v) {
  using engine::Field;
  Field(v, "BackgroundSprite", BackgroundSprite);
  Field(v, "HighlightedBackgroundSprite", HighlightedBackgroundSprite);
  Field(v, "Background", Background);
  Field(v, "NumberSprites", NumberSprites);
  Field(v, "NumbersRank", NumbersRank);
  Field(v, "LabelPlayername", LabelPlayername);
  Field(v, "LabelScore", LabelScore);
  Field(v, "PlayerID", PlayerID);
  Field(v, "Playername", Playername);
  Field(v, "Rank", Rank);
  Field(v, "Highlighted", Highlighted);
}

}  // namespace UI
