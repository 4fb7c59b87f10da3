// The renderer's frame on the recording backend: views, culling, order, shadows, instancing,
// material instances, immediate quads and text, particles and window input.
#include <gtest/gtest.h>

#include "engine/render/DisplaySettings.h"
#include "engine/render/GpuBuffer.h"
#include "engine/render/Light.h"
#include "engine/render/ParticleEffect.h"
#include "engine/render/RecordingBackend.h"
#include "engine/render/TextLabel.h"
#include "engine/render/WindowInput.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace engine;
using namespace render_test;

namespace {

// Gives each test a fresh RenderWorld on the recording backend, which keeps a list of draws
// instead of a picture to read back. The tests share one course: build a scene or submit draws,
// call rw.Frame(), then compare Stats() and Backend().Draws(). Both describe the last frame, so
// they are asked for again after each Frame().
struct RecordingTest : ::testing::Test {
  RenderWorld rw;
  // Enable returns an empty string on success and the reason otherwise. A fatal failure here keeps
  // gtest from running the test body, so the tests can use rw.renderer without checking it.
  void SetUp() override { ASSERT_EQ(rw.Enable({}), ""); }
  // The cast is unchecked. It holds because SetUp enables the world with a default description,
  // which selects the recording backend; another output there would make this undefined behaviour.
  RecordingBackend& Backend() { return static_cast<RecordingBackend&>(rw.renderer->Backend()); }
  const FrameStats& Stats() { return rw.renderer->LastFrameStats(); }
  // Lists the materials of one view in the order drawn. View 0 is the main view; the shadow maps
  // record their draws under negative numbers, -1 for the static map and -2 for the moving one, so
  // unfiltered records would mix in casters.
  std::vector<const Material*> DrawnMaterials(int view = 0) {
    std::vector<const Material*> out;
    for (const auto& d : Backend().Draws())
      if (d.View == view) out.push_back(d.Mat);
    return out;
  }
};

}  // namespace

TEST_F(RecordingTest, MainCameraIsTheTaggedEnabledOneElseTheFirstEnabled) {
  EXPECT_EQ(Camera::Main(rw.world), nullptr);
  SceneObject& a = rw.world.CreateObject("A");
  Camera& first = a.AddComponent<Camera>();
  SceneObject& b = rw.world.CreateObject("B");
  Camera& tagged = b.AddComponent<Camera>();
  EXPECT_EQ(Camera::Main(rw.world), &first);
  // The tag has to win over creation order: B was made second and is chosen only from here on.
  b.SetTag("MainCamera");
  EXPECT_EQ(Camera::Main(rw.world), &tagged);
  tagged.SetEnabled(false);
  EXPECT_EQ(Camera::Main(rw.world), &first);
  // The tagged camera is still disabled, so an inactive object on the other one leaves no
  // candidate at all. An inactive object rules its camera out just as a disabled component does.
  a.SetActive(false);
  EXPECT_EQ(Camera::Main(rw.world), nullptr);
  rw.Frame();
  EXPECT_EQ(Stats().Views, 0) << "no camera, nothing drawn";
}

TEST_F(RecordingTest, ObjectsOutsideTheViewAreCulledAndOpaqueDrawsFrontToBackBeforeTransparentBackToFront) {
  rw.AddCamera();
  auto opaque = ColorMaterial(Color(1));
  auto glass = ColorMaterial(Color(1, 1, 1, 0.5f));
  MakeTransparent(*glass);
  // Within each pair the objects are added in the reverse of the expected drawing order, far
  // before near for opaque and near before far for glass, so drawing in order of creation would
  // fail the test.
  auto& far = rw.AddObject("Far", "builtin/box", opaque, Vec3(0, 0, 9));
  auto& near = rw.AddObject("Near", "builtin/box", opaque, Vec3(0, 0, 3));
  auto& glassNear = rw.AddObject("GlassNear", "builtin/box", glass, Vec3(0.5f, 0, 4));
  auto& glassFar = rw.AddObject("GlassFar", "builtin/box", glass, Vec3(-0.5f, 0, 8));
  rw.AddObject("Behind", "builtin/box", opaque, Vec3(0, 0, -5));
  rw.AddObject("Aside", "builtin/box", opaque, Vec3(50, 0, 5));
  rw.Frame();
  EXPECT_EQ(Stats().DrawCalls, 4);
  EXPECT_EQ(Stats().Culled, 2);
  const auto& draws = Backend().Draws();
  ASSERT_EQ(draws.size(), 4u);
  // Column 3 of a model matrix is its translation. Each visible object has its own z (3, 9, 8, 4),
  // so z alone tells which object a draw belongs to.
  auto zOf = [](const RecordingBackend::DrawRecord& d) { return d.Model[3].z; };
  EXPECT_EQ(zOf(draws[0]), near.Object().Position().z);
  EXPECT_EQ(zOf(draws[1]), far.Object().Position().z);
  EXPECT_EQ(zOf(draws[2]), glassFar.Object().Position().z);
  EXPECT_EQ(zOf(draws[3]), glassNear.Object().Position().z);
  EXPECT_EQ(Stats().MaterialChanges, 2) << "opaque draws share one material, transparent ones another";
}

