// Playing on a desktop: the line-up key stands the player behind the ball, and the length of the
// mouse's pull-back doses the stroke, through the simulated headset, the hand, the racket and the
// real physics (the game never touches the ball). The strokes are played on a 44 m test lawn
// rather than from the default start: no course of the game is long enough to show where the
// longest pull ends.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>

#include "course/Level_Path.h"
#include "course/PathPart.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneFile.h"
#include "engine/xr/DesktopSwing.h"
#include "player/DesktopAim.h"
#include "tests/player/SandboxFixture.h"

namespace {

/// Metres: the longest lawn of the game's courses, along its longer side.
float LongestLawn() {
  float longest = 0.0f;
  for (const auto& entry : std::filesystem::directory_iterator(CROQUET_SOURCE_DIR "/assets/templates/courses")) {
    if (entry.path().filename().string().rfind("course", 0) != 0) continue;
    std::ifstream in(entry.path());
    const nlohmann::json course = nlohmann::json::parse(in);
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
      if (o.value("name", "").rfind("Lawn", 0) == 0 && o.contains("scale"))
        longest = std::max({longest, o["scale"][0].get<float>(), o["scale"][2].get<float>()});
      if (o.contains("children"))
        for (const auto& c : o["children"]) walk(c);
    };
    walk(course["object"]);
  }
  return longest;
}

}  // namespace

struct DesktopSwingTest : SandboxFixture {
  DesktopSwingTest() { simulated = true; }
  double frameSeconds = 1.0 / 90.0;
  engine::SimulatedHeadset* headset() { return dynamic_cast<engine::SimulatedHeadset*>(&xr->Backend()); }

  template <class F>
  void Frame(F change) {
    window->BeginFrame();
    change(*window);
    window->EndFrame();
    world->RunFrame(frameSeconds);
  }
  void Idle(double seconds) {
    for (int i = 0, n = static_cast<int>(seconds / frameSeconds + 0.5); i < n; ++i) Frame([](engine::WindowInput&) {});
  }
  void UseLongLawn() { UseCourse("templates/test/long_lawn_course.json"); }
  void UseCourse(const char* path) {
    auto course = engine::LoadTemplate(*world, path);
    ASSERT_TRUE(course) << course.ErrorMessage();
    gm->Levels[0] = course.Value()->GetComponent<Level::Level>();
  }
  void Restart() {
    if (gm->CurrentLevel()) gm->StopLevel();
    Idle(0.05);
    gm->LoadLevel(0);
    menu->SetActivePanel(nullptr);
    gm->StartLevel();
    Idle(0.5);
  }
  /// Lines up with the line-up key, pulls the mouse back `metres` over 0.3 s, lets go; the
  /// metres the ball rolled once it rests (-1 when it never came to rest within 25 s).
  float Stroke(float metres) {
    engine::Rigidbody& ball = *gm->CurrentLevel()->SpawnedBall()->Rigidbody.Get();
    const engine::Vec3 start = ball.Position();
    const float pixels = metres / headset()->PullPerPixel;
    Frame([](engine::WindowInput& w) {
      w.SetCursorPosition({640.0f, 200.0f});
      w.SetKey(engine::Keys::Space, true);
    });
    Idle(0.3);
    Frame([](engine::WindowInput& w) { w.SetMouseButton(0, true); });
    const int steps = static_cast<int>(0.3 / frameSeconds);
    for (int i = 1; i <= steps; ++i)
      Frame([&](engine::WindowInput& w) {
        w.SetCursorPosition({640.0f, 200.0f + pixels * static_cast<float>(i) / static_cast<float>(steps)});
      });
    Idle(0.1);
    Frame([](engine::WindowInput& w) {
      w.SetMouseButton(0, false);
      w.SetKey(engine::Keys::Space, false);
    });
    using Swing = engine::SimulatedHeadset::Swing;
    for (double t = 0.0; t < 25.0; t += 0.1) {
      const bool swung = headset()->SwingPhase() != Swing::Forward;
      if (swung && gm->RacketGhostActive() && glm::length(ball.Velocity()) < 0.002f) {
        engine::Vec3 d = ball.Position() - start;
        d.y = 0.0f;
        return glm::length(d);
      }
      Idle(0.1);
    }
    return -1.0f;
  }
};

