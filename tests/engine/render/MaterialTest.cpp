/*
 * Checks what a material answers about its queue, properties, keywords, tags and passes, first for
 * materials built in code, then for ones parsed from JSON, and last the decoding of the textures
 * they use. Parsing and loading return a result that holds a value or a message, and Value() is
 * read only after Ok() has been asserted. The parsing tests register a Texture loader on their
 * Assets first, because the "texture" key is loaded during parsing. They read the real palette in
 * the source tree, so its size, colours and sampling settings are part of what is expected.
 */
#include <gtest/gtest.h>

#include "engine/render/GpuBuffer.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/scene/Assets.h"

using namespace engine;

// A queue of -1 means "derive it": a _Surface of 1 gives 3000 whether or not alpha test is on,
// otherwise the _ALPHATEST_ON keyword gives 2450, and a plain material gets 2000. Any explicit
// queue in the table wins, as 2100 does on a transparent surface.
TEST(MaterialTest, QueueMinusOneResolvesToTheShadersOwnQueue) {
  struct Case {
    const char* name;
    float surface;
    bool alphaTest;
    int queue;
    int expected;
  };
  const Case cases[] = {{"opaque", 0, false, -1, 2000},
                        {"alpha test", 0, true, -1, 2450},
                        {"transparent", 1, false, -1, 3000},
                        {"transparent with test", 1, true, -1, 3000},
                        {"explicit", 1, false, 2100, 2100}};
  for (const Case& c : cases) {
    Material m;
    m.SetFloat("_Surface", c.surface);
    if (c.alphaTest) m.EnableKeyword("_ALPHATEST_ON");
    m.SetRenderQueue(c.queue);
    EXPECT_EQ(m.EffectiveRenderQueue(), c.expected) << c.name;
    // The getter must still return -1 after the queue was resolved; storing the derived number
    // would freeze it against later changes of surface or keyword.
    EXPECT_EQ(m.GetRenderQueue(), c.queue) << c.name;
  }
}

TEST(MaterialTest, PropertiesKeywordsTagsAndPassesChangeOnlyTheirCopy) {
  Material shared;
  EXPECT_EQ(shared.GetColor(), Color(1.0f));
  EXPECT_EQ(shared.GetInt("_SrcBlend"), 1);
  EXPECT_EQ(shared.GetInt("_DstBlend"), 0);
  EXPECT_EQ(shared.GetInt("_ZWrite"), 1);
  EXPECT_TRUE(shared.GetShaderPassEnabled("ShadowCaster"));
  // Integers and floats share one table, as the lit shader stores them.
  shared.SetFloat("_Blend", 2.7f);
  // Reading a float as an integer cuts off the fraction: 2.7 gives 2, not 3.
  EXPECT_EQ(shared.GetInt("_Blend"), 2);
  // A property that was never set reads as zero instead of failing, so a misspelt name goes
  // unnoticed by the caller.
  EXPECT_EQ(shared.GetFloat("_Missing"), 0.0f);

  // The copy is changed in every kind of table and the original is read afterwards, so a table
  // shared between the two shows up as a changed original.
  Material copy(shared);
  EXPECT_NE(copy.Id(), shared.Id());
  copy.SetColor(Color(1, 0, 0, 0.5f));
  copy.EnableKeyword("_ALPHAPREMULTIPLY_ON");
  copy.SetOverrideTag("RenderType", "Transparent");
  copy.SetShaderPassEnabled("ShadowCaster", false);
  copy.SetBuffer("VisibleShaderDataBuffer", std::make_shared<GpuBuffer>(4, 128));
  EXPECT_EQ(shared.GetColor(), Color(1.0f));
  EXPECT_FALSE(shared.IsKeywordEnabled("_ALPHAPREMULTIPLY_ON"));
  EXPECT_EQ(shared.GetTag("RenderType"), "");
  EXPECT_TRUE(shared.GetShaderPassEnabled("ShadowCaster"));
  EXPECT_EQ(shared.GetBuffer("VisibleShaderDataBuffer"), nullptr);
  EXPECT_EQ(copy.GetTag("RenderType"), "Transparent");
  EXPECT_FALSE(copy.GetShaderPassEnabled("ShadowCaster"));
  copy.DisableKeyword("_ALPHAPREMULTIPLY_ON");
  EXPECT_FALSE(copy.IsKeywordEnabled("_ALPHAPREMULTIPLY_ON"));
}

