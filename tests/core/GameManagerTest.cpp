/*
 * Drives the game manager through CoreFixture and checks the messages it publishes, the panel the
 * menu shows and the values that reach the store. Recorder listens through a messenger of its own
 * in the same world, so a test sees transitions and ghost changes from the outside. The lifecycle
 * test is one long sequence in which each step relies on the state left by the step before. The
 * other tests take the menu button, the settings, the camera rig and a duplicate manager
 * separately.
 */
#include "tests/core/CoreFixture.h"

#include "core/Messaging/Messages.h"
#include "core/Messaging/Messenger.h"

using namespace Messaging::Messages;

namespace {

struct Recorder {
  Messaging::Messenger messenger;
  std::vector<Level::LevelTransition> transitions;
  int ghostChanges = 0;
  explicit Recorder(engine::World& world) : messenger(world) {
    // Both subscriptions hold this object's address, so a Recorder has to stay where it was built.
    messenger.Subscribe<LevelTransitionMessage>(this, &Recorder::OnTransition);
    messenger.Subscribe<RacketGhostChangeMessage>(this, &Recorder::OnGhost);
  }
  void OnTransition(LevelTransitionMessage& m) { transitions.push_back(m.Transition); }
  void OnGhost(RacketGhostChangeMessage&) { ++ghostChanges; }
};

using GameManagerTest = CoreFixture;

}  // namespace

TEST_F(GameManagerTest, LevelLifecycleThroughTransitions) {
  Recorder rec{*world};
  gm->LoadLevel(1);
  Level::Level* first = gm->CurrentLevel();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(gm->CurrentLevelIndex(), 1);
  EXPECT_EQ(first->State, Level::LevelState::Initial);
  ASSERT_NE(first->SpawnedBall(), nullptr) << "the equipped ball is placed at the spawn";
  EXPECT_NEAR(first->SpawnedBall()->Object().Position().y, 0.05f, 1e-5f);

  gm->LoadLevel(0);
  EXPECT_EQ(gm->CurrentLevel(), first) << "a level is current: LoadLevel changes nothing";
  gm->StartLevel();
  gm->StartLevel();
  EXPECT_EQ(first->State, Level::LevelState::Running);
  EXPECT_TRUE(Logged("LevelStateChanged: Start"));
  // Loading gives Loaded and the first start gives Start; the refused load of level 0 and the
  // second start add no entry.
  std::vector<Level::LevelTransition> expected = {Level::LevelTransition::Loaded, Level::LevelTransition::Start};
  EXPECT_EQ(rec.transitions, expected) << "the second start publishes nothing";

  gm->PauseLevel();
  EXPECT_EQ(first->State, Level::LevelState::Paused);
  EXPECT_EQ(menu->GetActivePanel(), paused);
  // With a paused level the menu button resumes play and clears the panel, where without a level
  // it opens the main menu.
  gm->ToggleMenu();
  EXPECT_EQ(first->State, Level::LevelState::Running);
  EXPECT_EQ(menu->GetActivePanel(), nullptr);

  gm->RestartLevel();
  Level::Level* second = gm->CurrentLevel();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first) << "a fresh copy of the same template";
  EXPECT_EQ(second->State, Level::LevelState::Running) << "started at once";
  EXPECT_EQ(gm->CurrentLevelIndex(), 1);
  // Both copies go by the same name, so the lookup can tell that the first is gone; it is made
  // after one frame.
  Frames(1);
  EXPECT_EQ(world->FindObject("Course course_b"), &second->Object()) << "the old copy is gone";

  gm->AbortLevel();
  EXPECT_EQ(gm->CurrentLevel(), nullptr);
  EXPECT_EQ(menu->GetActivePanel(), UI::Panel::GetByID(*world, "Levels"));
  EXPECT_TRUE(gm->RacketGhostActive());
}

TEST_F(GameManagerTest, MenuButtonRules) {
  gm->ToggleMenu();
  EXPECT_EQ(menu->GetActivePanel(), UI::Panel::GetByID(*world, "MainMenu")) << "no level: the main menu";
  gm->ToggleMenu();
  EXPECT_EQ(menu->GetActivePanel(), nullptr);
  // Both pointers are cast to the shared base because a braced list needs a single element type.
  for (UI::Panel* blocking : {static_cast<UI::Panel*>(completed), static_cast<UI::Panel*>(tutorial)}) {
    menu->SetActivePanel(blocking);
    gm->ToggleMenu();
    EXPECT_EQ(menu->GetActivePanel(), blocking) << blocking->ID << " is left only through its own buttons";
  }
  menu->SetActivePanel(nullptr);
  gm->RestartLevel();
  EXPECT_EQ(gm->CurrentLevel(), nullptr) << "restart without a level only clears the panel";
}

TEST_F(GameManagerTest, SettingsAndTheRacketGhostSwitch) {
  Recorder rec{*world};
  EXPECT_EQ(gm->Coins(), 0);
  EXPECT_FALSE(gm->TutorialPassed());
  EXPECT_FLOAT_EQ(gm->TrackingOffset(), 0.25f);
  // Taken as a baseline, so the checks below do not depend on how often the setup flushed.
  uint64_t flushes = Store().FlushCount();
  gm->SetTutorialPassed(true);
  EXPECT_EQ(Store().GetInt("TutorialPassed"), 1);
  EXPECT_EQ(Store().FlushCount(), flushes + 1) << "stored at once";
  gm->SetCoins(12);
  EXPECT_EQ(Store().FlushCount(), flushes + 1) << "coins alone are not flushed";
  gm->SetRacketGhostActive(false);
  gm->SetRacketGhostActive(false);
  gm->SetRacketGhostActive(true);
  // On to off counts, the repeated off does not, off to on counts again. The total of 2 also needs
  // the ghost to be active at the beginning.
  EXPECT_EQ(rec.ghostChanges, 2);
}

TEST_F(GameManagerTest, TrackingOffsetMovesTheCameraRig) {
  engine::SceneObject& rig = world->CreateObject("CameraOffset");
  // The height starts far from the expected 0, which shows that y is overwritten while x keeps its
  // 0.3.
  rig.SetLocalPosition({0.3f, 9.0f, -0.2f});
  gm->CameraOffset = rig.Ref();
  gm->SetCameraTrackingOffset(gm->TrackingOffset());
  EXPECT_FLOAT_EQ(rig.LocalPosition().y, 0.0f) << "first run: 0.25 places the rig at height 0";
  EXPECT_FLOAT_EQ(rig.LocalPosition().x, 0.3f);
  // The rig's height is the offset minus 0.25, so 0.4 gives 0.15. One call both moves the rig and
  // stores the value.
  gm->SetTrackingOffset(0.4f);
  EXPECT_NEAR(rig.LocalPosition().y, 0.15f, 1e-6f);
  EXPECT_FLOAT_EQ(Store().GetFloat("TrackingOffset"), 0.4f);
}

TEST_F(GameManagerTest, SecondInstanceRemovesItself) {
  engine::SceneObject& other = world->CreateObject("Second");
  other.AddComponent<GameManager>();
  // The whole object is marked as destroyed by the time AddComponent returns, with no frame in
  // between.
  EXPECT_TRUE(other.IsDestroyed());
  EXPECT_EQ(GameManager::Instance(*world), gm);
}
