// Every glyph the menus can show, drawn as a headset shows the menu: at the smallest size any
// panel's text uses (from the menu template), at the distance the menu floats at, with the
// angular resolution of a 1440 x 1584 eye over 92 degrees (the test headset's), face on and
// turned 45 degrees away (a panel seen from aside). Each glyph must leave ink: thin letters (i,
// l, the apostrophe) used to vanish there. Ink: a pixel of the glyph's cell at 96 of 255 face on,
// 64 at the slant (where the strokes are narrower still), white on black.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/render/DisplaySettings.h"
#include "engine/render/Font.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace engine;
using namespace render_test;

namespace {

// The test headset's eye: 1584 pixels over 1.6 radians of height.
constexpr float kPixelsPerRadian = 1584.0f / 1.6f;
constexpr int kPicture = 512;

struct MenuTextSizes {
  float smallestFont = 1e9f;  // canvas units
  float metresPerUnit = 0.0f;
  float distance = 0.0f;  // metres from the head
};

MenuTextSizes ReadMenuTemplate() {
  std::ifstream in(CROQUET_SOURCE_DIR "/assets/templates/menu/Menu.json");
  const nlohmann::json doc = nlohmann::json::parse(in);
  MenuTextSizes s;
  auto walk = [&](const nlohmann::json& j, auto& self) -> void {
    if (j.is_object()) {
      const std::string type = j.value("type", "");
      if (type == "UIText" && j.contains("FontSize")) s.smallestFont = std::min(s.smallestFont, j["FontSize"].get<float>());
      if (type == "Canvas" && s.metresPerUnit == 0.0f) s.metresPerUnit = j.value("MetresPerUnit", 0.0f);
      if (type == "UIHandler") s.distance = j.value("DistanceToAttach", 0.0f);
      for (const auto& [key, value] : j.items()) self(value, self);
    } else if (j.is_array()) {
      for (const auto& v : j) self(v, self);
    }
  };
  walk(doc, walk);
  return s;
}

/// UTF-8 of one code point.
std::string Utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

TEST(GlyphInkTest, EveryGlyphOfTheMenusHasInkAtTheSmallestPanelSizeAtMenuDistanceFaceOnAndAtASlant) {
  const MenuTextSizes menu = ReadMenuTemplate();
  ASSERT_GT(menu.metresPerUnit, 0.0f);
  ASSERT_GT(menu.distance, 0.0f);
  ASSERT_LT(menu.smallestFont, 1e8f);
  const float em = menu.smallestFont * menu.metresPerUnit;  // metres
  // About 12 pixels to the em on the headset: the stems of i and l are one pixel wide or less.
  EXPECT_LT(em / menu.distance * kPixelsPerRadian, 14.0f);

  RenderWorld rw;
  REQUIRE_HEADLESS(rw, kPicture);
  rw.world.Get<DisplaySettings>()->Samples = 1;  // a headset frame on this machine has one sample
  rw.AddCamera().FieldOfView = 2.0f * std::atan(kPicture * 0.5f / kPixelsPerRadian) / kDegToRad;

  // The alphabet: printable ASCII, Latin-1 letters (players' names) and the typographic marks.
  std::vector<uint32_t> alphabet;
  for (uint32_t c = 33; c < 127; ++c) alphabet.push_back(c);
  for (uint32_t c = 0xC0; c <= 0xFF; ++c) alphabet.push_back(c);
  for (uint32_t c : {0x2026u, 0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du}) alphabet.push_back(c);
  std::vector<std::string> glyphs;
  for (uint32_t c : alphabet) glyphs.push_back(Utf8(c));

  constexpr int kColumns = 20;
  const float cell = em * 1.4f;
  const int rows = static_cast<int>((glyphs.size() + kColumns - 1) / kColumns);
  for (const float turn : {0.0f, 45.0f}) {
    // The glyphs on a plane at menu distance, turned about the vertical by `turn`.
    const Mat4 plane = Trs(Vec3(0.0f, 0.0f, menu.distance), AngleAxis(turn, kUp), Vec3(1.0f));
    for (size_t i = 0; i < glyphs.size(); ++i) {
      TextRunDesc run;
      run.Transform = plane;
      run.Text = glyphs[i];
      run.Size = em;
      run.Alignment = TextAlignment::Center;
      run.Position = Vec2((static_cast<float>(i % kColumns) - (kColumns - 1) * 0.5f) * cell,
                          ((rows - 1) * 0.5f - static_cast<float>(i / kColumns)) * cell - em * 0.35f);
      rw.renderer->DrawText(run);
    }
    rw.Frame();
    auto picture = rw.renderer->ReadPixels();
    ASSERT_TRUE(picture) << picture.ErrorMessage();
    const Image& img = picture.Value();
    const Mat4 viewProjection = rw.renderer->LastFrame().Views[0].ViewProjection;
    std::string inkless;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      // The glyph's cell, projected into the picture.
      const Vec2 centre((static_cast<float>(i % kColumns) - (kColumns - 1) * 0.5f) * cell,
                        ((rows - 1) * 0.5f - static_cast<float>(i / kColumns)) * cell);
      int x0 = kPicture, x1 = 0, y0 = kPicture, y1 = 0;
      for (int corner = 0; corner < 4; ++corner) {
        const Vec2 p = centre + Vec2((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f) * cell;
        const Vec4 clip = viewProjection * plane * Vec4(p, 0.0f, 1.0f);
        const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kPicture);
        const int y = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * kPicture);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
      int brightest = 0;
      for (int y = std::max(0, y0); y <= std::min(kPicture - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(kPicture - 1, x1); ++x) brightest = std::max(brightest, int{img.At(x, y)[1]});
      if (brightest < (turn == 0.0f ? 96 : 64)) inkless += glyphs[i] + " ";
    }
    EXPECT_EQ(inkless, "") << "turned " << turn << " degrees: glyphs without ink at " << em * 1000.0f << " mm, " << menu.distance
                           << " m away";
    if (!inkless.empty() || std::getenv("CROQUET_GLYPH_PICTURES"))
      (void)WritePng(img, PictureOutputDir() + "/glyphs-" + std::to_string(static_cast<int>(turn)) + ".png");
  }
}