TEST(MaterialTest, FileSetsEveryKindOfValue) {
  Assets assets(CROQUET_SOURCE_DIR "/assets");
  // The loader must be registered before ParseMaterial runs, as the "texture" path is resolved
  // through these assets.
  assets.RegisterLoader<Texture>(LoadTexture);
  auto m = ParseMaterial(R"({
    "shader": "Unlit", "color": "#ff000080", "texture": "textures/palette.png",
    "floats": {"_Surface": 1, "_Cutoff": 0.25}, "ints": {"_SrcBlend": 5, "_DstBlend": 10, "_ZWrite": 0},
    "colors": {"_EmissionColor": [0, 1, 0]}, "keywords": ["_ALPHATEST_ON"], "tags": {"RenderType": "Transparent"},
    "queue": 3000, "passes": {"ShadowCaster": false}})",
                         "materials/test.json", &assets);
  ASSERT_TRUE(m.Ok()) << m.ErrorMessage();
  const Material& mat = *m.Value();
  EXPECT_EQ(mat.Shader(), "Unlit");
  // The last two hex digits are alpha: 0x80 is 128, and 128 / 255 is about 0.502, which the narrow
  // tolerance tells apart from 0.5.
  EXPECT_NEAR(mat.GetColor().a, 128.0f / 255.0f, 1e-6f);
  ASSERT_NE(mat.MainTexture(), nullptr);
  EXPECT_EQ(mat.MainTexture()->Width(), 64);
  EXPECT_EQ(mat.GetFloat("_Cutoff"), 0.25f);
  EXPECT_EQ(mat.GetInt("_DstBlend"), 10);
  // The file gives three numbers for this colour; the missing alpha becomes 1.
  EXPECT_EQ(mat.GetColor("_EmissionColor"), Color(0, 1, 0, 1));
  EXPECT_TRUE(mat.IsKeywordEnabled("_ALPHATEST_ON"));
  EXPECT_EQ(mat.GetTag("RenderType"), "Transparent");
  EXPECT_EQ(mat.GetRenderQueue(), 3000);
  EXPECT_FALSE(mat.GetShaderPassEnabled("ShadowCaster"));
}

TEST(MaterialTest, BrokenFilesNameTheFileThePlaceAndWhatWasExpected) {
  Assets assets(CROQUET_SOURCE_DIR "/assets");
  assets.RegisterLoader<Texture>(LoadTexture);
  struct Case {
    const char* text;
    const char* expected;
  };
  // The expected texts are fragments that give the key, the value found and what was wanted.
  // Nested keys are joined with a dot, as in "ints._ZWrite". Types are strict: true is not a
  // number, 0 is not a boolean, and 0.5 is not cut down to a whole number.
  const Case cases[] = {
      {"{\"shader\": \"Lit\",", "m.json: is not valid JSON"},
      {"[1, 2]", "m.json: expected a JSON object"},
      {R"({"shadr": "Lit"})", "unknown key \"shadr\""},
      {R"({"shader": "Toon"})", "\"shader\": is \"Toon\"; expected \"Lit\" or \"Unlit\""},
      {R"({"color": [1, 0]})", "\"color\": is [1,0]; expected a colour"},
      {R"({"color": "#12345"})", "\"color\": is \"#12345\""},
      {R"({"ints": {"_ZWrite": 0.5}})", "\"ints._ZWrite\": is 0.5; expected a whole number"},
      {R"({"floats": {"_Surface": true}})", "\"floats._Surface\": is true; expected a number"},
      {R"({"floats": 3})", "\"floats\": is 3; expected an object"},
      {R"({"queue": 9000})", "\"queue\": is 9000; expected a whole number from -1"},
      {R"({"keywords": "_ALPHATEST_ON"})", "\"keywords\": is \"_ALPHATEST_ON\"; expected an array"},
      {R"({"passes": {"ShadowCaster": 0}})", "\"passes.ShadowCaster\": is 0; expected true or false"},
      {R"({"texture": "textures/none.png"})", "\"texture\": cannot load the texture:"},
  };
  for (const Case& c : cases) {
    auto m = ParseMaterial(c.text, "m.json", &assets);
    ASSERT_FALSE(m.Ok()) << c.text;
    EXPECT_NE(m.ErrorMessage().find(c.expected), std::string::npos) << c.text << " -> " << m.ErrorMessage();
    // rfind with position 0 can match only at the start, so the message has to begin with the file
    // name.
    EXPECT_EQ(m.ErrorMessage().rfind("m.json", 0), 0u) << m.ErrorMessage();
  }
}

TEST(MaterialTest, TexturesDecodeBottomUpAndReportBrokenFiles) {
  Assets assets(CROQUET_SOURCE_DIR "/assets");
  auto palette = LoadTexture(assets, "textures/palette.png");
  ASSERT_TRUE(palette.Ok()) << palette.ErrorMessage();
  const Texture& t = *palette.Value();
  EXPECT_EQ(t.Filter, TextureFilter::Point) << "the sampling file beside the palette";
  EXPECT_FALSE(t.Mipmaps);
  // Bottom-up rows: V = 0.875, U = 0.125 is the top-left cell, Beige1; V = 0.125, U = 0.875 is White.
  auto px = [&](float u, float v) { return &t.Pixels()[(static_cast<size_t>(v * 64) * 64 + static_cast<size_t>(u * 64)) * 4]; };
  EXPECT_EQ(px(0.125f, 0.875f)[0], 245);
  EXPECT_EQ(px(0.875f, 0.125f)[0], 247);
  // Same U as the first check but the opposite V: 217 here against 245 there is what catches rows
  // stored top-down.
  EXPECT_EQ(px(0.125f, 0.125f)[0], 217) << "Red1";

  auto broken = DecodeTexture("not a picture", "textures/broken.png");
  ASSERT_FALSE(broken.Ok());
  EXPECT_EQ(broken.ErrorMessage().rfind("textures/broken.png: is not a readable image", 0), 0u) << broken.ErrorMessage();
  auto missing = LoadTexture(assets, "textures/none.png");
  EXPECT_NE(missing.ErrorMessage().find("none.png"), std::string::npos);
}
