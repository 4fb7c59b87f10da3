// The panels around play: pause, options, the tutorial pages, quitting, and the in-game display.
#include <gtest/gtest.h>

#include <string>

#include "core/Messaging/Messages.h"
#include "engine/render/TextLabel.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/xr/ManualInputBackend.h"
#include "engine/xr/SimulatedHeadset.h"
#include "engine/xr/XRInput.h"
#include "menus/Bindable.h"
#include "menus/Hud.h"
#include "menus/panels/LevelPaused.h"
#include "menus/panels/Levels.h"
#include "menus/panels/MainMenu.h"
#include "menus/panels/Options.h"
#include "menus/panels/Tutorial.h"
#include "tests/menus/MenuWorld.h"

using namespace engine;
using menu_test::BoolOf;
using menu_test::RunAction;
using menu_test::TextOf;
using UI::Panels::Tutorial;

namespace {

// Stages a game with three courses and no equipment, five panels built in code and an in-game
// display, then drives them through GameManager calls and the panels' published properties rather
// than through a pointer or ray. SetUp stages the whole tree before one Activate call, which fills
// gm and menu and runs 60 frames of start-up. Tests that need a running course go through Play,
// and changes made through the game manager get at least one frame before the panels or display
// are read.
struct PlayPanelsTest : menu_test::MenuTest {
  UI::Panels::MainMenu* mainMenu = nullptr;
  UI::Panels::LevelPaused* paused = nullptr;
  UI::Panels::Options* options = nullptr;
  Tutorial* tutorial = nullptr;
  UI::Panels::Levels* levels = nullptr;
  Slider* masterSlider = nullptr;
  UI::Hud* hud = nullptr;
  SceneObject* inGameView = nullptr;

  void SetUp() override {
    StartSession();
    auto roots = game->BuildGame(menu_test::DefaultCourses(3), {});
    roots.push_back(game->MakeMenu());
    mainMenu = &game->AddPanel<UI::Panels::MainMenu>("MainMenu");
    paused = &game->AddPanel<UI::Panels::LevelPaused>("LevelPaused");
    options = &game->AddPanel<UI::Panels::Options>("Options");
    tutorial = &game->AddPanel<Tutorial>("Tutorial");
    levels = &game->AddPanel<UI::Panels::Levels>("Levels");
    // The slider hangs under the options panel and is tied to the panel's MasterVolume property by
    // the Bindable below, so moving it exercises the same path as a player's drag.
    SceneObject& sliderObject = world->CreateStagedObject("Master", &options->Object());
    sliderObject.AddComponent<RectTransform>();
    masterSlider = &sliderObject.AddComponent<Slider>();
    // Volumes run from 0 to 100 here, so the slider needs the same upper end for its value to be
    // the volume itself.
    masterSlider->SetMaxValue(100.0f);
    auto& bindable = options->Object().AddComponent<UI::Bindable>();
    bindable.Panel = options;
    bindable.Bindings.push_back({UI::Bindable::eBindingType::Slider, masterSlider, "MasterVolume"});
    // Adds the handler only now that all five panels hang under the canvas; a panel added after
    // this line would miss that order.
    game->FinishMenu();

    SceneObject& hudObject = world->CreateStagedObject("Hud");
    hud = &hudObject.AddComponent<UI::Hud>();
    inGameView = &world->CreateStagedObject("InGameView", &hudObject);
    // Starts hidden, so a test that finds it active knows that the display switched it on.
    inGameView->SetActive(false);
    hud->InGameView = inGameView->Ref();
    hud->TextHits = &world->CreateStagedObject("Hits", inGameView).AddComponent<TextLabel>();
    hud->TextTime = &world->CreateStagedObject("Time", inGameView).AddComponent<TextLabel>();
    // Only the root is listed; the view and its two labels are its children.
    roots.push_back(&hudObject);
    Activate(roots);
  }

  // Hands the level a default-built hit message directly, so a hit is counted without a racket, a
  // ball or physics.
  static void Hit(::Level::Level& level) {
    Messaging::Messages::BallHitMessage hit;
    level.OnBallHitMessage(hit);
  }

  ::Level::Level& Play(int index) {
    gm->LoadLevel(index);
    gm->StartLevel();
    // Starting a course can leave the tutorial panel open. Resuming closes it, so that the caller
    // gets a level that is being played whichever index it asked for.
    if (menu->GetActivePanel() == tutorial) gm->ResumeLevel();
    Frames(1);
    // Valid only while this course stays loaded: after an abort CurrentLevel() is null, and the
    // test has to call Play again.
    return *gm->CurrentLevel();
  }
};

}  // namespace