TEST_F(DesktopSwingTest, LongerPullsRollTheBallSteadilyFurtherFromCentimetresToBeyondTheLongestLawn) {
  UseLongLawn();
  const float longest = LongestLawn();
  ASSERT_GT(longest, 10.0f);
  const float pulls[] = {0.006f, 0.012f, 0.025f, 0.05f, 0.08f, 0.12f, 0.17f, 0.23f, 0.3f, 0.38f, 0.45f};
  for (int hz : {90, 72, 120}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    frameSeconds = 1.0 / hz;
    std::string table;
    float previous = 0.0f;
    for (float pull : pulls) {
      SCOPED_TRACE(testing::Message() << "pull " << pull << " m");
      Restart();
      log.clear();
      const float rolled = Stroke(pull);
      table += "  " + std::to_string(pull) + " m -> " + std::to_string(rolled) + " m\n";
      EXPECT_EQ(Count("hits++"), 1u) << "one stroke, struck by the racket";
      EXPECT_GT(rolled, previous) << "a longer pull rolls further";
      previous = rolled;
      if (pull == pulls[0]) {
        EXPECT_LT(rolled, 0.2f) << "the shortest pull rolls the ball a few centimetres";
      }
    }
    EXPECT_GT(previous, longest) << "the longest pull crosses the longest lawn (" << longest << " m)";
    std::printf("pull length -> rolled, %d Hz:\n%s", hz, table.c_str());
  }
}

TEST_F(DesktopSwingTest, LiningUpStandsBehindTheBallFacingTheNextPartAndAPullTooShortSwingsNothing) {
  Restart();
  engine::DesktopSwing* swing = world->Get<engine::DesktopSwing>();
  ASSERT_TRUE(swing);
  Frame([](engine::WindowInput& w) {
    w.SetCursorPosition({640.0f, 300.0f});
    w.SetKey(engine::Keys::Space, true);
  });
  Idle(0.3);
  ASSERT_TRUE(swing->BallReady && swing->LinedUp);
  const engine::Vec3 ball = gm->CurrentLevel()->SpawnedBall()->Object().Position();
  const engine::Vec3 stick = gm->CurrentLevel()->LevelPath->PartAt(0)->Object().Position();
  engine::Vec3 toStick = stick - ball;
  toStick.y = 0.0f;
  EXPECT_GT(glm::dot(swing->AimDirection, glm::normalize(toStick)), 0.999f) << "the first aim is at the start stick";
  ::Racket* racket = HeldRacket();
  ASSERT_TRUE(racket) << "lining up takes the racket";
  // The racket's head (its origin) rests just behind the ball on the aim, at the ball's height.
  const engine::Vec3 head = racket->Object().Position();
  const float behind = glm::dot(ball - head, swing->AimDirection);
  EXPECT_NEAR(behind, swing->BallRadius + swing->HeadFace + headset()->LineUpGap, 0.01f);
  EXPECT_NEAR(glm::length(glm::cross(ball - head, swing->AimDirection)), 0.0f, 0.01f) << "in line";
  // The dashed line runs from the ball up to the start stick, unless the options switch it off.
  DesktopAim* aid = world->FindComponent<DesktopAim>();
  ASSERT_TRUE(aid);
  auto dashesShown = [&] {
    int n = 0;
    for (const engine::ObjectRef& d : aid->Dashes) n += d.Get() && d->ActiveSelf();
    return n;
  };
  EXPECT_GT(dashesShown(), 0);
  EXPECT_LT(dashesShown(), static_cast<int>(aid->Dashes.size())) << "it stops at the stick in the way";
  DesktopAim::SetAimLineShown(&session.Store(), false);
  Idle(0.05);
  EXPECT_EQ(dashesShown(), 0);
  DesktopAim::SetAimLineShown(&session.Store(), true);

  // The mouse turns the aim around the ball: 100 pixels to the right, 10 degrees clockwise.
  const engine::Vec3 before = swing->AimDirection;
  Frame([](engine::WindowInput& w) { w.SetCursorPosition({740.0f, 300.0f}); });
  Idle(0.1);
  EXPECT_NEAR(std::asin(glm::cross(before, swing->AimDirection).y) * engine::kRadToDeg, 10.0f, 0.05f);

  // Pulled 3 mm and let go: no swing, no stroke.
  log.clear();
  Frame([](engine::WindowInput& w) { w.SetMouseButton(0, true); });
  Frame([](engine::WindowInput& w) { w.SetCursorPosition({740.0f, 302.0f}); });
  EXPECT_TRUE(swing->Pulling);
  Frame([](engine::WindowInput& w) { w.SetMouseButton(0, false); });
  Idle(1.0);
  EXPECT_EQ(Count("hits++"), 0u);
  EXPECT_FALSE(swing->Swinging);
}

