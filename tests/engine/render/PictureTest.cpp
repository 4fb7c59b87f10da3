// Headless renders of small scenes, read back and compared with a tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "engine/render/DisplaySettings.h"
#include "engine/render/Environment.h"
#include "engine/render/GpuBuffer.h"
#include "engine/render/Light.h"
#include "engine/render/TextLabel.h"
#include "engine/render/Texture.h"
#include "engine/render/WindowInput.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace engine;
using namespace render_test;

namespace {

const Color kRed(1, 0, 0, 1);
const Color kBlack(0, 0, 0, 1);

Image Render(RenderWorld& rw) {
  rw.Frame();
  auto img = rw.renderer->ReadPixels();
  EXPECT_TRUE(img.Ok()) << img.ErrorMessage();
  return img.Ok() ? img.Value() : Image{};
}

}  // namespace

TEST(PictureTest, RedCubeInFrontOfTheCameraCoversTheCentre) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 64);
  rw.AddCamera();
  rw.AddObject("Cube", "builtin/box", ColorMaterial(kRed), Vec3(0, 0, 3));
  Image img = Render(rw);
  ASSERT_EQ(img.Width, 64);
  const uint8_t* c = img.At(32, 32);
  EXPECT_GT(c[0], 240);
  EXPECT_LT(c[1], 15);
  EXPECT_LT(c[2], 15);
  const uint8_t* corner = img.At(1, 1);
  EXPECT_LT(corner[0], 15) << "the cube is small in the view; the corner shows the clear colour";
}

TEST(PictureTest, LitCubeFacingTheSunIsBrighterThanItsShadowedSide) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 64);
  rw.AddCamera(Vec3(0, 0, -3));
  auto& cube = rw.AddObject("Cube", "builtin/box", ColorMaterial(Color(1), "Lit"));
  cube.Object().SetRotation(FromEuler(Vec3(0, 45, 0)));
  auto& sun = rw.world.CreateObject("Sun");
  sun.SetRotation(LookRotation(Vec3(1, 0, 0.2f)));  // shines from the left
  sun.AddComponent<Light>();
  Image img = Render(rw);
  // The face turned to the left (towards -x) gets the sun; the right one ambient only.
  EXPECT_GT(int(img.At(22, 32)[0]), int(img.At(42, 32)[0]) + 40);
}

TEST(PictureTest, HalfTransparentMaterialBlendsWithWhatIsBehind) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 64);
  rw.AddCamera();
  rw.AddObject("Back", "builtin/quad", ColorMaterial(Color(0, 0, 1, 1)), Vec3(0, 0, 5)).Object().SetLocalScale(Vec3(20));
  auto front = ColorMaterial(Color(1, 0, 0, 0.5f));
  MakeTransparent(*front);
  rw.AddObject("Front", "builtin/quad", front, Vec3(0, 0, 2)).Object().SetLocalScale(Vec3(20));
  Image img = Render(rw);
  EXPECT_TRUE(PicturesMatch(img, Filled(64, 64, Color(0.5f, 0, 0.5f, 1)), "half-transparent"));
}

TEST(PictureTest, PlaneOfAlphaOneDirectlyInFrontOfTheCameraCoversTheView) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 64);
  rw.AddCamera();
  rw.AddObject("Scenery", "builtin/box", ColorMaterial(kRed), Vec3(0, 0, 4));
  auto cover = ColorMaterial(kBlack);
  MakeTransparent(*cover);  // the fade keeps the transparent set-up until alpha reaches 1
  auto& plane = rw.AddObject("FadingPlane", "builtin/quad", cover, Vec3(0, 0, 0.05f));
  plane.Object().SetLocalScale(Vec3(1));
  Image img = Render(rw);
  EXPECT_TRUE(PicturesMatch(img, Filled(64, 64, kBlack), "fading-plane", 4, 0.0));
}

