/*
 * Bakes a TrueType font into one atlas of distance fields and answers the metric and layout
 * questions for text drawn from it. FromTrueType rasterises the characters of kRanges,
 * DistanceField turns their coverage into distances, and each glyph's box and advance go into a
 * table sorted by code point. Measuring and layout then share one path: NextCodePoint decodes,
 * Find searches the table, and Kerning and the scaled advance move the pen. The parsed font stays
 * in use after the bake because kerning is read from it.
 */
#include "engine/render/Font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>

#include "engine/render/Texture.h"
#include "engine/scene/Assets.h"

namespace engine {
namespace {

// The atlas holds every glyph's distance field at this em size in pixels; text of any size is
// drawn from it, its edges one screen pixel soft (the quad shader), so thin strokes keep their
// ink when small and text stays sharp when large or seen at a slant.
constexpr float kBakeEm = 40.0f;
// Pixels of distance around each glyph: the field runs from -kSpread (0) to +kSpread (255).
constexpr int kSpread = 5;
constexpr int kAtlasSize = 1024;
struct Range {
  int first, count;
};
// The ranges must not overlap, or a code point would be baked twice. Their order is free, as the
// glyph table is sorted afterwards.
constexpr Range kRanges[] = {{32, 95}, {160, 96}, {0x2026, 1}, {0x2013, 2}, {0x2018, 2}, {0x201C, 2}};

/// Squared distances of a row of samples to the nearest target sample: the lower envelope of
/// the parabolas (q - p)^2 + f[p] (one dimension of the exact Euclidean distance transform of
/// Felzenszwalb and Huttenlocher). `f` holds 0 on the targets and a large cost elsewhere.
void Transform1D(const double* f, double* d, int n, int* v, double* z) {
  // Where the parabolas of p and q cross, for p < q; to the right of it q's is the lower. With f 0
  // at both 0 and 4 this gives 16 / 8 = 2, halfway.
  auto meet = [&](int q, int p) { return ((f[q] + q * q) - (f[p] + p * p)) / (2.0 * (q - p)); };
  int k = 0;
  v[0] = 0;
  // v[k] is the lowest parabola between z[k] and z[k + 1]. The huge outer bounds stop both inner
  // loops, so k neither drops below 0 nor runs past the last parabola.
  z[0] = -1e30;
  z[1] = 1e30;
  for (int q = 1; q < n; ++q) {
    double s = meet(q, v[k]);
    while (s <= z[k]) s = meet(q, v[--k]);
    v[++k] = q;
    z[k] = s;
    z[k + 1] = 1e30;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    d[q] = static_cast<double>((q - v[k]) * (q - v[k])) + f[v[k]];
  }
}

/// Squared distance of every pixel to the nearest pixel where `target` holds: rows, then columns.
std::vector<double> DistanceTransform(const std::vector<uint8_t>& target, int w, int h) {
  // The scratch buffers serve both passes, hence the longer side; z needs one entry more because n
  // parabolas have n + 1 bounds.
  const int n = std::max(w, h);
  std::vector<double> out(static_cast<size_t>(w) * h), f(static_cast<size_t>(n)), d(static_cast<size_t>(n)),
      z(static_cast<size_t>(n) + 1);
  std::vector<int> v(static_cast<size_t>(n));
  // Finite on purpose: with infinities, meet would subtract one from another and yield NaN. A row
  // without targets stays near this value until the column pass brings in distances from other
  // rows.
  constexpr double kFar = 1e12;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) f[x] = target[static_cast<size_t>(y) * w + x] ? 0.0 : kFar;
    Transform1D(f.data(), d.data(), w, v.data(), z.data());
    for (int x = 0; x < w; ++x) out[static_cast<size_t>(y) * w + x] = d[x];
  }
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) f[y] = out[static_cast<size_t>(y) * w + x];
    Transform1D(f.data(), d.data(), h, v.data(), z.data());
    for (int y = 0; y < h; ++y) out[static_cast<size_t>(y) * w + x] = d[y];
  }
  return out;
}