TEST_F(PlayPanelsTest, PausePanelShowsTimeAndHitsSoFarAndKnowsTheTutorial) {
  ::Level::Level& level = Play(1);
  // 75.5 s is one minute and 15.5 s; the expected 01:15 shows that the fraction is cut off, since
  // rounding would give 01:16.
  level.SetTimePlayed(75.5f);
  for (int i = 0; i < 3; ++i) Hit(level);
  gm->PauseLevel();
  Frames(1);
  EXPECT_EQ(TextOf(*paused, "Time"), "01:15");
  EXPECT_EQ(TextOf(*paused, "Hits"), "03");
  EXPECT_FALSE(BoolOf(*paused, "IsTutorialLevel"));

  RunAction(*paused, "Resume");
  Frames(1);
  EXPECT_EQ(level.State, ::Level::LevelState::Running);
  // 130 s is 2 * 60 + 10, hence 02:10. The panel has already been shown once, so this catches
  // values kept from the first pause.
  level.SetTimePlayed(130.0f);
  gm->PauseLevel();
  Frames(1);
  EXPECT_EQ(TextOf(*paused, "Time"), "02:10") << "a later pause shows the new values";

  RunAction(*paused, "Abort");
  Frames(1);
  EXPECT_EQ(gm->CurrentLevel(), nullptr);
  EXPECT_EQ(menu->GetActivePanel(), levels);

  // The abort above left no level loaded, so this loads course 0, whose ID is "tutorial".
  Play(0);
  gm->PauseLevel();
  Frames(1);
  EXPECT_TRUE(BoolOf(*paused, "IsTutorialLevel"));
}

TEST_F(PlayPanelsTest, DraggingTheMasterVolumeSliderStoresItAndShowsTheValueReadBack) {
  menu->ShowPanel("MainMenu", nullptr);
  Frames(1);
  RunAction(*mainMenu, "GoToOptions");
  Frames(2);
  EXPECT_FLOAT_EQ(masterSlider->GetValue(), 100.0f) << "the saved volume (full by default)";
  // No frame runs between this call and the two checks after it, so the new value has to reach the
  // sound manager and come back to the slider within SetValue.
  masterSlider->SetValue(50.0f);
  EXPECT_FLOAT_EQ(game->sounds->MasterVolume(), 50.0f);
  EXPECT_FLOAT_EQ(masterSlider->GetValue(), 50.0f);
  // Runs 2.5 * 90 = 225 frames before looking in the store, so the test allows the save to come
  // later than the change.
  Seconds(2.5f);
  // The fallback of -1 lies outside the volume range, so a missing key cannot pass for a stored
  // volume.
  EXPECT_FLOAT_EQ(Store().GetFloat("masterVolume", -1.0f), 50.0f);

  RunAction(*options, "GoBack");
  Frames(1);
  EXPECT_EQ(menu->GetActivePanel(), mainMenu);
}

TEST_F(PlayPanelsTest, TutorialPagesPairUpAndTheLastOneEndsTheTutorial) {
  ::Level::Level& level = Play(0);
  // Teleport is page 3 and the first of a pair: its OK turns to page 7, BallReset, while the panel
  // stays open.
  gm->ShowTutorial(Tutorial::Part::Teleport);
  Frames(1);
  ASSERT_EQ(menu->GetActivePanel(), tutorial);
  EXPECT_TRUE(BoolOf(*tutorial, "ShowPart3"));
  RunAction(*tutorial, "OK");
  EXPECT_EQ(tutorial->GetActivePart(), Tutorial::Part::BallReset);
  // Checks all seven flags, so a page that stays visible beside the new one fails too.
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(BoolOf(*tutorial, "ShowPart" + std::to_string(n)), n == 7) << "ShowPart" << n;
  RunAction(*tutorial, "OK");
  Frames(1);
  EXPECT_EQ(menu->GetActivePanel(), nullptr) << "the second page of a pair resumes play";
  EXPECT_EQ(level.State, ::Level::LevelState::Running);

  // Finish stands alone: a single OK marks the tutorial as passed, unloads the course and opens
  // the course list.
  gm->ShowTutorial(Tutorial::Part::Finish);
  Frames(1);
  EXPECT_FALSE(gm->TutorialPassed());
  RunAction(*tutorial, "OK");
  Frames(1);
  EXPECT_TRUE(gm->TutorialPassed());
  EXPECT_EQ(gm->CurrentLevel(), nullptr);
  EXPECT_EQ(menu->GetActivePanel(), levels);
}

