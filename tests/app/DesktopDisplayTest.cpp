// At a desk, from the default start: at the start of a course the in-game display (strokes and
// time) in front of the player is not covered by the hands in their resting pose (the picture is
// taken twice, with the hands drawn and without them; within the display's rectangle the two must
// match), and over a menu only the active hand's ray is in view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"
#include "core/GameManager.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/WindowInput.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "engine/xr/SimulatedHeadset.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRRayInteractor.h"
#include "menus/Hud.h"
#include "menus/UIHandler.h"
#include "menus/panels/Tutorial.h"
#include "tests/app/TestSession.h"

namespace {

constexpr int kWidth = 320, kHeight = 180;
constexpr double kFrame = 1.0 / 90.0;

struct DesktopDisplayTest : ::testing::Test {
  engine::WindowInput* window = nullptr;
  app::Session session{app_test::Options([this](app::SessionOptions& o) {
    o.render = engine::RenderOutput::Headless;
    o.width = kWidth;
    o.height = kHeight;
    o.makeXRInput = [this](engine::World& world) -> std::unique_ptr<engine::XRInputBackend> {
      window = &world.Emplace<engine::WindowInput>();
      window->FramebufferWidth = kWidth;
      window->FramebufferHeight = kHeight;
      return std::make_unique<engine::SimulatedHeadset>("desktop");
    };
  })};
  engine::World* world = nullptr;

  void SetUp() override {
    ASSERT_TRUE(session.Start());
    if (session.RenderOutputInUse() != engine::RenderOutput::Headless) GTEST_SKIP() << "no headless OpenGL here";
    world = &session.World();
    ASSERT_TRUE(session.LoadScene("Loading"));
    for (int i = 0; i < 900 && !GameManager::Instance(*world); ++i) Frame();
    ASSERT_NE(GameManager::Instance(*world), nullptr) << "the loading scene never gave way to the game scene";
  }
  void Frame() {
    window->BeginFrame();
    window->EndFrame();
    world->RunFrame(kFrame);
  }
  std::vector<uint8_t> Picture() {
    auto img = world->Get<engine::RenderSystem>()->ReadPixels();
    EXPECT_TRUE(img) << img.ErrorMessage();
    return img ? img.Value().Pixels : std::vector<uint8_t>{};
  }
  /// The hands' renderers (the racket's too, once one is held).
  std::vector<engine::MeshRenderer*> Hands() const {
    std::vector<engine::MeshRenderer*> out;
    for (engine::XRController* c : world->FindComponents<engine::XRController>())
      if (c->Node != engine::XRNode::Head) c->Object().GetComponentsInChildren(out);
    return out;
  }
  /// Where a world point is drawn, in pixels from the top left.
  engine::Vec2 OnScreen(engine::Vec3 p) const {
    const engine::Camera* camera = engine::Camera::Main(*world);
    const engine::Vec3 d = glm::inverse(camera->Object().Rotation()) * (p - camera->Object().Position());
    const float t = std::tan(camera->FieldOfView * 0.5f * engine::kDegToRad);
    return {(d.x / d.z / (t * kWidth / kHeight) + 1.0f) * 0.5f * kWidth, (1.0f - d.y / d.z / t) * 0.5f * kHeight};
  }
};

}  // namespace