TEST(PictureTest, IndirectDrawReadsInstanceMatricesFromTheMaterialBuffer) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 64);
  rw.AddCamera();
  auto mesh = rw.assets.Load<Mesh>("builtin/box").Value();
  auto mat = ColorMaterial(Color(0, 1, 0, 1));
  // Two instances, left and right of the centre; the centre stays empty.
  struct Props {
    Mat4 m, inv;
  } props[2];
  props[0].m = Trs(Vec3(-1.2f, 0, 4), Identity(), Vec3(1));
  props[1].m = Trs(Vec3(1.2f, 0, 4), Identity(), Vec3(1));
  for (auto& p : props) p.inv = glm::inverse(p.m);
  auto data = std::make_shared<GpuBuffer>(2, 128);
  data->SetBytes(props, sizeof props);
  mat->SetBuffer("VisibleShaderDataBuffer", data);
  const SubMesh sub = SubMeshOf(*mesh, 0);
  const uint32_t args[5] = {sub.IndexCount, 2, sub.IndexStart, 0, 0};
  auto argsBuffer = std::make_shared<GpuBuffer>(1, 20, GpuBufferKind::IndirectArguments);
  argsBuffer->SetBytes(args, sizeof args);
  rw.renderer->DrawMeshInstancedIndirect(mesh, 0, mat, Bounds{Vec3(-3, -1, 3), Vec3(3, 1, 5)}, argsBuffer);
  Image img = Render(rw);
  EXPECT_GT(img.At(16, 32)[1], 200);
  EXPECT_GT(img.At(48, 32)[1], 200);
  EXPECT_LT(img.At(32, 32)[1], 20);
}

TEST(PictureTest, ChangedMeshIsUploadedAgainAndLabelsDrawText) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 64);
  rw.AddCamera();
  auto palette = rw.assets.Load<Texture>("textures/palette.png");
  ASSERT_TRUE(palette.Ok()) << palette.ErrorMessage();
  auto mat = ColorMaterial(Color(1));
  mat->SetTexture("_BaseMap", palette.Value());
  auto mesh = MakeBox();
  auto& r = rw.AddObject("Cube", "builtin/box", mat, Vec3(0, 0, 3));
  r.Object().GetComponent<MeshFilter>()->SharedMesh.Ptr = mesh;
  mesh->SetAllUV(Vec2(0.125f, 0.125f));  // Red1
  Image first = Render(rw);
  mesh->SetAllUV(Vec2(0.875f, 0.125f));  // White
  Image second = Render(rw);
  EXPECT_GT(first.At(32, 32)[0], 180);
  EXPECT_LT(first.At(32, 32)[1], 90);
  EXPECT_GT(second.At(32, 32)[1], 230);

  auto& label = rw.world.CreateObject("Label");
  label.SetPosition(Vec3(0, 0, 1.5f));
  auto& text = label.AddComponent<TextLabel>();
  text.Text = "HH";
  text.FontSize = 0.5f;
  text.TextColor = Color(0, 0, 1, 1);
  Image withText = Render(rw);
  int blue = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (withText.At(x, y)[2] > 128 && withText.At(x, y)[0] < 128) ++blue;
  EXPECT_GT(blue, 30) << "the label's glyphs cover part of the view";
}

TEST(PictureTest, ScreenshotOfTheNextFrameIsWrittenAsPng) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 32);
  rw.AddCamera().ClearColor = Color(0, 1, 0, 1);
  const std::string path = PictureOutputDir() + "/screenshot-test.png";
  std::filesystem::remove(path);
  bool reported = false;
  rw.renderer->RequestScreenshot(path, [&](const Result<void>& r) { reported = r.Ok(); });
  rw.Frame();
  ASSERT_TRUE(reported);
  auto img = ReadPng(path);
  ASSERT_TRUE(img.Ok()) << img.ErrorMessage();
  EXPECT_TRUE(PicturesMatch(img.Value(), Filled(32, 32, Color(0, 1, 0, 1)), "screenshot"));
}