TEST_F(RecordingTest, ShadowsAreCastOnlyWhereTheShadowCasterPassIsOnAndTheRendererCasts) {
  rw.AddCamera();
  auto casts = ColorMaterial(Color(1), "Lit");
  auto noPass = ColorMaterial(Color(1), "Lit");
  noPass->SetShaderPassEnabled("ShadowCaster", false);
  rw.AddObject("Caster", "builtin/box", casts, Vec3(0, 0, 3));
  rw.AddObject("NoPass", "builtin/box", noPass, Vec3(1, 0, 3));
  // This one shares its material with Caster, so only the renderer's own flag can keep it out of
  // the shadow map.
  rw.AddObject("RendererOff", "builtin/box", casts, Vec3(-1, 0, 3)).CastShadows = false;
  rw.Frame();
  EXPECT_EQ(Stats().ShadowDrawCalls, 0) << "no light, no shadow pass";
  rw.world.CreateObject("Sun").AddComponent<Light>();
  rw.Frame();
  EXPECT_EQ(Stats().ShadowDrawCalls, 1);
  // All three boxes still appear in the main view, and the shadow draw is counted apart from them.
  EXPECT_EQ(Stats().DrawCalls, 3);
}

TEST_F(RecordingTest, TheStaticShadowMapIsRedrawnOnlyWhenWhatStandsStillChanges) {
  rw.AddCamera(Vec3(0, 1.6f, 0));
  auto lit = ColorMaterial(Color(1), "Lit");
  rw.AddObject("Post", "builtin/box", lit, Vec3(-1, 0, 3));
  auto& ball = rw.AddObject("Ball", "builtin/sphere", lit, Vec3(1, 0, 3));
  SceneObject& sun = rw.world.CreateObject("Sun");
  sun.SetRotation(FromEuler(Vec3(50, -30, 0)));
  sun.AddComponent<Light>();
  // Counts recorded draws per shadow map: -1 is the map of what stands still, -2 that of moving
  // casters. Unlike Stats().ShadowDrawCalls, which counts the draws issued this frame, the records
  // for -1 also cover a map kept from an earlier frame.
  auto shadowDraws = [&](int map) {
    int n = 0;
    for (const auto& d : Backend().Draws()) n += d.View == map;
    return n;
  };
  rw.Frame();
  EXPECT_TRUE(Stats().StaticShadowsRedrawn) << "the first frame draws it";
  EXPECT_EQ(Stats().ShadowDrawCalls, 2);
  rw.Frame();
  EXPECT_FALSE(Stats().StaticShadowsRedrawn) << "nothing changed";
  EXPECT_EQ(Stats().ShadowDrawCalls, 0);
  EXPECT_EQ(shadowDraws(-1), 2) << "what the kept map holds";

  // The ball rolls: it leaves the static map (redrawn once without it) for the moving one.
  for (int i = 0; i < 10; ++i) {
    // Starts at 3.05 rather than the ball's first z of 3, so frame 0 is already a move and
    // triggers the single redraw. The later steps of 5 cm touch only the moving map.
    ball.Object().SetPosition(Vec3(1, 0, 3.05f + 0.05f * static_cast<float>(i)));
    rw.Frame();
    EXPECT_EQ(Stats().StaticShadowsRedrawn, i == 0) << "frame " << i;
    EXPECT_EQ(shadowDraws(-2), 1) << "the ball, every frame";
  }
  // Written again where it already is (a body at rest): still standing.
  ball.Object().SetPosition(ball.Object().Position());
  // The number of frames a caster must rest is not fixed here, only that it is at most 60. The
  // loop stops on the very frame of the redraw, so the counts below describe that frame: post and
  // ball in the static map, nothing in the moving one.
  bool settledBack = false;
  for (int i = 0; i < 60 && !settledBack; ++i) {
    rw.Frame();
    settledBack = Stats().StaticShadowsRedrawn;
  }
  EXPECT_TRUE(settledBack) << "once it rests, the static map takes it back";
  EXPECT_EQ(Stats().ShadowDrawCalls, 2);
  EXPECT_EQ(shadowDraws(-2), 0);
  rw.Frame();
  EXPECT_FALSE(Stats().StaticShadowsRedrawn);

  sun.SetRotation(FromEuler(Vec3(40, -30, 0)));
  rw.Frame();
  EXPECT_TRUE(Stats().StaticShadowsRedrawn) << "the light turned";
}

