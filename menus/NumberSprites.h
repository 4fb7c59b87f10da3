// Numbers shown as rows of digit pictures (ranks, catalogue numbers, prices).
#pragma once

#include <memory>
#include <vector>

#include "engine/render/Texture.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/UIImage.h"

namespace UI {

/// `length` digits of `number`, right-aligned with leading zeros; a number with more digits
/// keeps its first `length` (7 with 4 gives 0 0 0 7, 12345 with 4 gives 1 2 3 4). Empty for a
/// length of 0 or less.
std::vector<int> SplitNumber(int number, int length);

/// Slot i shows sprites[numberOffset + numbers[i]] when both indices exist, else no picture.
void SetNumberSprites(const std::vector<engine::Ref<engine::UIImage>>& images,
                      const std::vector<engine::AssetRef<engine::Texture>>& sprites, const std::vector<int>& numbers,
                      int numberOffset);

}  // namespace UI
