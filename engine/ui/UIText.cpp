/*
 * Lays out a string inside a rectangle and hands it to the renderer as text runs. Draw asks
 * LaidOutText for the lines, derives the first baseline from the font's measures and the vertical
 * alignment, then draws either one run for the whole text or one per line. The wrapped text is
 * cached in mutable members because drawing is const.
 */
#include "engine/ui/UIText.h"

#include "engine/render/RenderSystem.h"

namespace engine {

// The view returned points into Text or the cache, so it holds only until either changes.
std::string_view UIText::LaidOutText(const Font& font, float width) const {
  if (!WordWrap || width <= 0.0f) return Text;
  if (wrappedSource == Text && wrappedWidth == width && wrappedSize == FontSize) return wrapped;
  wrappedSource = Text;
  wrappedWidth = width;
  wrappedSize = FontSize;
  wrapped.clear();
  // Greedy: words join a line while it fits; a word longer than the width stands alone.
  size_t lineStart = 0;
  size_t i = 0;
  const std::string& s = Text;
  // Runs one step past the last character so that the final line, which has no '\n', is handled
  // too.
  while (i <= s.size()) {
    if (i == s.size() || s[i] == '\n') {
      std::string_view line(s.data() + lineStart, i - lineStart);
      std::string current;
      size_t w = 0;
      while (w < line.size()) {
        size_t end = line.find(' ', w);
        if (end == std::string_view::npos) end = line.size();
        std::string_view word = line.substr(w, end - w);
        std::string candidate = current.empty() ? std::string(word) : current + " " + std::string(word);
        // With room for about eight characters, "red green blue" breaks before "green" and before
        // "blue". An empty line is never broken, so an overlong word cannot cause a blank line or
        // an endless loop.
        if (!current.empty() && font.LineWidth(candidate, FontSize) > width) {
          wrapped += current;
          wrapped += '\n';
          current.assign(word);
        } else {
          current = std::move(candidate);
        }
        w = end + 1;
      }
      wrapped += current;
      if (i < s.size()) wrapped += '\n';
      lineStart = i + 1;
    }
    ++i;
  }
  return wrapped;
}

void UIText::Draw(const UiDrawContext& context, const UiRect& rect) const {
  if (Text.empty()) return;
  const Color tint = DrawColor();
  if (tint.a <= 0.0f) return;
  const Font* font = TypeFace ? TypeFace.Get() : context.Renderer->DefaultFont();
  if (!font) return;
  const std::string_view text = LaidOutText(*font, rect.Size().x);
  const int lines = Font::LineCount(text);
  const float lineHeight = font->LineHeight(FontSize) * LineSpacing;
  const float ascent = font->Ascent(FontSize), descent = font->Descent(FontSize);
  // Height from the top of the first line to the bottom of the last: two lines have one step
  // between baselines.
  const float block = static_cast<float>(lines - 1) * lineHeight + ascent + descent;
  float baseline = 0.0f;
  switch (VerticalAlignment) {
    case eVerticalAlignment::Top: baseline = rect.Max.y - ascent; break;
    // Canvas y grows upwards. One line with ascent 24 and descent 8 makes a block of 32; around
    // centre 100 the baseline is 100 + 16 - 24 = 92, so the text spans 84 to 116.
    case eVerticalAlignment::Middle: baseline = rect.Center().y + block * 0.5f - ascent; break;
    case eVerticalAlignment::Bottom: baseline = rect.Min.y + descent + static_cast<float>(lines - 1) * lineHeight; break;
  }
  float x = rect.Min.x;
  if (Alignment == TextAlignment::Center) x = rect.Center().x;
  else if (Alignment == TextAlignment::Right) x = rect.Max.x;

  TextRunDesc run;
  run.Transform = context.CanvasToWorld;
  run.Size = FontSize;
  run.Tint = tint;
  run.Alignment = Alignment;
  run.TypeFace = font;
  run.DepthTest = context.DepthTest;
  if (context.Clip) {
    run.Clip = true;
    run.ClipMin = context.ClipRect.Min;
    run.ClipMax = context.ClipRect.Max;
  }
  // At the font's own spacing the renderer breaks the lines itself, so a single run is enough.
  if (LineSpacing == 1.0f) {
    run.Text = text;
    run.Position = Vec2(x, baseline);
    context.Renderer->DrawText(run);
    return;
  }
  // Other spacings: one run per line.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    run.Text = text.substr(start, end - start);
    run.Position = Vec2(x, baseline);
    context.Renderer->DrawText(run);
    baseline -= lineHeight;
    start = end + 1;
  }
}

void UIText::Reflect(FieldVisitor& v) {
  Graphic::Reflect(v);
  Field(v, "Text", Text);
  Field(v, "FontSize", FontSize);
  Field(v, "Alignment", Alignment);
  Field(v, "VerticalAlignment", VerticalAlignment);
  Field(v, "WordWrap", WordWrap);
  Field(v, "LineSpacing", LineSpacing);
  Field(v, "TypeFace", TypeFace);
}

}  // namespace engine