TEST_F(DesktopSwingTest, LiningUpAfreshWithTheRacketInHandTakesItAgainWhereTheHandStandsRatherThanSweepingItAcross) {
  UseLongLawn();
  Restart();
  log.clear();
  ASSERT_GT(Stroke(0.12f), 0.5f);
  ASSERT_EQ(Count("hits++"), 1u);
  ASSERT_TRUE(headset()->GripOn(true)) << "the racket stays in the hand after the stroke";
  ASSERT_TRUE(HeldRacket());
  // Space again: the stance moves a metre and more to the ball where it lies now.
  float fastest = 0.0f;
  for (int i = 0; i < 30; ++i) {
    Frame([](engine::WindowInput& w) { w.SetKey(engine::Keys::Space, true); });
    if (::Racket* r = HeldRacket(); r && r->RigidbodyGhost) fastest = std::max(fastest, glm::length(r->RigidbodyGhost->Velocity()));
  }
  EXPECT_LT(fastest, 0.5f) << "the racket's hitting body swept to the new stance";
  EXPECT_TRUE(world->Get<engine::DesktopSwing>()->LinedUp);
  EXPECT_EQ(Count("hits++"), 1u);
}

// The tutorial's lawn (not the default start: the ball is put against the border by hand, where
// a stroke of the tutorial can leave it).
TEST_F(DesktopSwingTest, ABallAgainstABorderIsLinedUpWithTheHeadClearOfTheBoardAndStruck) {
  UseCourse("templates/courses/course01.json");
  Restart();
  // Against the near end's border, the start stick straight away from it: lined up on that aim
  // the head would stand inside the board and the swing would meet the board, not the ball. A
  // head 23 cm long behind a ball touching the board fits only along it.
  engine::Rigidbody& ball = *gm->CurrentLevel()->SpawnedBall()->Rigidbody.Get();
  ball.SetPosition({0.0f, 0.046f, -1.60f + 0.046f + 0.003f});
  ball.SetVelocity(engine::Vec3(0.0f));
  Idle(0.5);
  engine::DesktopSwing* swing = world->Get<engine::DesktopSwing>();
  Frame([](engine::WindowInput& w) {
    w.SetCursorPosition({640.0f, 200.0f});
    w.SetKey(engine::Keys::Space, true);
  });
  Idle(0.3);
  ASSERT_TRUE(swing->BallReady && swing->LinedUp);
  ::Racket* racket = HeldRacket();
  ASSERT_TRUE(racket);
  const engine::Vec3 head = racket->Object().Position();
  const engine::Vec3 rear = head - swing->AimDirection * swing->HeadFace;
  EXPECT_GT(rear.z, -1.60f) << "the whole head stands on the lawn's side of the border";
  EXPECT_LT(std::abs(swing->AimDirection.z), 0.2f)
      << "the aim runs along the border, the nearest to the stick that keeps the head clear";
  Frame([](engine::WindowInput& w) { w.SetKey(engine::Keys::Space, false); });
  Idle(0.2);
  log.clear();
  const float rolled = Stroke(0.12f);
  EXPECT_EQ(Count("hits++"), 1u) << "the racket struck the ball, not the board";
  EXPECT_GT(rolled, 0.5f);
}
