// The start-up components: the resolution step, the frame counter and the loading scene.
#include <gtest/gtest.h>

#include "engine/render/DisplaySettings.h"
#include "engine/render/TextLabel.h"
#include "presentation/AAFix.h"
#include "presentation/DebugInfoText.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace engine;
using namespace render_test;

// The scale is already back at 1 after the first frame, yet that frame was drawn 100 wide; the
// second has the full 200. The component is gone by the end of the third.
TEST(StartupTest, AAFixDrawsTheFirstFrameAtHalfResolutionThenRemovesItself) {
  RenderWorld rw;
  ASSERT_EQ(rw.Enable({.Width = 200, .Height = 100}), "");
  rw.AddCamera();
  SceneObject& o = rw.world.CreateObject("Display");
  o.AddComponent<AAFix>();
  rw.Frame();
  EXPECT_EQ(rw.renderer->LastFrameStats().ViewWidth, 100);
  EXPECT_EQ(rw.world.Get<DisplaySettings>()->EyeTextureResolutionScale, 1.0f) << "set back at the end of the first frame";
  rw.Frame();
  EXPECT_EQ(rw.renderer->LastFrameStats().ViewWidth, 200);
  rw.Frame();
  EXPECT_EQ(o.GetComponent<AAFix>(), nullptr);
  EXPECT_FALSE(o.IsDestroyed()) << "its object stays";
}

TEST(StartupTest, DebugInfoTextShowsTheFramesOfTheLastSecondOfRealTime) {
  World world;
  SceneObject& o = world.CreateObject("Fps");
  o.AddComponent<TextLabel>();
  auto& fps = o.AddComponent<DebugInfoText>();
  // 64 Hz: frame times add up exactly in binary.
  const double frame = 1.0 / 64.0;
  // The first frame only starts the clock, so 64 frames measure 63/64 s and the text stays empty.
  for (int i = 0; i < 64; ++i) world.RunFrame(frame);
  EXPECT_EQ(fps.text(), "") << "less than a second since the first frame";
  for (int i = 0; i < 64; ++i) world.RunFrame(frame);
  ASSERT_TRUE(fps.text().has_value());
  EXPECT_EQ(fps.text()->rfind("FPS: ", 0), 0u);
  // This makes 193 frames, the last of them exactly 192/64 = 3 s after the first, so the text has
  // just been renewed.
  for (int i = 0; i < 65; ++i) world.RunFrame(frame);
  EXPECT_EQ(fps.text(), "FPS: 64") << "shown again right now, after 64 frames of 1/64 s";

  world.GetTime().SetTimeScale(0.0f);
  world.RunFrame(1.5);
  EXPECT_EQ(fps.text(), "FPS: 1") << "one long frame; real time runs on while paused";

  SceneObject& bare = world.CreateObject("NoText");
  auto& silent = bare.AddComponent<DebugInfoText>();
  world.RunFrame(2.0);
  world.RunFrame(2.0);
  // Without a TextLabel there is no text at all, which differs from the empty text of a label not
  // yet filled.
  EXPECT_EQ(silent.text(), std::nullopt);
}
