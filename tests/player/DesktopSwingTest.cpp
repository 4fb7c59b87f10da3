// Playing on a desktop: the simulated headset's grip key and mouse swing strike the ball on the
// Sandbox course from where the course puts the player, harder for a longer draw.
#include "engine/physics/Rigidbody.h"
#include "tests/player/SandboxFixture.h"

struct DesktopSwingTest : SandboxFixture {
  DesktopSwingTest() { simulated = true; }
  template <class F>
  void Frame(F change) {
    window->BeginFrame();
    change(*window);
    window->EndFrame();
    world->RunFrame(1.0 / 90.0);
  }
  void Idle(int frames) {
    for (int i = 0; i < frames; ++i) Frame([](engine::WindowInput&) {});
  }
  /// Grips, holds the left button `seconds`, releases; the ball's top speed over the next 3 s.
  float Stroke(float seconds) {
    Frame([](engine::WindowInput& w) { w.SetKey('G', true); });
    Frame([](engine::WindowInput& w) { w.SetKey('G', false); });
    Idle(30);  // the racket settles beside the ball
    Frame([](engine::WindowInput& w) { w.SetMouseButton(0, true); });
    Idle(static_cast<int>(seconds * 90.0f));
    Frame([](engine::WindowInput& w) { w.SetMouseButton(0, false); });
    engine::Rigidbody& ball = *gm->CurrentLevel()->SpawnedBall()->Rigidbody.Get();
    float top = 0.0f;
    for (int i = 0; i < 270; ++i) {
      Idle(1);
      top = std::max(top, glm::length(ball.Velocity()));
    }
    return top;
  }
};

TEST_F(DesktopSwingTest, AShortAndALongDrawBothStrikeTheBallTheLongerOneHarder) {
  float previous = 0.0f;
  for (float seconds : {0.1f, 0.5f}) {
    SCOPED_TRACE(testing::Message() << "held " << seconds << " s");
    log.clear();
    if (gm->CurrentLevel()) gm->StopLevel();
    Idle(1);
    StartCourse();
    float speed = Stroke(seconds);
    EXPECT_EQ(Count("hits++"), 1u);
    EXPECT_GT(speed, previous + 0.5f);
    previous = speed;
    Frame([](engine::WindowInput& w) { w.SetKey('G', true); });  // let go
    Frame([](engine::WindowInput& w) { w.SetKey('G', false); });
  }
}
