/*
 * Checks the shapes and glyph measures that drawing relies on: generated meshes under "builtin/"
 * paths, glTF models, and a TrueType font. The mesh tests share one rule, that the cross product
 * of a triangle's first two edges points the same way as its normals, which in this left-handed
 * frame means clockwise seen from the front. The glTF tests build their model as text in memory,
 * so the good case and the broken one come from the same source. Failures are expected as messages
 * that name the file.
 */
#include <gtest/gtest.h>

#include "engine/render/BuiltinMeshes.h"
#include "engine/render/Font.h"
#include "engine/render/GltfLoader.h"
#include "engine/render/Material.h"
#include "engine/scene/Assets.h"

using namespace engine;

TEST(MeshAssetsTest, BuiltinMeshesWindClockwiseSeenFromOutside) {
  Assets assets(CROQUET_SOURCE_DIR "/assets");
  RegisterBuiltinMeshes(assets);
  struct Case {
    const char* path;
    Vec3 size;
  };
  // Sizes are full extents, not half extents. The plane has no height and the quad no depth, so
  // neither has an inside.
  const Case cases[] = {{"builtin/box", Vec3(1)},           {"builtin/sphere", Vec3(1)},        {"builtin/cylinder", Vec3(1, 2, 1)},
                        {"builtin/capsule", Vec3(1, 2, 1)}, {"builtin/plane", Vec3(10, 0, 10)}, {"builtin/quad", Vec3(1, 1, 0)},
                        {"builtin/cone", Vec3(1, 1, 1)}};
  for (const Case& c : cases) {
    auto r = assets.Load<Mesh>(c.path);
    ASSERT_TRUE(r.Ok()) << c.path;
    const Mesh& m = *r.Value();
    // There must be one normal for each position, because the loop below looks up both with the
    // same index.
    ASSERT_EQ(m.Normals.size(), m.VertexCount()) << c.path;
    ASSERT_EQ(m.UV.size(), m.VertexCount()) << c.path;
    ASSERT_EQ(m.Indices.size() % 3, 0u) << c.path;
    const Bounds b = m.LocalBounds();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.Size()[k], c.size[k], 1e-4f) << c.path;
    EXPECT_NEAR(glm::length(b.Center()), 0.0f, 1e-4f) << c.path;
    int wrong = 0;
    for (size_t t = 0; t < m.Indices.size(); t += 3) {
      const Vec3 a = m.Positions[m.Indices[t]], bb = m.Positions[m.Indices[t + 1]], cc = m.Positions[m.Indices[t + 2]];
      const Vec3 cross = glm::cross(bb - a, cc - a);
      // The summed vertex normals stand in for "outside", which also works for flat shapes where
      // the direction from the centre would say nothing. For a quad facing -z, the corners (0,0),
      // (0,1), (1,0) give a cross product of (0,0,-1), in line with the normal.
      const Vec3 outward = m.Normals[m.Indices[t]] + m.Normals[m.Indices[t + 1]] + m.Normals[m.Indices[t + 2]];
      // The length of the cross product is twice the triangle's area, so a value near zero means
      // that corners coincide or lie on one line.
      if (glm::length(cross) < 1e-9f || glm::dot(cross, outward) <= 0.0f) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << c.path << ": degenerate or inward triangles";
  }
  // Six faces with four corners each: corners are not shared between faces, since each face needs
  // its own normal for hard edges.
  EXPECT_EQ(assets.Load<Mesh>("builtin/box").Value()->VertexCount(), 24u);
  EXPECT_EQ(assets.Load<Mesh>("builtin/quad").Value()->Normals[0], Vec3(0, 0, -1)) << "faces a camera looking along +z";
}