TEST(PictureTest, CubeCastsAShadowOnlyWhileItsShadowCasterPassIsOn) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 64);
  // Looking straight down at a floor (+x to the right); the sun shines down and towards +x, so
  // the cube's shadow falls to its right. The floor to its left is lit alike in both frames.
  rw.AddCamera(Vec3(0, 6, 0), LookRotation(Vec3(0, -1, 0), kForward));
  rw.AddObject("Floor", "builtin/plane", ColorMaterial(Color(1), "Lit"));
  auto casterMat = ColorMaterial(Color(1), "Lit");
  auto& cube = rw.AddObject("Cube", "builtin/box", casterMat, Vec3(0, 1, 0));
  auto& sun = rw.world.CreateObject("Sun");
  sun.SetRotation(LookRotation(Vec3(1, -1, 0), kForward));
  sun.AddComponent<Light>().ShadowStrength = 1.0f;
  Image shadowed = Render(rw);
  const int right = 45, left = 19, row = 32;
  EXPECT_LT(int(shadowed.At(right, row)[0]) + 40, int(shadowed.At(left, row)[0])) << "the shadow darkens the floor";

  // Moving (it leaves the static map for the moving casters' one), the cube's shadow goes along.
  Image moving;
  for (int i = 1; i <= 5; ++i) {
    cube.Object().SetPosition(Vec3(0, 1, -0.1f * static_cast<float>(i)));
    moving = Render(rw);
  }
  ASSERT_GT(rw.renderer->LastFrameStats().ShadowDrawCalls, 0);
  EXPECT_FALSE(rw.renderer->LastFrameStats().StaticShadowsRedrawn);
  EXPECT_LT(int(moving.At(right, row + 1)[0]) + 40, int(moving.At(left, row + 1)[0])) << "the moving cube's shadow";

  casterMat->SetShaderPassEnabled("ShadowCaster", false);
  Image unshadowed = Render(rw);
  EXPECT_NEAR(int(unshadowed.At(right, row)[0]), int(unshadowed.At(left, row)[0]), 6) << "no caster, no shadow";
}

// Under the garden look's bright sun (32 degrees high, 2.5 times, shadows of strength 0.7, the
// game's 2048 map over 25 m) a thin post standing on the lawn and a ball lying on it darken the
// lawn next to them toward the light's direction, near their foot as well as farther off. The
// sunlit light's shoulder once took most of the shadows' depth (the shade kept 0.87 of the sun
// instead of half), and a bias of 30 cm along the light swallowed what stands lower than that.
TEST(PictureTest, APostAndABallOnTheLawnCastShadowsUnderABrightSun) {
  RenderWorld rw;
  RenderDesc desc;
  desc.Output = RenderOutput::Headless;
  desc.Width = desc.Height = 128;
  desc.ShadowMapSize = 2048;
  if (std::string why = rw.Enable(desc); !why.empty()) GTEST_SKIP() << "no headless OpenGL: " << why;
  auto& env = rw.world.CreateObject("Look").AddComponent<Environment>();
  auto rgb = [](int r, int g, int b) { return Color(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); };
  env.SunAngles = Vec3(32, 90, 0);  // the garden's height; shining toward +x (the picture's right)
  env.SunColor = rgb(255, 241, 220);
  env.SunIntensity = 2.5f;
  env.AmbientSky = rgb(159, 187, 224);
  env.AmbientGround = rgb(109, 106, 76);
  env.AmbientIntensity = 1.0f;
  rw.world.CreateObject("Sun").AddComponent<Light>().ShadowStrength = 0.7f;
  // Straight down from 0.8 m (+x to the right, +z up): 138.6 pixels a metre on the lawn.
  rw.AddCamera(Vec3(0, 0.8f, 0), LookRotation(Vec3(0, -1, 0), kForward));
  auto pixel = [](float x, float z) {
    return std::pair<int, int>(64 + int(std::lround(x * 138.6f)), 64 - int(std::lround(z * 138.6f)));
  };
  rw.AddObject("Lawn", "builtin/plane", ColorMaterial(rgb(90, 160, 70), "Lit"));
  auto& post = rw.AddObject("Post", "builtin/box", ColorMaterial(Color(1), "Lit"), Vec3(-0.3f, 0.25f, 0.2f));
  post.Object().SetLocalScale(Vec3(0.04f, 0.5f, 0.04f));
  auto& ball = rw.AddObject("Ball", "builtin/sphere", ColorMaterial(Color(0.8f, 0.1f, 0.1f, 1), "Lit"), Vec3(-0.3f, 0.05f, -0.2f));
  ball.Object().SetLocalScale(Vec3(0.1f));
  Image img = Render(rw);
  ASSERT_EQ(img.Width, 128);
  auto green = [&](float x, float z) {
    auto [px, py] = pixel(x, z);
    return int(img.At(px, py)[1]);
  };
  {
    auto [bx, by] = pixel(-0.3f, -0.2f);
    ASSERT_GT(int(img.At(bx, by)[0]), int(img.At(bx, by)[1]) + 40) << "the ball is where the picture's scale puts it";
  }
  const int open = green(-0.05f, 0.0f);
  EXPECT_NEAR(green(0.3f, 0.0f), open, 4) << "open lawn is lit alike";
  const struct {
    float x, z;
    const char* what;
  } shaded[] = {
      {-0.13f, 0.2f, "the post's shadow 17 cm from it (from 11 cm up the post)"},
      {0.1f, 0.2f, "the post's shadow 40 cm from it"},
      {-0.19f, -0.2f, "the ball's shadow beside it"},
  };
  for (const auto& s : shaded)
    EXPECT_LT(green(s.x, s.z) * 100, open * 85) << s.what << ": " << green(s.x, s.z) << " against " << open;
}