/// A glyph's distance field from its coverage (w x h, padded by kSpread): the distance to the
/// other side for pixels wholly in or out, the coverage itself for pixels the outline crosses.
void DistanceField(const std::vector<uint8_t>& coverage, int w, int h, uint8_t* out, int outStride) {
  std::vector<uint8_t> inside(coverage.size()), outside(coverage.size());
  for (size_t i = 0; i < coverage.size(); ++i) {
    inside[i] = coverage[i] >= 128;
    outside[i] = !inside[i];
  }
  const std::vector<double> toInside = DistanceTransform(inside, w, h), toOutside = DistanceTransform(outside, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const float c = static_cast<float>(coverage[i]) / 255.0f;
      float dist;  // pixels, positive inside
      // Distances run between pixel centres, while the edge lies about half a pixel before the
      // nearest centre on the other side, hence the 0.5. An empty pixel 3 away from the shape gets
      // 0.5 - 3 = -2.5, then 0.5 - 2.5 / 10 = 0.25, stored as 64.
      if (c > 0.0f && c < 1.0f) dist = c - 0.5f;
      else if (inside[i]) dist = static_cast<float>(std::sqrt(toOutside[i])) - 0.5f;
      else dist = 0.5f - static_cast<float>(std::sqrt(toInside[i]));
      const float value = 0.5f + dist / (2.0f * static_cast<float>(kSpread));
      out[static_cast<size_t>(y) * outStride + x] = static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
  }
}

}  // namespace

struct Font::Impl {
  // `info` keeps a raw pointer into these bytes, so they must stay unchanged for as long as the
  // font lives.
  std::string bytes;
  stbtt_fontinfo info{};
  std::vector<Glyph> glyphs;                   // sorted by code point
  float ascent = 0, descent = 0, lineGap = 0;  // font units
  float unitsToEm = 0;                         // font units to ems
  // Points into `glyphs`, which must not grow or be reordered once this is set; null if the font
  // has no '?'.
  const Glyph* fallback = nullptr;
};

// Defined here because unique_ptr needs the complete Impl to delete it.
Font::~Font() = default;