namespace {

// One triangle (0,0,0) (1,0,0) (0,1,0), counter-clockwise seen from +z (its normal), UVs, and a
// blended material; the buffer is embedded as base64.
std::string TriangleGltf() {
  // 3 positions (36 bytes), 3 normals (36), 3 uvs (24), 3 uint16 indices (6) + 2 padding.
  std::vector<unsigned char> bin;
  // Appends the values as they lie in memory. glTF buffers are little-endian, so this fits a
  // machine with the same byte order.
  auto put = [&](const void* p, size_t n) {
    bin.insert(bin.end(), static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + n);
  };
  const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0}, nrm[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1}, uv[6] = {0, 0, 1, 0, 0, 0.25f};
  // The fourth index only pads the buffer to 104 bytes; the accessor counts three. The broken-file
  // test below raises that count to bring it into use.
  const uint16_t idx[4] = {0, 1, 2, 0};
  put(pos, sizeof pos);
  put(nrm, sizeof nrm);
  put(uv, sizeof uv);
  put(idx, sizeof idx);
  static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string enc;
  // Three bytes become 24 bits and then four characters of six bits. The 104 bytes leave two over
  // in the last group, so its missing third byte counts as zero and the text ends in one '='.
  for (size_t i = 0; i < bin.size(); i += 3) {
    uint32_t v = bin[i] << 16 | (i + 1 < bin.size() ? bin[i + 1] << 8 : 0) | (i + 2 < bin.size() ? bin[i + 2] : 0);
    enc += b64[(v >> 18) & 63];
    enc += b64[(v >> 12) & 63];
    enc += i + 1 < bin.size() ? b64[(v >> 6) & 63] : '=';
    enc += i + 2 < bin.size() ? b64[v & 63] : '=';
  }
  // The view offsets follow the order of the put calls: 36 + 36 + 24 = 96 is where the indices
  // start. Changing an array above means changing these numbers too.
  return R"({"asset": {"version": "2.0"},
    "buffers": [{"byteLength": )" +
         std::to_string(bin.size()) + R"(, "uri": "data:application/octet-stream;base64,)" + enc + R"("}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 36},
                    {"buffer": 0, "byteOffset": 72, "byteLength": 24}, {"buffer": 0, "byteOffset": 96, "byteLength": 6}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0,0,0], "max": [1,1,0]},
                  {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
                  {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC2"},
                  {"bufferView": 3, "componentType": 5123, "count": 3, "type": "SCALAR"}],
    "materials": [{"name": "Glass", "alphaMode": "BLEND", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.4, 0.6, 0.5]}}],
    "meshes": [{"name": "Shard", "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3, "material": 0}]}]
  })";
}

}  // namespace

TEST(MeshAssetsTest, GltfMeshesAreMirroredIntoTheGamesFrameWithTheirMaterials) {
  auto model = ParseGltf(TriangleGltf(), "models/shard.gltf", ".");
  ASSERT_TRUE(model.Ok()) << model.ErrorMessage();
  ASSERT_EQ(model.Value()->Meshes.size(), 1u);
  const Mesh& m = *model.Value()->Meshes[0];
  EXPECT_EQ(m.Name, "Shard");
  ASSERT_EQ(m.VertexCount(), 3u);
  // The file has this vertex at (1, 0, 0).
  EXPECT_EQ(m.Positions[1], Vec3(-1, 0, 0)) << "x mirrored";
  EXPECT_EQ(m.UV[2], Vec2(0, 0.75f)) << "V flipped";
  ASSERT_EQ(m.Indices.size(), 3u);
  // Mirroring x turns the winding round: with the file's index order the edges (-1,0,0) and
  // (0,1,0) would give a cross product along -z, against the +z normal. The loader therefore has
  // to reverse the order of the indices as well.
  const Vec3 cross = glm::cross(m.Positions[m.Indices[1]] - m.Positions[m.Indices[0]],
                                m.Positions[m.Indices[2]] - m.Positions[m.Indices[0]]);
  EXPECT_GT(glm::dot(cross, m.Normals[0]), 0.0f) << "front face still faces along its normal";
  ASSERT_EQ(model.Value()->Materials.size(), 1u);
  const Material& glass = *model.Value()->Materials[0];
  EXPECT_EQ(glass.Name, "Glass");
  EXPECT_NEAR(glass.GetColor().b, 0.6f, 1e-6f);
  // The file says only "alphaMode": "BLEND"; the queue, the blend factor and the missing shadow
  // pass are what the loader has to derive from it.
  EXPECT_EQ(glass.EffectiveRenderQueue(), 3000);
  EXPECT_EQ(glass.GetInt("_SrcBlend"), 5);
  EXPECT_FALSE(glass.GetShaderPassEnabled("ShadowCaster"));
  // The outer index is the mesh and the inner list has one entry per submesh, an index into the
  // model's Materials.
  EXPECT_EQ(model.Value()->SubMeshMaterials[0], std::vector<int>{0});
}