TEST_F(PlayPanelsTest, TutorialPagesNameTheControlsOfTheDeviceInHand) {
  tutorial->HeadsetTexts.assign(7, "");
  // Texts are indexed from zero, so entry 6 feeds Part7Text. {Unknown} is there to show that a
  // placeholder without a known control is left as written.
  tutorial->HeadsetTexts[6] = "Press {TakeBack} to take the stroke back; {Unknown} stays.";
  XRInput& input = *world->Get<XRInput>();
  // The device can only be renamed on the manual backend, so the test stops here if the session
  // runs on another one.
  auto* manual = dynamic_cast<ManualInputBackend*>(&input.Backend());
  ASSERT_NE(manual, nullptr);
  const std::pair<const char*, const char*> profiles[] = {
      {"touch_controller - Right", "Press A or X to take the stroke back; {Unknown} stays."},
      {"index_controller - Right", "Press A to take the stroke back; {Unknown} stays."},
      {"vive_controller - Right", "Press (no button on this controller) to take the stroke back; {Unknown} stays."},
      {"Controller - Right", "Press the primary button to take the stroke back; {Unknown} stays."},
  };
  // The wording follows the device name, which is changed between frames with the same panel text.
  // The last row has a name of no particular controller and gets the general wording.
  for (const auto& [name, text] : profiles) {
    manual->Device(XRNode::RightHand).Name = name;
    Frames(1);
    EXPECT_EQ(TextOf(*tutorial, "Part7Text"), text) << name;
  }
  // Keys and mouse: the headset's text with the keys named, unless the page has one of its own.
  input.SetBackend(std::make_unique<SimulatedHeadset>("desktop"));
  Frames(1);
  EXPECT_EQ(TextOf(*tutorial, "Part7Text"), "Press R to take the stroke back; {Unknown} stays.");
  tutorial->DesktopTexts.assign(7, "");
  // A desktop text of its own now wins over the headset text for page 7. Page 1 is blank in both
  // lists and therefore reads as an empty string.
  tutorial->DesktopTexts[6] = "Hold {LineUp}, then {Swing}.";
  EXPECT_EQ(TextOf(*tutorial, "Part7Text"), "Hold Space, then the left mouse button.");
  EXPECT_EQ(TextOf(*tutorial, "Part1Text"), "") << "a page without a text";
}

TEST_F(PlayPanelsTest, TheAimLineSwitchIsOfferedOnTheDesktopOnlyAndSaved) {
  EXPECT_FALSE(BoolOf(*options, "IsDesktop"));
  EXPECT_EQ(TextOf(*options, "AimLineText"), "On");
  RunAction(*options, "ToggleAimLine");
  EXPECT_EQ(TextOf(*options, "AimLineText"), "Off");
  // The fallback is 1, so this passes only if the toggle really stored 0.
  EXPECT_EQ(Store().GetInt("AimLine", 1), 0);
  // IsDesktop is read right after the swap with no frame between, so it has to ask the current
  // backend each time rather than keep an earlier answer.
  world->Get<XRInput>()->SetBackend(std::make_unique<SimulatedHeadset>("desktop"));
  EXPECT_TRUE(BoolOf(*options, "IsDesktop"));
}

TEST_F(PlayPanelsTest, ExitGameAsksTheWorldToQuit) {
  EXPECT_FALSE(world->QuitRequested());
  // The action only raises the world's quit request; the session keeps existing, and the test
  // reads the flag straight away.
  RunAction(*mainMenu, "ExitGame");
  EXPECT_TRUE(world->QuitRequested());
}

TEST_F(PlayPanelsTest, InGameDisplayShowsHitsAndTimeDuringPlayOnly) {
  EXPECT_FALSE(inGameView->ActiveSelf());
  ::Level::Level& level = Play(1);
  EXPECT_TRUE(inGameView->ActiveSelf());
  // Hits add up over the two rounds: 9 gives "09", then 3 more make 12. This covers both the
  // padded and the full two-digit form.
  for (auto [hits, text] : {std::pair{9, "09"}, std::pair{3, "12"}}) {
    for (int i = 0; i < hits; ++i) Hit(level);
    Frames(1);
    EXPECT_EQ(hud->TextHits->GetText(), text);
  }
  // The clock may move on during the next frame, so only "01:0" is compared, which accepts any
  // second from 1 to 9 after the minute.
  level.SetTimePlayed(61.0f);
  Frames(1);
  EXPECT_EQ(hud->TextTime->GetText().substr(0, 4), "01:0");

  gm->PauseLevel();
  Frames(1);
  EXPECT_FALSE(inGameView->ActiveSelf()) << "hidden on pause";
  gm->ResumeLevel();
  Frames(1);
  EXPECT_TRUE(inGameView->ActiveSelf()) << "shown again on resume";
  gm->AbortLevel();
  Frames(1);
  EXPECT_FALSE(inGameView->ActiveSelf()) << "no level loaded";
}
