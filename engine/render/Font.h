// A font baked into a texture atlas of distance fields (printable ASCII and Latin-1; outlines
// rasterised by stb_truetype), and the layout of text runs: sizes are em heights in the caller's
// units (metres for 3D labels, canvas units for menus). Asset type "Font", loaded from a
// TrueType file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/Result.h"

namespace engine {

class Assets;
class Texture;

class Font {
 public:
  static constexpr std::string_view AssetTypeName = "Font";

  /// Bakes a TrueType font. `where` names the file in messages.
  static Result<std::shared_ptr<Font>> FromTrueType(std::string bytes, std::string_view where);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  /// Width of the widest line of a UTF-8 text at an em size.
  float MeasureWidth(std::string_view text, float size) const;
  /// Distance between baselines, and the extents above and below a baseline, at an em size.
  float LineHeight(float size) const;
  float Ascent(float size) const;
  float Descent(float size) const;  // positive, below the baseline
  /// Number of lines ('\n' separates them).
  static int LineCount(std::string_view text);

  /// One glyph quad in text space: x to the right, y up, the pen starting at (0, 0) on the
  /// first baseline; uv in the atlas (V up).
  struct GlyphQuad {
    Vec2 Min, Max;
    Vec2 UVMin, UVMax;
  };
  /// Calls `emit(const GlyphQuad&)` for each visible glyph of one line (stops at '\n'), starting
  /// at `penX`. Returns the number of bytes consumed, the '\n' included.
  template <class F>
  size_t LayoutLine(std::string_view text, float size, float penX, float baselineY, F&& emit) const;
  /// Width of one line (up to '\n').
  float LineWidth(std::string_view text, float size) const;

  /// White pixels with the distance to the glyph's edge in alpha (0.5 on the edge, more inside;
  /// drawn as a distance field, see QuadBatch::DistanceField).
  const std::shared_ptr<Texture>& Atlas() const { return atlas; }

 private:
  Font() = default;
  struct Glyph;
  /// Decodes one UTF-8 code point at `i` (advancing it); invalid bytes read as U+FFFD.
  static uint32_t NextCodePoint(std::string_view s, size_t& i);
  const Glyph* Find(uint32_t codePoint) const;
  float Kerning(uint32_t a, uint32_t b, float size) const;
  bool Quad(const Glyph& g, float size, float& penX, float baselineY, GlyphQuad& out) const;

  struct Impl;
  std::unique_ptr<Impl> impl;
  std::shared_ptr<Texture> atlas;
};

struct Font::Glyph {
  uint32_t codePoint;
  float x0, y0, x1, y1;            // atlas pixels, y down
  float xoff, yoff, xoff2, yoff2;  // baked pixels relative to the pen, y down
  float advance;                   // baked pixels
};

template <class F>
size_t Font::LayoutLine(std::string_view text, float size, float penX, float baselineY, F&& emit) const {
  size_t i = 0;
  uint32_t previous = 0;
  while (i < text.size()) {
    const size_t at = i;
    const uint32_t cp = NextCodePoint(text, i);
    if (cp == '\n') return i;
    (void)at;
    const Glyph* g = Find(cp);
    if (!g) continue;
    if (previous) penX += Kerning(previous, g->codePoint, size);
    GlyphQuad q;
    if (Quad(*g, size, penX, baselineY, q)) emit(q);
    previous = g->codePoint;
  }
  return i;
}

Result<std::shared_ptr<Font>> LoadFont(Assets& assets, const std::string& assetPath);

}  // namespace engine