TEST_F(RecordingTest, BothEyesOfALayeredTargetAreOnePass) {
  // Both views name the same target and differ in Layer, which is what lets the renderer join them
  // into one pass. CollectViews uses main without a null check, so a camera must exist before
  // Frame().
  struct Eyes : ViewProvider {
    std::unique_ptr<RenderTarget> both;
    void CollectViews(World&, Camera* main, std::vector<ViewDesc>& views) override {
      for (int eye = 0; eye < 2; ++eye) {
        ViewDesc v;
        // The eyes sit 3 cm to either side along the world's x axis, which is the camera's own
        // right only while it is not turned. Position stays the camera's own, the same for both
        // views.
        v.View = ViewMatrixOf(main->Object().Position() + Vec3(eye == 0 ? -0.03f : 0.03f, 0, 0), main->Object().Rotation());
        v.Projection = main->ProjectionMatrix(1.0f);
        v.Position = main->Object().Position();
        v.Target = both.get();
        v.Layer = eye;
        views.push_back(v);
      }
    }
  } eyes;
  eyes.both = rw.renderer->CreateRenderTarget(RenderTargetDesc{40, 30, 2});
  ASSERT_EQ(eyes.both->Layers(), 2);
  rw.renderer->SetViewProvider(&eyes);
  rw.AddCamera();
  rw.AddObject("Cube", "builtin/box", ColorMaterial(Color(1)), Vec3(0, 0, 3));
  rw.AddObject("Second", "builtin/box", ColorMaterial(Color(1)), Vec3(1, 0, 3));
  rw.Frame();
  EXPECT_EQ(Stats().Views, 2);
  EXPECT_EQ(Stats().Passes, 1);
  EXPECT_EQ(Stats().DrawCalls, 2) << "one draw per object for both eyes";
  // The renderer belongs to the fixture and outlives this local provider, so it must let go of the
  // pointer before eyes is destroyed.
  rw.renderer->SetViewProvider(nullptr);
}

TEST_F(RecordingTest, MaterialsGivesTheRendererItsOwnCopiesWhichAreDrawnInstead) {
  rw.AddCamera();
  auto shared = ColorMaterial(Color(1));
  auto& a = rw.AddObject("A", "builtin/box", shared, Vec3(0, 0, 3));
  auto& b = rw.AddObject("B", "builtin/box", shared, Vec3(1, 0, 3));
  EXPECT_EQ(a.DrawnMaterial(0), shared.get());
  // The first access makes the renderer's private copy; from then on it is drawn in place of the
  // shared material, and changes to it leave B's look alone.
  Material* own = a.GetMaterial();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, shared.get());
  EXPECT_EQ(a.Materials()[0].get(), own) << "made once";
  own->SetColor(Color(1, 0, 0, 0.5f));
  EXPECT_EQ(shared->GetColor(), Color(1.0f));
  EXPECT_EQ(a.DrawnMaterial(0), own);
  EXPECT_EQ(b.DrawnMaterial(0), shared.get());
  rw.Frame();
  auto drawn = DrawnMaterials();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), own), drawn.end());
  a.SetSharedMaterial(ColorMaterial(Color(0, 1, 0, 1)));
  EXPECT_NE(a.DrawnMaterial(0), own) << "a new shared material replaces the copy";
  a.SetEnabled(false);
  rw.Frame();
  // Only B is left to draw.
  EXPECT_EQ(Stats().DrawCalls, 1) << "a disabled renderer draws nothing";
}