// Headless screenshots draw only their own frame. A caster that moved and came to rest while
// frames went undrawn must still stand in the static shadow map of the picture.
TEST(PictureTest, AScreenshotDrawnAloneShowsWhatEveryFrameDrawnWouldShow) {
  auto picture = [](bool onlyScreenshots, Image* before) {
    RenderWorld rw;
    RenderDesc desc;
    desc.Output = RenderOutput::Headless;
    desc.Width = desc.Height = 64;
    desc.ShadowMapSize = 256;
    if (std::string why = rw.Enable(desc); !why.empty()) return std::optional<Image>();
    rw.AddCamera(Vec3(0, 6, 0), LookRotation(Vec3(0, -1, 0), kForward));
    rw.AddObject("Floor", "builtin/plane", ColorMaterial(Color(1), "Lit"));
    auto& cube = rw.AddObject("Cube", "builtin/box", ColorMaterial(Color(1), "Lit"), Vec3(0, 1, 0));
    auto& sun = rw.world.CreateObject("Sun");
    sun.SetRotation(LookRotation(Vec3(1, -1, 0), kForward));
    sun.AddComponent<Light>().ShadowStrength = 1.0f;
    if (before) *before = Render(rw);
    else rw.Frame();
    rw.renderer->SetDrawsOnlyScreenshots(onlyScreenshots);
    for (int i = 1; i <= 10; ++i) {
      cube.Object().SetPosition(Vec3(-0.15f * static_cast<float>(i), 1, 0.1f * static_cast<float>(i)));
      rw.Frame();
    }
    for (int i = 0; i < 60; ++i) rw.Frame();  // at rest: its shadow goes into the static map
    const std::string path = PictureOutputDir() + "/alone-" + std::to_string(onlyScreenshots) + ".png";
    rw.renderer->RequestScreenshot(path);
    rw.Frame();
    EXPECT_TRUE(rw.renderer->LastFrameStats().StaticShadowsRedrawn == onlyScreenshots)
        << "drawn alone, the picture redraws the map its undrawn frames wanted redrawn";
    auto img = ReadPng(path);
    EXPECT_TRUE(img.Ok()) << img.ErrorMessage();
    return img.Ok() ? std::optional<Image>(img.Value()) : std::optional<Image>(Image{});
  };
  Image first;
  const std::optional<Image> everyFrame = picture(false, &first);
  if (!everyFrame) GTEST_SKIP() << "no headless OpenGL";
  const std::optional<Image> alone = picture(true, nullptr);
  ASSERT_TRUE(alone);
  EXPECT_FALSE(PicturesMatch(*everyFrame, first, "cube-moved", 10, 0.005)) << "the cube and its shadow moved";
  EXPECT_TRUE(PicturesMatch(*alone, *everyFrame, "drawn-alone", 2, 0.0));
}