Result<std::shared_ptr<Font>> Font::FromTrueType(std::string bytes, std::string_view where) {
  std::shared_ptr<Font> font(new Font());
  font->impl = std::make_unique<Impl>();
  Impl& im = *font->impl;
  // Moved to its final place before the data pointer is taken, since moving a short string would
  // leave the pointer behind.
  im.bytes = std::move(bytes);
  const auto* data = reinterpret_cast<const unsigned char*>(im.bytes.data());
  // stb_truetype is given no length, so data shorter than the 12-byte header is turned away before
  // it is read.
  const int offset = im.bytes.size() >= 12 ? stbtt_GetFontOffsetForIndex(data, 0) : -1;
  if (offset < 0 || !stbtt_InitFont(&im.info, data, offset)) return Error{std::string(where) + ": is not a TrueType font"};

  // Glyphs in rows (shelves) of the atlas, each with its distance field around it.
  const float scale = stbtt_ScaleForMappingEmToPixels(&im.info, kBakeEm);
  std::vector<uint8_t> field(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0);
  std::vector<uint8_t> coverage;
  // The pen is the top left corner of the next field and `shelf` the tallest field in the current
  // row. Starting at 1 and stepping by one extra pixel keeps neighbours from bleeding into each
  // other under filtering.
  int penX = 1, penY = 1, shelf = 0;
  for (const Range& r : kRanges) {
    for (int k = 0; k < r.count; ++k) {
      const uint32_t cp = static_cast<uint32_t>(r.first + k);
      const int index = stbtt_FindGlyphIndex(&im.info, static_cast<int>(cp));
      // Index 0 means the font lacks the character; leaving it out lets Find substitute '?'. The
      // space is kept regardless, so that it has an entry with an advance.
      if (index == 0 && cp != ' ') continue;
      int advance = 0, bearing = 0;
      stbtt_GetGlyphHMetrics(&im.info, index, &advance, &bearing);
      // The zero box stays for glyphs without ink, and Quad takes it as invisible.
      Glyph g{cp, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<float>(advance) * scale};
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      stbtt_GetGlyphBitmapBox(&im.info, index, scale, scale, &x0, &y0, &x1, &y1);
      if (x1 > x0 && y1 > y0 && !stbtt_IsGlyphEmpty(&im.info, index)) {
        const int gw = x1 - x0, gh = y1 - y0;
        const int w = gw + 2 * kSpread, h = gh + 2 * kSpread;
        // A field 30 wide at penX 1000 would need 1031 pixels, so it opens a new row below the
        // tallest field of this one.
        if (penX + w + 1 > kAtlasSize) {
          penX = 1;
          penY += shelf + 1;
          shelf = 0;
        }
        if (penY + h + 1 > kAtlasSize) return Error{std::string(where) + ": not every glyph fits the atlas"};
        coverage.assign(static_cast<size_t>(w) * h, 0);
        // Drawn kSpread pixels in from the top and left of the padded buffer, with w as stride,
        // which leaves an empty border for the field to fall off in.
        stbtt_MakeGlyphBitmap(&im.info, &coverage[static_cast<size_t>(kSpread) * w + kSpread], gw, gh, w, scale, scale, index);
        DistanceField(coverage, w, h, &field[static_cast<size_t>(penY) * kAtlasSize + penX], kAtlasSize);
        g.x0 = static_cast<float>(penX);
        g.y0 = static_cast<float>(penY);
        g.x1 = static_cast<float>(penX + w);
        g.y1 = static_cast<float>(penY + h);
        // The offsets grow by the same padding as the atlas box, so the quad covers the whole
        // field and the ink stays where the font puts it.
        g.xoff = static_cast<float>(x0 - kSpread);
        g.yoff = static_cast<float>(y0 - kSpread);
        g.xoff2 = static_cast<float>(x1 + kSpread);
        g.yoff2 = static_cast<float>(y1 + kSpread);
        penX += w + 1;
        shelf = std::max(shelf, h);
      }
      im.glyphs.push_back(g);
    }
  }
  // Find does a binary search, so this must come before the first call to it, on the next line.
  std::sort(im.glyphs.begin(), im.glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.codePoint < b.codePoint; });
  im.fallback = font->Find('?');

  int ascent, descent, lineGap;
  stbtt_GetFontVMetrics(&im.info, &ascent, &descent, &lineGap);
  im.ascent = static_cast<float>(ascent);
  // stb_truetype reports the descent as negative below the baseline; it is stored positive so that
  // LineHeight can add it.
  im.descent = static_cast<float>(-descent);
  im.lineGap = static_cast<float>(lineGap);
  im.unitsToEm = stbtt_ScaleForMappingEmToPixels(&im.info, 1.0f);

  // White with the distance in alpha, rows bottom-up like every texture.
  std::vector<uint8_t> rgba(field.size() * 4);
  for (int y = 0; y < kAtlasSize; ++y) {
    const uint8_t* src = &field[static_cast<size_t>(kAtlasSize - 1 - y) * kAtlasSize];
    uint8_t* dst = &rgba[static_cast<size_t>(y) * kAtlasSize * 4];
    for (int x = 0; x < kAtlasSize; ++x) {
      dst[x * 4 + 0] = dst[x * 4 + 1] = dst[x * 4 + 2] = 255;
      dst[x * 4 + 3] = src[x];
    }
  }
  font->atlas = std::make_shared<Texture>();
  font->atlas->SetPixels(kAtlasSize, kAtlasSize, std::move(rgba));
  font->atlas->Wrap = TextureWrap::Clamp;
  font->atlas->Name = std::string(where) + " (distance-field atlas)";
  return font;
}

// Needs i < s.size(). At least one byte is consumed per call, so decoding loops end even on
// malformed text.
uint32_t Font::NextCodePoint(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // Keeps the payload bits of the lead byte: E2 80 A6 starts as 2, becomes 0x80, then 0x2026.
  uint32_t cp = c & (0x3Fu >> extra);
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed; it is decoded afresh by the next call.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3Fu);
  }
  return cp;
}

