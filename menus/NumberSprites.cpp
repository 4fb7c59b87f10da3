#include "menus/NumberSprites.h"

#include <algorithm>
#include <string>

namespace UI {

std::vector<int> SplitNumber(int number, int length) {
  if (length <= 0) return {};
  const std::string text = std::to_string(number);
  const int k = static_cast<int>(text.size());
  std::vector<int> digits(static_cast<size_t>(length), 0);
  // Positions length-1 down to 0 take characters min(length, k)-1 down to 0.
  int c = std::min(length, k) - 1;
  for (int i = length - 1; i >= 0 && c >= 0; --i, --c) digits[static_cast<size_t>(i)] = text[static_cast<size_t>(c)] - '0';
  return digits;
}

void SetNumberSprites(const std::vector<engine::Ref<engine::UIImage>>& images,
                      const std::vector<engine::AssetRef<engine::Texture>>& sprites, const std::vector<int>& numbers,
                      int numberOffset) {
  for (size_t i = 0; i < images.size(); ++i) {
    engine::UIImage* image = images[i].Get();
    if (!image) continue;
    std::shared_ptr<engine::Texture> picture;
    if (i < numbers.size()) {
      // A minus sign reads as a negative "digit": no picture for it.
      const int index = numberOffset + numbers[i];
      if (index >= 0 && static_cast<size_t>(index) < sprites.size()) picture = sprites[static_cast<size_t>(index)].Ptr;
    }
    image->SetSprite(std::move(picture));
  }
}

}  // namespace UI