TEST(MeshAssetsTest, BrokenGltfFilesAreReportedWithTheirName) {
  auto notJson = ParseGltf("{ nope", "models/bad.gltf", ".");
  ASSERT_FALSE(notJson.Ok());
  EXPECT_EQ(notJson.ErrorMessage().rfind("models/bad.gltf: is not a readable glTF file", 0), 0u) << notJson.ErrorMessage();

  std::string outOfRange = TriangleGltf();
  const std::string count = R"("componentType": 5123, "count": 3)";
  // Four indices (0, 1, 2, 0) do not make whole triangles. The next line widens the view from 6 to
  // 8 bytes, so the data still fits the buffer and the count is what is wrong. Both edits search
  // for exact text: if the spacing in TriangleGltf changes, find returns npos and replace throws.
  outOfRange.replace(outOfRange.find(count), count.size(), R"("componentType": 5123, "count": 4)");
  outOfRange.replace(outOfRange.find("\"byteLength\": 6}"), 16, "\"byteLength\": 8}");
  auto bad = ParseGltf(outOfRange, "models/bad.gltf", ".");
  ASSERT_FALSE(bad.Ok());
  EXPECT_NE(bad.ErrorMessage().find("mesh 'Shard', primitive 0"), std::string::npos) << bad.ErrorMessage();

  Assets assets(CROQUET_SOURCE_DIR "/assets");
  auto missing = LoadGltfMesh(assets, "models/none.glb#Trunk");
  EXPECT_FALSE(missing.Ok());
  EXPECT_NE(missing.ErrorMessage().find("none.glb"), std::string::npos);
}

TEST(MeshAssetsTest, TextWidthScalesWithSizeAndTheWidestLineCounts) {
  Assets assets(CROQUET_SOURCE_DIR "/assets");
  auto font = LoadFont(assets, "fonts/DejaVuSans.ttf");
  ASSERT_TRUE(font.Ok()) << font.ErrorMessage();
  const Font& f = *font.Value();
  const float w1 = f.MeasureWidth("Croquet", 1.0f);
  // Loose bounds for seven letters at size 1, about 0.3 to 0.86 each: enough to catch a wrong unit
  // without tying the test to exact glyph widths.
  EXPECT_GT(w1, 2.0f);
  EXPECT_LT(w1, 6.0f);
  EXPECT_NEAR(f.MeasureWidth("Croquet", 0.5f), w1 * 0.5f, 1e-4f);
  // The widest line is in the middle, so neither adding up the lines nor taking the first or last
  // one gives w1.
  EXPECT_FLOAT_EQ(f.MeasureWidth("ab\nCroquet\nx", 1.0f), w1);
  // The two bytes C3 A9 are one letter in UTF-8.
  EXPECT_GT(f.MeasureWidth("Caf\xC3\xA9", 1.0f), f.MeasureWidth("Caf", 1.0f)) << "Latin-1 letters have glyphs";
  // The first three bytes are a valid character outside Latin-1, while FF can never occur in
  // UTF-8; neither may stop the measuring.
  EXPECT_GT(f.MeasureWidth("\xE2\x98\x83 \xFF", 1.0f), 0.0f) << "unknown and broken characters draw as '?'";
  EXPECT_EQ(f.MeasureWidth("", 1.0f), 0.0f);
  // The line height also has to cover the part of the letters below the baseline, which the ascent
  // leaves out.
  EXPECT_GT(f.LineHeight(1.0f), f.Ascent(1.0f));

  auto notAFont = Font::FromTrueType("definitely not a font", "fonts/bad.ttf");
  ASSERT_FALSE(notAFont.Ok());
  EXPECT_EQ(notAFont.ErrorMessage(), "fonts/bad.ttf: is not a TrueType font");
}