TEST_F(DesktopDisplayTest, NoHandCoversTheDisplayAtTheStartOfACourse) {
  GameManager* gm = GameManager::Instance(*world);
  UI::Hud* hud = world->FindComponent<UI::Hud>(true);
  ASSERT_NE(hud, nullptr);
  // The hands and the display stand where they do from the head alone, the same on every course:
  // the tutorial (which opens with pages), the first course after it and the last one show it.
  const int last = static_cast<int>(gm->Levels.size()) - 1;
  ASSERT_GE(last, 2);
  for (int course : {0, 1, last}) {
    SCOPED_TRACE("course " + std::to_string(course + 1));
    gm->LoadLevel(course);
    UI::UIHandler::Instance(*world)->SetActivePanel(nullptr);
    gm->StartLevel();
    ASSERT_EQ(gm->CurrentLevelIndex(), course);
    for (int i = 0; i < 60; ++i) Frame();  // the view turns down from the menu and widens again
    // The tutorial opens with its pages; the player reads them and presses OK.
    UI::UIHandler* menu = UI::UIHandler::Instance(*world);
    for (int page = 0; page < 4 && dynamic_cast<UI::Panels::Tutorial*>(menu->GetActivePanel()); ++page) {
      static_cast<UI::Panels::Tutorial*>(menu->GetActivePanel())->OK();
      for (int i = 0; i < 15; ++i) Frame();
    }
    ASSERT_TRUE(hud->InGameView && hud->InGameView->ActiveInHierarchy()) << "the display is shown during play";
    auto* backdrop = hud->InGameView->GetComponentInChildren<engine::Canvas>();
    ASSERT_NE(backdrop, nullptr);
    // The display's rectangle on the screen.
    engine::Vec2 lo(1e9f), hi(-1e9f);
    const engine::UiRect r = backdrop->Rect();
    for (engine::Vec2 corner : {r.Min, r.Max, engine::Vec2(r.Min.x, r.Max.y), engine::Vec2(r.Max.x, r.Min.y)}) {
      const engine::Vec2 s = OnScreen(backdrop->CanvasToWorldPoint(corner));
      lo = glm::min(lo, s);
      hi = glm::max(hi, s);
    }
    ASSERT_TRUE(lo.x >= 0 && lo.y >= 0 && hi.x <= kWidth && hi.y <= kHeight) << "the display is out of the view";

    const std::vector<uint8_t> seen = Picture();
    std::vector<engine::MeshRenderer*> hands = Hands();
    ASSERT_FALSE(hands.empty());
    std::vector<bool> wasEnabled;
    for (engine::MeshRenderer* h : hands) {
      wasEnabled.push_back(h->Enabled());
      h->SetEnabled(false);
    }
    Frame();
    const std::vector<uint8_t> bare = Picture();
    for (size_t i = 0; i < hands.size(); ++i) hands[i]->SetEnabled(wasEnabled[i]);
    ASSERT_EQ(seen.size(), bare.size());
    ASSERT_EQ(seen.size(), size_t{kWidth} * kHeight * 4);

    // A hand's shadow seen through the display's backdrop changes a pixel a little; a hand drawn
    // over it changes it a lot.
    int covered = 0, total = 0;
    for (int y = static_cast<int>(lo.y); y < static_cast<int>(hi.y); ++y)
      for (int x = static_cast<int>(lo.x); x < static_cast<int>(hi.x); ++x) {
        const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
        ++total;
        for (int c = 0; c < 3; ++c)
          if (std::abs(int{seen[at + c]} - int{bare[at + c]}) > 24) {
            ++covered;
            break;
          }
      }
    EXPECT_GT(total, 150);
    EXPECT_LT(covered, total / 100) << covered << " of the display's " << total << " pixels are covered by a hand";
    gm->StopLevel();
    Frame();
  }
}

TEST_F(DesktopDisplayTest, OverAMenuOnlyTheActiveHandsRayIsInView) {
  // The main menu is up after the loading scene; the view turns up to it, the mouse in the middle.
  window->SetCursorPosition({kWidth * 0.5f, kHeight * 0.5f});
  for (int i = 0; i < 120; ++i) Frame();
  const engine::Camera* camera = engine::Camera::Main(*world);
  int rays = 0;
  for (engine::XRRayInteractor* ray : world->FindComponents<engine::XRRayInteractor>()) {
    if (ray->Mode != engine::XRRayInteractor::eMode::UI || !ray->PointerActive()) continue;
    ++rays;
    const bool active = ray->Controller && ray->Controller->Node == engine::XRNode::RightHand;
    // Points along the ray's first 4 m (the menu stands about 4 m away) that the view shows.
    int seen = 0;
    for (float d = 0.2f; d <= 4.0f; d += 0.2f) {
      const engine::Vec3 p = ray->PointerOrigin() + glm::normalize(ray->PointerDirection()) * d;
      const engine::Vec3 local = glm::inverse(camera->Object().Rotation()) * (p - camera->Object().Position());
      const engine::Vec2 s = OnScreen(p);
      if (local.z > 0.05f && s.x >= 0 && s.x <= kWidth && s.y >= 0 && s.y <= kHeight) ++seen;
    }
    // The idle hand's ray, from its hand by the body, would cross the view up to the menu.
    if (active) EXPECT_GT(seen, 10) << "the active hand's ray points into the view";
    else EXPECT_EQ(seen, 0) << "the idle hand's ray is in view";
  }
  EXPECT_EQ(rays, 2);
}
