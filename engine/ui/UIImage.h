// A picture (sprite) on a canvas, tinted by its colour; without a picture a plain rectangle of
// its colour. A border makes it nine-sliced: the corners keep their size, the edges and the
// middle stretch, so one small rounded picture serves buttons of every size.
#pragma once

#include <memory>

#include "engine/render/Texture.h"
#include "engine/ui/Graphic.h"

namespace engine {

class UIImage : public Graphic {
  CROQUET_COMPONENT(UIImage, "UIImage")
 public:
  AssetRef<Texture> Sprite;
  /// Fit the picture inside the rectangle at its own width-to-height ratio, centred.
  bool PreserveAspect = false;
  /// Nine-slice borders in sprite pixels: left, bottom, right, top. All 0: stretched whole.
  Vec4 Border{0.0f};
  /// Canvas units per sprite pixel of the borders.
  float BorderScale = 1.0f;

  const std::shared_ptr<Texture>& GetSprite() const { return Sprite.Ptr; }
  /// Null shows no picture (a plain rectangle of the colour).
  void SetSprite(std::shared_ptr<Texture> picture);

  void Draw(const UiDrawContext& context, const UiRect& rect) const override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace engine
