#include "engine/render/Font.h"

#include <stb_truetype.h>

#include <algorithm>

#include "engine/render/Texture.h"
#include "engine/scene/Assets.h"

namespace engine {
namespace {

// The atlas holds every glyph at this em size in pixels; text is scaled from it.
constexpr float kBakeEm = 64.0f;
constexpr int kAtlasSize = 1024;
struct Range {
  int first, count;
};
constexpr Range kRanges[] = {{32, 95}, {160, 96}, {0x2026, 1}, {0x2013, 2}, {0x2018, 2}, {0x201C, 2}};

}  // namespace

struct Font::Impl {
  std::string bytes;
  stbtt_fontinfo info{};
  std::vector<Glyph> glyphs;  // sorted by code point
  float ascent = 0, descent = 0, lineGap = 0;  // font units
  float unitsToEm = 0;  // font units to ems
  const Glyph* fallback = nullptr;
};

Font::~Font() = default;

Result<std::shared_ptr<Font>> Font::FromTrueType(std::string bytes, std::string_view where) {
  std::shared_ptr<Font> font(new Font());
  font->impl = std::make_unique<Impl>();
  Impl& im = *font->impl;
  im.bytes = std::move(bytes);
  const auto* data = reinterpret_cast<const unsigned char*>(im.bytes.data());
  const int offset = im.bytes.size() >= 12 ? stbtt_GetFontOffsetForIndex(data, 0) : -1;
  if (offset < 0 || !stbtt_InitFont(&im.info, data, offset))
    return Error{std::string(where) + ": is not a TrueType font"};

  std::vector<unsigned char> alpha(static_cast<size_t>(kAtlasSize) * kAtlasSize);
  stbtt_pack_context pc;
  if (!stbtt_PackBegin(&pc, alpha.data(), kAtlasSize, kAtlasSize, 0, 1, nullptr))
    return Error{std::string(where) + ": the glyph atlas cannot be prepared"};
  std::vector<stbtt_packedchar> packed;
  size_t total = 0;
  for (const Range& r : kRanges) total += static_cast<size_t>(r.count);
  packed.resize(total);
  std::vector<stbtt_pack_range> ranges;
  size_t at = 0;
  for (const Range& r : kRanges) {
    stbtt_pack_range pr{};
    pr.font_size = STBTT_POINT_SIZE(kBakeEm);
    pr.first_unicode_codepoint_in_range = r.first;
    pr.num_chars = r.count;
    pr.chardata_for_range = packed.data() + at;
    ranges.push_back(pr);
    at += static_cast<size_t>(r.count);
  }
  const int ok = stbtt_PackFontRanges(&pc, data, 0, ranges.data(), static_cast<int>(ranges.size()));
  stbtt_PackEnd(&pc);
  if (!ok) return Error{std::string(where) + ": not every glyph fits the atlas"};

  at = 0;
  for (const Range& r : kRanges) {
    for (int k = 0; k < r.count; ++k, ++at) {
      const stbtt_packedchar& p = packed[at];
      const uint32_t cp = static_cast<uint32_t>(r.first + k);
      if (stbtt_FindGlyphIndex(&im.info, static_cast<int>(cp)) == 0 && cp != ' ') continue;
      im.glyphs.push_back(Glyph{cp, static_cast<float>(p.x0), static_cast<float>(p.y0), static_cast<float>(p.x1),
                                static_cast<float>(p.y1), p.xoff, p.yoff, p.xoff2, p.yoff2, p.xadvance});
    }
  }
  std::sort(im.glyphs.begin(), im.glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.codePoint < b.codePoint; });
  im.fallback = font->Find('?');

  int ascent, descent, lineGap;
  stbtt_GetFontVMetrics(&im.info, &ascent, &descent, &lineGap);
  im.ascent = static_cast<float>(ascent);
  im.descent = static_cast<float>(-descent);
  im.lineGap = static_cast<float>(lineGap);
  im.unitsToEm = stbtt_ScaleForMappingEmToPixels(&im.info, 1.0f);

  // White with coverage in alpha, rows bottom-up like every texture.
  std::vector<uint8_t> rgba(alpha.size() * 4);
  for (int y = 0; y < kAtlasSize; ++y) {
    const unsigned char* src = &alpha[static_cast<size_t>(kAtlasSize - 1 - y) * kAtlasSize];
    uint8_t* dst = &rgba[static_cast<size_t>(y) * kAtlasSize * 4];
    for (int x = 0; x < kAtlasSize; ++x) {
      dst[x * 4 + 0] = dst[x * 4 + 1] = dst[x * 4 + 2] = 255;
      dst[x * 4 + 3] = src[x];
    }
  }
  font->atlas = std::make_shared<Texture>();
  font->atlas->SetPixels(kAtlasSize, kAtlasSize, std::move(rgba));
  font->atlas->Wrap = TextureWrap::Clamp;
  font->atlas->Name = std::string(where) + " (atlas)";
  return font;
}

uint32_t Font::NextCodePoint(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  uint32_t cp = c & (0x3Fu >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3Fu);
  }
  return cp;
}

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

bool Font::Quad(const Glyph& g, float size, float& penX, float baselineY, GlyphQuad& out) const {
  const float s = size / kBakeEm;
  const bool visible = g.x1 > g.x0 && g.y1 > g.y0;
  if (visible) {
    out.Min = Vec2(penX + g.xoff * s, baselineY - g.yoff2 * s);
    out.Max = Vec2(penX + g.xoff2 * s, baselineY - g.yoff * s);
    const float inv = 1.0f / static_cast<float>(kAtlasSize);
    out.UVMin = Vec2(g.x0 * inv, 1.0f - g.y1 * inv);
    out.UVMax = Vec2(g.x1 * inv, 1.0f - g.y0 * inv);
  }
  penX += g.advance * s;
  return visible;
}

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
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    widest = std::max(widest, LineWidth(line, size));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return widest;
}

float Font::LineHeight(float size) const { return (impl->ascent + impl->descent + impl->lineGap) * impl->unitsToEm * size; }
float Font::Ascent(float size) const { return impl->ascent * impl->unitsToEm * size; }
float Font::Descent(float size) const { return impl->descent * impl->unitsToEm * size; }

int Font::LineCount(std::string_view text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

Result<std::shared_ptr<Font>> LoadFont(Assets& assets, const std::string& assetPath) {
  auto bytes = assets.ReadFile(assetPath);
  if (!bytes) return Error{bytes.ErrorMessage()};
  return Font::FromTrueType(std::move(bytes.Value()), assetPath);
}

}  // namespace engine