TEST_F(RecordingTest, InstancedDrawsCountOneCallPerBatchAndIndirectDrawsNeedTheirBuffers) {
  rw.AddCamera();
  auto mesh = rw.assets.Load<Mesh>("builtin/box").Value();
  auto mat = ColorMaterial(Color(1));
  // More matrices than one draw takes: of the 1100, 1023 are drawn and the other 77 are dropped,
  // not moved to a second call. With the batch of 10 that makes 2 calls and 1033 instances.
  std::vector<Mat4> matrices(1100, Trs(Vec3(0, 0, 5), Identity(), Vec3(1)));
  rw.renderer->DrawMeshInstanced(mesh, 0, mat, matrices);
  rw.renderer->DrawMeshInstanced(mesh, 0, mat, std::span(matrices).first(10));
  rw.renderer->DrawMeshInstanced(mesh, 0, mat, std::vector<Mat4>(3, Trs(Vec3(0, 0, -5), Identity(), Vec3(1))));
  rw.Frame();
  EXPECT_EQ(Stats().InstancedDrawCalls, 2) << "the batch behind the camera is culled";
  EXPECT_EQ(Stats().Instances, 1023 + 10) << "at most 1023 matrices per draw";
  rw.Frame();
  EXPECT_EQ(Stats().DrawCalls, 0) << "submissions last one frame";

  auto args = std::make_shared<GpuBuffer>(1, 20, GpuBufferKind::IndirectArguments);
  // The argument words are index count, instance count, first index, base vertex and first
  // instance: 36 indices are a box's 12 triangles, drawn 500 times. Five words of 4 bytes fill the
  // buffer's single 20-byte element.
  const uint32_t words[5] = {36, 500, 0, 0, 0};
  args->SetBytes(words, sizeof words);
  const Bounds box{Vec3(-1, -1, 4), Vec3(1, 1, 6)};
  rw.renderer->DrawMeshInstancedIndirect(mesh, 0, mat, box, args);
  rw.Frame();
  EXPECT_EQ(Stats().IndirectDrawCalls, 0) << "no per-instance data bound to the material";
  // One element per instance, 128 bytes each: room for two 4x4 float matrices of 64 bytes.
  auto data = std::make_shared<GpuBuffer>(500, 128);
  mat->SetBuffer("VisibleShaderDataBuffer", data);
  // Submitted again because the earlier call lasted only for its own frame, even though it drew
  // nothing.
  rw.renderer->DrawMeshInstancedIndirect(mesh, 0, mat, box, args);
  rw.Frame();
  EXPECT_EQ(Stats().IndirectDrawCalls, 1);
  EXPECT_EQ(Stats().Instances, 500);
  args->Release();
  rw.renderer->DrawMeshInstancedIndirect(mesh, 0, mat, box, args);
  rw.Frame();
  EXPECT_EQ(Stats().IndirectDrawCalls, 0) << "released arguments draw nothing";
}

TEST_F(RecordingTest, ResolutionScaleSizesTheMainView) {
  rw.AddCamera();
  Backend().SetOutputSize(200, 100);
  // Half of the 200 by 100 output gives a 100 by 50 view. The setting is read anew for each frame,
  // so setting it back to 1 takes effect at the next one.
  rw.world.Get<DisplaySettings>()->EyeTextureResolutionScale = 0.5f;
  rw.Frame();
  EXPECT_EQ(Stats().ViewWidth, 100);
  EXPECT_EQ(Stats().ViewHeight, 50);
  rw.world.Get<DisplaySettings>()->EyeTextureResolutionScale = 1.0f;
  rw.Frame();
  EXPECT_EQ(Stats().ViewWidth, 200);
}

