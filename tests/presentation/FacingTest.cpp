// Facing: turning toward the target, following it at a distance, and the smoothing that stays
// off for 2 s after panel changes and teleports.
#include <gtest/gtest.h>

#include "app/Session.h"
#include "core/Messaging/Messages.h"
#include "core/Messaging/Messenger.h"
#include "engine/scene/World.h"
#include "menus/UIHandler.h"
#include "menus/panels/Credits.h"
#include "menus/panels/MainMenu.h"
#include "presentation/Facing.h"
#include "tests/app/TestSession.h"

using namespace engine;

namespace {

// A started session supplies the world, so panel changes and teleport messages reach Facing while
// the tests run frames by hand.
struct FacingTest : ::testing::Test {
  app::Session session{app_test::Options()};
  World* world = nullptr;
  UI::UIHandler* menu = nullptr;
  SceneObject* target = nullptr;
  Facing* facing = nullptr;

  void SetUp() override {
    ASSERT_TRUE(session.Start());
    world = &session.World();
    SceneObject& menuObject = world->CreateStagedObject("Menu");
    world->CreateStagedObject("Main", &menuObject).AddComponent<UI::Panels::MainMenu>().ID = "MainMenu";
    world->CreateStagedObject("Credits", &menuObject).AddComponent<UI::Panels::Credits>().ID = "Credits";
    menu = &menuObject.AddComponent<UI::UIHandler>();
    target = &world->CreateStagedObject("Head");
    SceneObject& sign = world->CreateStagedObject("Sign");
    // The target is set while the sign is still staged, so Facing already has it when
    // ActivateStaged makes the objects live.
    facing = &sign.AddComponent<Facing>();
    facing->TargetTransform = target->Ref();
    world->ActivateStaged({&menuObject, target, &sign});
  }

  // Rounds to whole frames at 90 Hz: 0.02 s gives 1.8 + 0.5, cut to 2 frames, and 1.5 s gives 135.
  void Seconds(float s) {
    for (int i = 0; i < static_cast<int>(s * 90.0f + 0.5f); ++i) world->RunFrame(1.0 / 90.0);
  }
  /// The menu's own start-up changes panels twice in its first second: let that settle.
  void Settle() { Seconds(3.0f); }
};

}  // namespace

TEST_F(FacingTest, TurnsAwayFromTheTargetAndFollowsItAtTheDistance) {
  target->SetPosition({0.0f, 0.0f, 2.0f});
  Seconds(0.02f);
  // The sign still stands at the origin, so object minus target is (0, 0, -2), which normalizes to
  // a forward z of -1.
  Vec3 f = facing->Object().Forward();
  EXPECT_NEAR(f.z, -1.0f, 1e-4f) << "the forward axis points from the target to the object";

  facing->FollowTarget = true;
  target->SetPositionAndRotation({1.0f, 1.6f, -3.0f}, AngleAxis(60.0f, kUp));
  Seconds(0.05f);
  // The sign must stand 4 m out along the target's own forward axis, so the 60 degree turn has to
  // swing it round as well as move it.
  Vec3 offset = facing->Object().Position() - target->Position();
  EXPECT_NEAR(glm::length(offset), 4.0f, 1e-3f);
  EXPECT_NEAR(glm::dot(glm::normalize(offset), target->Forward()), 1.0f, 1e-4f);
  EXPECT_NEAR(glm::dot(facing->Object().Forward(), target->Forward()), 1.0f, 1e-4f) << "turned to face the target";

  facing->FreezeX = facing->FreezeZ = true;  // started upright: only turns about the vertical
  target->SetPosition({1.0f, 5.0f, -3.0f});
  Seconds(0.05f);
  EXPECT_NEAR(facing->Object().Up().y, 1.0f, 1e-4f);
}

TEST_F(FacingTest, SmoothingReturnsTwoSecondsAfterTheFirstOfSeveralPanelChanges) {
  facing->InterpolationSpeed = 2.0f;
  Settle();
  // Smoothing has to be on here, or the later checks that it is off would prove nothing about the
  // panel changes.
  ASSERT_TRUE(facing->IsInterpolating());
  menu->ShowPanel("MainMenu", nullptr);
  Seconds(1.5f);
  menu->ShowPanel("Credits", nullptr);
  Seconds(0.1f);
  EXPECT_FALSE(facing->IsInterpolating());
  Seconds(0.3f);
  EXPECT_FALSE(facing->IsInterpolating());
  Seconds(0.2f);
  EXPECT_TRUE(facing->IsInterpolating()) << "2 s after the first change, 0.5 s after the second";

  // Smoothing on: a turn of the target is followed gradually; with a speed of 0 it snaps.
  target->SetPosition({3.0f, 0.0f, 0.0f});
  Seconds(0.02f);
  EXPECT_LT(glm::dot(facing->Object().Forward(), Vec3(-1, 0, 0)), 0.99f);
  facing->InterpolationSpeed = 0.0f;
  Seconds(0.02f);
  EXPECT_NEAR(glm::dot(facing->Object().Forward(), Vec3(-1, 0, 0)), 1.0f, 1e-4f);
}

// Five seconds is well past the 2 s wait, so a Start has to hold smoothing off with no time limit.
// The wait is counted from End: still off at 1.9 s, on again at 2.1 s.
TEST_F(FacingTest, ATeleportStartKeepsTheSmoothingOffUntilItsEndAndTwoSecondsMore) {
  Settle();
  Messaging::Messenger messenger{*world};
  Messaging::Messages::TeleportMessage m;
  m.Type = Messaging::Messages::TeleportMessage::eType::Start;
  messenger.SendMessage(m);
  Seconds(5.0f);
  EXPECT_FALSE(facing->IsInterpolating());
  m.Type = Messaging::Messages::TeleportMessage::eType::End;
  messenger.SendMessage(m);
  Seconds(1.9f);
  EXPECT_FALSE(facing->IsInterpolating());
  Seconds(0.2f);
  EXPECT_TRUE(facing->IsInterpolating());
}
