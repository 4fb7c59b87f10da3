// A text label on a canvas: the bundled font (or another), an em size in canvas units, a colour,
// horizontal and vertical alignment inside its rectangle and optional word wrapping at the
// rectangle's width. Lines break at '\n'.
#pragma once

#include <string>
#include <string_view>

#include "engine/render/Font.h"
#include "engine/render/RenderTypes.h"
#include "engine/ui/Graphic.h"

namespace engine {

class UIText : public Graphic {
  CROQUET_COMPONENT(UIText, "UIText")
 public:
  enum class eVerticalAlignment : int32_t { Top = 0, Middle = 1, Bottom = 2 };

  UIText() { RaycastTarget = false; }

  std::string Text;
  /// Em height in canvas units.
  float FontSize = 32.0f;
  TextAlignment Alignment = TextAlignment::Left;
  eVerticalAlignment VerticalAlignment = eVerticalAlignment::Middle;
  /// Break lines between words to fit the rectangle's width.
  bool WordWrap = false;
  /// Distance between baselines as a factor of the font's line height.
  float LineSpacing = 1.0f;
  /// The renderer's bundled font when none.
  AssetRef<Font> TypeFace;

  const std::string& GetText() const { return Text; }
  /// Reuses the string's storage: no allocation once it is long enough.
  void SetText(std::string_view value) { Text.assign(value.data(), value.size()); }

  void Draw(const UiDrawContext& context, const UiRect& rect) const override;
  void Reflect(FieldVisitor& v) override;

  /// The text as drawn at a width: `Text` itself, or with line breaks put in for word wrapping.
  /// Wrapping is redone only when the text, the size or the width changed.
  std::string_view LaidOutText(const Font& font, float width) const;

 private:
  mutable std::string wrapped;
  mutable std::string wrappedSource;
  mutable float wrappedWidth = -1.0f;
  mutable float wrappedSize = -1.0f;
};

}  // namespace engine

CROQUET_ENUM(engine::UIText::eVerticalAlignment, "Top", "Middle", "Bottom");
