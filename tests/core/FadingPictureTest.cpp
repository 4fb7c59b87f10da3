// Pictures of the fading plane and of a mesh turned half-transparent, drawn headless.
#include <gtest/gtest.h>

#include "core/GameManager.h"
#include "engine/render/RenderTypes.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace render_test;
using engine::Color;
using engine::Vec3;

namespace {

struct Pixel {
  int r, g, b;
};

// Reads four bytes per pixel, rows one after another: in a 32 x 32 image the centre starts at (16
// x 32 + 16) x 4 = 2112. A failed read fails the test and gives black, so the "covered" checks
// alone would not show it.
Pixel Centre(engine::RenderSystem& renderer) {
  auto img = renderer.ReadPixels();
  EXPECT_TRUE(img) << img.ErrorMessage();
  if (!img) return {0, 0, 0};
  const engine::Image& i = img.Value();
  size_t at = (static_cast<size_t>(i.Height / 2) * i.Width + i.Width / 2) * 4;
  return {i.Pixels[at], i.Pixels[at + 1], i.Pixels[at + 2]};
}

}  // namespace

TEST(FadingPicture, ThePlaneCoversTheViewThenFadesAwayAfterStartUp) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 32);
  rw.AddCamera();
  rw.AddObject("Cube", "builtin/box", ColorMaterial(Color(1, 0, 0, 1)), Vec3(0, 0, 3));
  // Stands between the camera and the cube, so the red measured at the centre tells how far the
  // plane has faded.
  engine::MeshRenderer& plane = rw.AddObject("FadingPlane", "builtin/quad", ColorMaterial(Color(0, 0, 0, 1)), Vec3(0, 0, 0.5f));
  plane.Object().SetLocalScale(Vec3(3.0f));
  auto& gm = rw.world.CreateObject("GameManager").AddComponent<GameManager>();
  gm.FadingPlane = &plane;
  // Alpha changes by 2 a second, so a full fade takes half a second, or 45 frames at 90 a second.
  gm.FadingSpeed = 2;

  rw.Frame();
  Pixel covered = Centre(*rw.renderer);
  EXPECT_LT(covered.r, 10) << "the view opens covered";
  // Start-up: 0.2 s after the XR system is ready, then the fade is scheduled 1 s later.
  for (int i = 0; i < 108 + 22; ++i) rw.Frame();  // 1.2 s, then a quarter second of fading
  // 22 frames are 0.244 s, which at speed 2 is 0.49 of the fade: red should be near 125. The
  // limits of 60 and 200 leave room for a start some eleven frames early or late.
  Pixel half = Centre(*rw.renderer);
  EXPECT_GT(half.r, 60);
  EXPECT_LT(half.r, 200) << "half-way through the fade the cube shows through";
  EXPECT_TRUE(plane.Object().ActiveSelf());
  for (int i = 0; i < 60; ++i) rw.Frame();
  EXPECT_FALSE(plane.Object().ActiveSelf()) << "the plane is put away when transparent";
  EXPECT_GT(Centre(*rw.renderer).r, 240);
  EXPECT_FLOAT_EQ(plane.Materials()[0]->GetColor("_BaseColor").a, 0.0f) << "the last step writes exactly 0";

  // The plane was put away above, so covering has to make it active again as well as raise its
  // alpha.
  gm.ToggleSceneFading(true);
  for (int i = 0; i < 60; ++i) rw.Frame();
  EXPECT_LT(Centre(*rw.renderer).r, 10) << "covering again";
}

TEST(FadingPicture, MeshTurnedHalfTransparentBlendsWithWhatIsBehind) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 32);
  rw.AddCamera();
  auto& backdrop = rw.AddObject("Backdrop", "builtin/quad", ColorMaterial(Color(0, 0, 1, 1)), Vec3(0, 0, 5));
  backdrop.Object().SetLocalScale(Vec3(20.0f));
  engine::MeshRenderer& cube = rw.AddObject("Cube", "builtin/box", ColorMaterial(Color(1, 0, 0, 1)), Vec3(0, 0, 3));
  GameManager::SetMeshAlpha(cube, 0.5f);
  rw.Frame();
  Pixel p = Centre(*rw.renderer);
  // Half of each full channel is 127.5: red from the cube, blue from the backdrop. Without
  // blending the cube would hide the blue.
  EXPECT_NEAR(p.r, 128, 12);
  EXPECT_NEAR(p.b, 128, 12);
  const engine::Material& m = *cube.Materials()[0];
  EXPECT_EQ(m.GetTag("RenderType"), "Transparent");
  EXPECT_EQ(m.GetInt("_SrcBlend"), 5);
  EXPECT_EQ(m.GetInt("_DstBlend"), 10);
  EXPECT_EQ(m.GetRenderQueue(), 3000);
  EXPECT_FALSE(m.GetShaderPassEnabled("ShadowCaster"));
  // The reference m is read again after this call, so the test relies on the material being
  // changed in place, not replaced.
  GameManager::SetMeshAlpha(cube, 1.0f);
  rw.Frame();
  EXPECT_GT(Centre(*rw.renderer).r, 240) << "opaque again";
  EXPECT_EQ(m.GetRenderQueue(), -1);
}

TEST(MaterialBlendModes, TransparentSetUpsByBlendValue) {
  struct Case {
    float blend;
    int src, dst;
    bool premultiply;
    bool changed;
  };
  // 2.7 expects the same as 2, so the fraction is dropped; rounding would give the values of 3.
  // The last row, 7, matches no mode and leaves the render queue at -1.
  const Case cases[] = {{0, 5, 10, false, true}, {1, 1, 10, true, true},    {2, 1, 1, false, true},
                        {3, 2, 0, false, true},  {2.7f, 1, 1, false, true}, {7, 1, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blend);
    // A new material for each row: one carried over would bring the last row's render queue and
    // keywords along, and the row for 7 would fail.
    engine::Material m("Lit");
    m.SetFloat("_Blend", c.blend);
    m.SetFloat("_AlphaClip", 1.0f);
    GameManager::SetupMaterialBlendMode(m, GameManager::SurfaceType::Transparent);
    EXPECT_FLOAT_EQ(m.GetFloat("_Surface"), 1.0f);
    EXPECT_TRUE(m.IsKeywordEnabled("_ALPHATEST_ON"));
    EXPECT_EQ(m.GetInt("_SrcBlend"), c.src);
    EXPECT_EQ(m.GetInt("_DstBlend"), c.dst);
    EXPECT_EQ(m.IsKeywordEnabled("_ALPHAPREMULTIPLY_ON"), c.premultiply);
    EXPECT_EQ(m.GetRenderQueue(), c.changed ? 3000 : -1) << "another blend value changes only surface and alpha test";
  }
}