TEST_F(RecordingTest, ViewProviderDrawsOneViewPerEyeIntoItsOwnTarget) {
  // Unlike two layers of one target, two separate targets cannot share a pass, so the single cube
  // costs one draw per eye.
  struct Eyes : ViewProvider {
    std::unique_ptr<RenderTarget> left, right;
    void CollectViews(World&, Camera* main, std::vector<ViewDesc>& views) override {
      for (auto* t : {left.get(), right.get()}) {
        ViewDesc v;
        v.View = main->ViewMatrix();
        v.Projection = main->ProjectionMatrix(1.0f);
        v.Target = t;
        views.push_back(v);
      }
    }
  } eyes;
  eyes.left = rw.renderer->CreateRenderTarget(40, 30);
  eyes.right = rw.renderer->CreateRenderTarget(40, 30);
  rw.renderer->SetViewProvider(&eyes);
  rw.AddCamera();
  rw.AddObject("Cube", "builtin/box", ColorMaterial(Color(1)), Vec3(0, 0, 3));
  rw.Frame();
  EXPECT_EQ(Stats().Views, 2);
  EXPECT_EQ(Stats().DrawCalls, 2);
  EXPECT_EQ(Backend().ViewSizes(), (std::vector<std::pair<int, int>>{{40, 30}, {40, 30}}));
  // Unset before the local provider and its targets go out of scope, since the renderer lives on
  // in the fixture.
  rw.renderer->SetViewProvider(nullptr);
}

TEST_F(RecordingTest, QuadsAreClippedInTheirPlaneAndBatchedByTexture) {
  rw.AddCamera();
  QuadDesc q;
  q.Min = Vec2(0, 0);
  q.Max = Vec2(2, 2);
  q.Clip = true;
  // Cuts the quad from x 0..2 down to 1..2 and leaves y whole. The left edge then lies (1 - 0) /
  // (2 - 0) = 0.5 of the way across the texture, which is the U expected below.
  q.ClipMin = Vec2(1, -5);
  q.ClipMax = Vec2(5, 5);
  rw.renderer->DrawQuad(q);
  QuadDesc outside = q;
  // The clip rectangle now spans 3..5 on both axes and the quad ends at 2, so nothing of it is
  // left.
  outside.ClipMin = Vec2(3, 3);
  rw.renderer->DrawQuad(outside);
  QuadDesc sameTexture;
  rw.renderer->DrawQuad(sameTexture);
  QuadDesc other;
  other.Picture = Texture::Solid(255, 0, 0, 255);
  rw.renderer->DrawQuad(other);
  rw.Frame();
  const RenderFrame& f = rw.renderer->LastFrame();
  // Three quads of four vertices remain, vertex 0 at the minimum corner and vertex 3 at the
  // maximum. The first two share the default picture and so one batch; the red texture starts the
  // second.
  ASSERT_EQ(f.QuadVertices.size(), 12u) << "the quad outside its clip rectangle is dropped";
  EXPECT_EQ(f.QuadVertices[0].Position, Vec3(1, 0, 0));
  EXPECT_EQ(f.QuadVertices[0].UV, Vec2(0.5f, 0.0f)) << "the texture is cut with the quad";
  EXPECT_EQ(f.QuadVertices[3].Position, Vec3(2, 2, 0));
  EXPECT_EQ(Stats().QuadBatches, 2);
}

TEST_F(RecordingTest, TextRunsAndLabelsBecomeGlyphQuadsAlignedAsAsked) {
  rw.AddCamera();
  ASSERT_NE(rw.renderer->DefaultFont(), nullptr);
  const float width = rw.renderer->MeasureText("Hi", 1.0f);
  EXPECT_GT(width, 0.5f);
  TextRunDesc run;
  run.Text = "Hi";
  run.Alignment = TextAlignment::Right;
  run.Position = Vec2(10, 0);
  rw.renderer->DrawText(run);
  rw.Frame();
  const auto& v = rw.renderer->LastFrame().QuadVertices;
  // Four vertices for each of the two glyphs.
  ASSERT_EQ(v.size(), 8u);
  float maxX = -1e9f, minX = 1e9f;
  for (const auto& q : v) {
    maxX = std::max(maxX, q.Position.x);
    minX = std::min(minX, q.Position.x);
  }
  // Glyph quads reach an eighth of an em past the ink: the margin of their distance fields.
  EXPECT_LE(maxX, 10.0f + 0.13f);
  // Right alignment puts the end of the text at x = 10, so its start lies about one measured width
  // to the left; the 0.2 leaves room for the glyph margin.
  EXPECT_GT(minX, 10.0f - width - 0.2f);

  auto& label = rw.world.CreateObject("Label").AddComponent<TextLabel>();
  label.SetText("A B\nC");
  rw.Frame();
  // One quad each for A, B and C. The run drawn before adds none, as it was submitted for its own
  // frame only.
  EXPECT_EQ(Stats().Quads, 3) << "spaces and line breaks draw nothing";
  label.Object().SetActive(false);
  rw.Frame();
  EXPECT_EQ(Stats().Quads, 0);
}