// Characters outside the table give the '?' glyph. The result is null for a newline, and for a
// missing character when the font has no '?', so callers must check it.
const Font::Glyph* Font::Find(uint32_t codePoint) const {
  const auto& g = impl->glyphs;
  auto it = std::lower_bound(g.begin(), g.end(), codePoint, [](const Glyph& a, uint32_t cp) { return a.codePoint < cp; });
  if (it != g.end() && it->codePoint == codePoint) return &*it;
  return codePoint == '\n' ? nullptr : impl->fallback;
}

float Font::Kerning(uint32_t a, uint32_t b, float size) const {
  const int k = stbtt_GetCodepointKernAdvance(&impl->info, static_cast<int>(a), static_cast<int>(b));
  return static_cast<float>(k) * impl->unitsToEm * size;
}

// The pen advances even when nothing is visible, as for a space; `out` is then left untouched.
bool Font::Quad(const Glyph& g, float size, float& penX, float baselineY, GlyphQuad& out) const {
  const float s = size / kBakeEm;
  const bool visible = g.x1 > g.x0 && g.y1 > g.y0;
  if (visible) {
    // Baked offsets run downwards and text space upwards, so the lower offset yoff2 gives Min. At
    // size 20 (s = 0.5), offsets -33 and 5 span from 2.5 below the baseline to 16.5 above it.
    out.Min = Vec2(penX + g.xoff * s, baselineY - g.yoff2 * s);
    out.Max = Vec2(penX + g.xoff2 * s, baselineY - g.yoff * s);
    const float inv = 1.0f / static_cast<float>(kAtlasSize);
    // The atlas rows were flipped when it was filled, so V is mirrored too, and the bottom edge y1
    // gives the smaller V.
    out.UVMin = Vec2(g.x0 * inv, 1.0f - g.y1 * inv);
    out.UVMax = Vec2(g.x1 * inv, 1.0f - g.y0 * inv);
  }
  penX += g.advance * s;
  return visible;
}

// Moves the pen by the same steps as LayoutLine; change the two together, or measured and drawn
// widths drift apart. A character without a glyph is skipped and does not break the kerning pair
// around it.
float Font::LineWidth(std::string_view text, float size) const {
  float pen = 0.0f;
  size_t i = 0;
  uint32_t previous = 0;
  while (i < text.size()) {
    const uint32_t cp = NextCodePoint(text, i);
    if (cp == '\n') break;
    const Glyph* g = Find(cp);
    if (!g) continue;
    if (previous) pen += Kerning(previous, g->codePoint, size);
    pen += g->advance * size / kBakeEm;
    previous = g->codePoint;
  }
  return pen;
}

float Font::MeasureWidth(std::string_view text, float size) const {
  float widest = 0.0f;
  size_t start = 0;
  // `<=` lets a text ending in a newline measure its empty last line, as substr accepts a start
  // equal to the size.
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    widest = std::max(widest, LineWidth(line, size));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return widest;
}

// With ascent 1900, descent 500, no gap and 2048 units to the em, size 16 gives 2400 / 2048 * 16 =
// 18.75.
float Font::LineHeight(float size) const { return (impl->ascent + impl->descent + impl->lineGap) * impl->unitsToEm * size; }
float Font::Ascent(float size) const { return impl->ascent * impl->unitsToEm * size; }
float Font::Descent(float size) const { return impl->descent * impl->unitsToEm * size; }

// An empty text counts as one line, and a trailing newline adds an empty one.
int Font::LineCount(std::string_view text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// A failed read passes on the asset error; otherwise the path serves as the name in bake errors
// and in the atlas name.
Result<std::shared_ptr<Font>> LoadFont(Assets& assets, const std::string& assetPath) {
  auto bytes = assets.ReadFile(assetPath);
  if (!bytes) return Error{bytes.ErrorMessage()};
  return Font::FromTrueType(std::move(bytes.Value()), assetPath);
}

}  // namespace engine
