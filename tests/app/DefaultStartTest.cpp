// The game as a player starts it: the loading scene first, which loads the game scene in the
// background and gives way to it. What the player sees and feels then: the cover over the whole
// view until it fades, the in-game display in front of the head during play, and every menu
// element buzzing when pointed at and clicking with a sound and a buzz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/Session.h"
#include "core/GameManager.h"
#include "engine/audio/AudioSystem.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/PointerEventTrigger.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRRig.h"
#include "menus/Hud.h"
#include "menus/UIHandler.h"
#include "player/ControllerSystem.h"
#include "presentation/Facing.h"
#include "tests/app/TestSession.h"

namespace {

constexpr double kFrame = 1.0 / 90.0;

struct DefaultStartTest : ::testing::Test {
  app::Session session{app_test::Options([](app::SessionOptions& o) {
    o.render = engine::RenderOutput::Headless;
    o.width = 160;
    o.height = 90;
  })};
  engine::World* world = nullptr;

  void SetUp() override {
    ASSERT_TRUE(session.Start());
    world = &session.World();
    ASSERT_TRUE(session.LoadScene("Loading"));
  }

  /// Runs frames until the game scene's manager has run a frame (at most 10 s).
  void RunUntilTheGameSceneRuns() {
    for (int i = 0; i < 900 && !GameManager::Instance(*world); ++i) world->RunFrame(kFrame);
    ASSERT_NE(GameManager::Instance(*world), nullptr) << "the loading scene never gave way to the game scene";
    world->RunFrame(kFrame);
  }
  engine::Camera* RigCamera() const {
    auto* controllers = world->FindComponent<ControllerSystem>(true);
    return controllers && controllers->Rig ? controllers->Rig->Object().GetComponentInChildren<engine::Camera>(true) : nullptr;
  }
  /// The brightest colour channel of any pixel of the last picture drawn (RGBA).
  int Brightest() {
    auto img = world->Get<engine::RenderSystem>()->ReadPixels();
    EXPECT_TRUE(img) << img.ErrorMessage();
    if (!img) return 255;
    int brightest = 0;
    const std::vector<uint8_t>& px = img.Value().Pixels;
    for (size_t i = 0; i < px.size(); i += 4) brightest = std::max({brightest, int{px[i]}, int{px[i + 1]}, int{px[i + 2]}});
    return brightest;
  }
};

}  // namespace

TEST_F(DefaultStartTest, TheCoverHidesTheWholeViewUntilItFadesAndTheDisplayStandsInFrontOfTheHeadDuringPlay) {
  if (session.RenderOutputInUse() != engine::RenderOutput::Headless) GTEST_SKIP() << "no headless OpenGL here";
  RunUntilTheGameSceneRuns();
  engine::Camera* head = RigCamera();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(engine::Camera::Main(*world), head) << "the loading scene's camera is gone";

  // The cover: every pixel black while its material is opaque, the lawn and the sky once it faded.
  GameManager* gm = GameManager::Instance(*world);
  engine::MeshRenderer* cover = gm->FadingPlane.Get();
  ASSERT_NE(cover, nullptr);
  int coveredFrames = 0, showingThrough = 0, firstShowingThrough = -1;
  bool faded = false;
  for (int i = 0; i < 90 * 6 && !faded; ++i) {
    world->RunFrame(kFrame);
    const float alpha = cover->IsActiveAndEnabled() ? cover->Materials()[0]->GetColor().a : 0.0f;
    const int brightest = Brightest();
    if (alpha >= 0.999f) {
      ++coveredFrames;
      if (brightest > 8 && showingThrough++ == 0) firstShowingThrough = i;
    } else if (alpha <= 0.0f) {
      faded = true;
      EXPECT_GT(brightest, 100) << "the view stays dark after the cover faded";
    }
  }
  EXPECT_GT(coveredFrames, 10);
  EXPECT_EQ(showingThrough, 0) << "something shows through or beside the cover, first in frame " << firstShowingThrough;
  EXPECT_TRUE(faded) << "the cover never faded";

  // Play a course and look where the display is.
  gm->LoadLevel(1);
  UI::UIHandler::Instance(*world)->SetActivePanel(nullptr);
  gm->StartLevel();
  for (int i = 0; i < 90 * 4; ++i) world->RunFrame(kFrame);
  UI::Hud* hud = world->FindComponent<UI::Hud>(true);
  ASSERT_NE(hud, nullptr);
  ASSERT_TRUE(hud->InGameView && hud->InGameView->ActiveInHierarchy()) << "the display is shown during play";
  const engine::SceneObject& eye = head->Object();
  const engine::Vec3 toHud = hud->Object().Position() - eye.Position();
  EXPECT_NEAR(glm::length(toHud), 1.5f, 0.1f);
  EXPECT_GT(glm::dot(glm::normalize(toHud), eye.Forward()), std::cos(10.0f * engine::kDegToRad)) << "straight ahead of the eyes";
}

TEST_F(DefaultStartTest, EveryMenuElementBuzzesWhenPointedAtAndClicksWithASoundAndABuzz) {
  RunUntilTheGameSceneRuns();
  auto* xr = world->Get<engine::XRInput>();
  auto* audio = world->Get<engine::AudioSystem>();
  ASSERT_NE(xr, nullptr);
  ASSERT_NE(audio, nullptr);
  UI::UIHandler* menu = UI::UIHandler::Instance(*world);
  ASSERT_NE(menu, nullptr);
  // Every element of every panel: a panel's elements take part only while it is shown, so each
  // trigger is fed its events directly, as the menu pointer would.
  std::vector<engine::PointerEventTrigger*> triggers = world->FindComponents<engine::PointerEventTrigger>(true);
  ASSERT_GE(triggers.size(), 40u);
  for (engine::PointerEventTrigger* trigger : triggers) {
    const std::string name = trigger->Object().Name() + " of " + trigger->Object().Parent()->Name();
    engine::PointerEventData data;
    data.WorldPosition = trigger->Object().Position();
    xr->ClearHaptics();
    trigger->OnPointerEvent(engine::PointerEventType::Enter, data);
    ASSERT_EQ(xr->TotalHaptics(), 1u) << name << ": no buzz when pointed at";
    EXPECT_FLOAT_EQ(xr->Haptic(0).Amplitude, 0.4f) << name;
    const int voices = audio->BusyVoiceCount();
    trigger->OnPointerEvent(engine::PointerEventType::Down, data);
    ASSERT_EQ(xr->TotalHaptics(), 2u) << name << ": no buzz when clicked";
    EXPECT_FLOAT_EQ(xr->Haptic(1).Amplitude, 0.5f) << name;
    EXPECT_EQ(audio->BusyVoiceCount(), voices + 1) << name << ": no click sound";
    trigger->OnPointerEvent(engine::PointerEventType::Exit, data);
    for (int i = 0; i < 45; ++i) world->RunFrame(kFrame);  // the click dies away
  }
}