TEST_F(RecordingTest, ParticleEffectBurstsItselfAndTheEffectsBelowItUntilTheirLifetimeEnds) {
  rw.AddCamera(Vec3(0, 0, -5));
  SceneObject& root = rw.world.CreateObject("Burst");
  auto& parent = root.AddComponent<ParticleEffect>();
  parent.Count = 5;
  auto& child = rw.world.CreateObject("Sparks", &root).AddComponent<ParticleEffect>();
  child.Count = 7;
  child.Lifetime = 0.5f;
  rw.Frame();
  // Effects wait for Play(); adding one and running a frame starts nothing.
  EXPECT_FALSE(parent.IsPlaying());
  parent.Play();
  EXPECT_TRUE(parent.IsPlaying());
  EXPECT_TRUE(child.IsPlaying());
  rw.Frame();
  // 5 particles of the parent and 7 of the child, one quad each: Play() on the parent has started
  // the child too.
  EXPECT_EQ(Stats().Quads, 12);
  // Past the child's 0.5 s but within the parent's default lifetime. The 30 frames after that
  // bring the total to about 0.9 s, by which time the parent must have ended as well.
  for (int i = 0; i < 50; ++i) rw.Frame();  // 0.56 s
  EXPECT_FALSE(child.IsPlaying());
  EXPECT_TRUE(parent.IsPlaying());
  for (int i = 0; i < 30; ++i) rw.Frame();
  EXPECT_FALSE(parent.IsPlaying());
  EXPECT_EQ(Stats().Quads, 0);
}

// Drives WindowInput by hand, without a renderer: reports go between BeginFrame and EndFrame, and
// the queries follow. Pressed and Released hold for one frame, while Down keeps the latest state,
// so W counts as pressed and released yet is not down.
TEST(WindowInputTest, PressesAndReleasesWithinOneFrameAreBothSeen) {
  WindowInput in;
  in.BeginFrame();
  in.SetKey('W', true);
  in.SetKey('W', false);
  in.SetMouseButton(0, true);
  in.SetCursorPosition(Vec2(10, 5));
  in.EndFrame();
  EXPECT_TRUE(in.KeyPressed('W'));
  EXPECT_TRUE(in.KeyReleased('W'));
  EXPECT_FALSE(in.KeyDown('W'));
  EXPECT_TRUE(in.MouseButtonPressed(0));
  EXPECT_EQ(in.CursorDelta, Vec2(0)) << "the first report of the cursor is no movement";
  ASSERT_EQ(in.EventCount(), 3) << "the key went down and up, the button down, in order";
  // Index 1 is the second event, the release of W; events keep the order in which they were
  // reported.
  EXPECT_EQ(in.Event(1), (WindowInputEvent{WindowInputEvent::Kind::Key, 'W', false}));
  in.BeginFrame();
  in.SetCursorPosition(Vec2(14, 2));
  in.EndFrame();
  EXPECT_FALSE(in.KeyPressed('W'));
  EXPECT_FALSE(in.MouseButtonPressed(0));
  // No release was reported, so the button stays down although its press belonged to the frame
  // before.
  EXPECT_TRUE(in.MouseButtonDown(0));
  // Movement since the last report: (14 - 10, 2 - 5).
  EXPECT_EQ(in.CursorDelta, Vec2(4, -3));
  EXPECT_EQ(in.EventCount(), 0);
  // Key codes outside the known range read as not down.
  EXPECT_FALSE(in.KeyDown(-1));
  EXPECT_FALSE(in.KeyDown(100000));
}