TEST(PictureTest, WindowShowsTheSceneWhereADisplayExists) {
  RenderWorld rw;
  RenderDesc desc;
  desc.Output = RenderOutput::Window;
  desc.Width = 160;
  desc.Height = 120;
  if (std::string why = rw.Enable(desc); !why.empty()) GTEST_SKIP() << "no window here: " << why;
  EXPECT_NE(rw.world.Get<WindowInput>(), nullptr);
  rw.AddCamera();
  rw.AddObject("Cube", "builtin/box", ColorMaterial(kRed), Vec3(0, 0, 3));
  const std::string path = PictureOutputDir() + "/window-test.png";
  bool written = false;
  rw.renderer->RequestScreenshot(path, [&](const Result<void>& r) { written = r.Ok(); });
  rw.Frame();
  ASSERT_TRUE(written);
  auto img = ReadPng(path);
  ASSERT_TRUE(img.Ok()) << img.ErrorMessage();
  EXPECT_EQ(img->Width, 160);
  EXPECT_GT(img->At(80, 60)[0], 200);
  EXPECT_FALSE(rw.world.QuitRequested());
}

TEST(PictureTest, AnEnvironmentsSkyFadesUpFromTheHorizonAndShowsTheSun) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 64);
  auto& env = rw.world.CreateObject("Look").AddComponent<Environment>();
  env.SkyZenith = Color(0.1f, 0.2f, 0.8f, 1);
  env.SkyHorizon = Color(0.9f, 0.8f, 0.6f, 1);
  env.SunAngles = Vec3(10, 180, 0);  // shining toward -z: low in the sky ahead of the camera
  env.SunGlow = 0.0f;
  rw.AddCamera(Vec3(0, 1, 0), FromEuler(Vec3(-20, 0, 0))).FieldOfView = 90.0f;  // looking a little up
  Image img = Render(rw);
  const uint8_t* top = img.At(5, 1);
  const uint8_t* low = img.At(5, 56);
  EXPECT_GT(int(top[2]) - int(top[0]), 60) << "toward the zenith: blue";
  EXPECT_GT(int(low[0]), int(low[2])) << "near the horizon: warm";
  // The sun is 10 degrees up, straight ahead: 10 degrees below the view's centre.
  int sunny = 0;
  for (int y = 32; y < 64; ++y)
    for (int x = 28; x < 36; ++x) sunny += img.At(x, y)[0] > 250 && img.At(x, y)[1] > 240 && img.At(x, y)[2] > 200;
  EXPECT_GT(sunny, 0) << "the sun's disc";
  EXPECT_EQ(int(img.At(5, 1)[0]), int(img.At(58, 1)[0])) << "a gradient by height only, away from the sun";
}

TEST(PictureTest, MultisamplingSmoothsEdgesAndTheSettingTurnsItOff) {
  RenderWorld rw;
  REQUIRE_HEADLESS(rw, 64);
  rw.AddCamera();
  rw.AddObject("Cube", "builtin/box", ColorMaterial(Color(1)), Vec3(0, 0, 3)).Object().SetRotation(FromEuler(Vec3(0, 0, 30)));
  auto blended = [](const Image& img) {
    int n = 0;
    for (size_t i = 0; i < img.Pixels.size(); i += 4) n += img.Pixels[i] > 20 && img.Pixels[i] < 235;
    return n;
  };
  rw.world.Get<DisplaySettings>()->Samples = 4;
  const int smooth = blended(Render(rw));
  rw.world.Get<DisplaySettings>()->Samples = 1;
  const int hard = blended(Render(rw));
  EXPECT_GT(smooth, 40) << "the slanted edges take part-covered pixels";
  EXPECT_EQ(hard, 0) << "one sample: every pixel is in or out";
}
