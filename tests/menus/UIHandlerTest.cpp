// The menu: navigation between panels and back, and its placement in front of the player.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Level.h"
#include "menus/panels/LevelPaused.h"
#include "menus/panels/MainMenu.h"
#include "menus/panels/Options.h"
#include "tests/menus/MenuWorld.h"

using namespace engine;

namespace {

// SetUp builds a started session with three courses and three registered panels, and the tests
// then drive the menu by ShowPanel, SetActivePanel and panel actions. They step frames before
// checking, because the menu's objects catch up with its active panel on a frame and not in the
// call.
struct UIHandlerTest : menu_test::MenuTest {
  UI::Panel* mainMenu = nullptr;
  UI::Panel* options = nullptr;
  UI::Panel* paused = nullptr;
  SceneObject* canvas = nullptr;

  void SetUp() override {
    StartSession();
    auto roots = game->BuildGame(menu_test::DefaultCourses(3), {});
    roots.push_back(game->MakeMenu());
    // The panels go in after MakeMenu and before FinishMenu, and the roots are activated last, so
    // the menu is complete before its first frame.
    mainMenu = &game->AddPanel<UI::Panels::MainMenu>("MainMenu");
    options = &game->AddPanel<UI::Panels::Options>("Options");
    paused = &game->AddPanel<UI::Panels::LevelPaused>("LevelPaused");
    game->FinishMenu();
    Activate(roots);
    canvas = menu->Canvas.Get();
  }

  // Sets an absolute heading and does not add to the last one, so 35 + 40 below means a head
  // turned to 75 degrees.
  void TurnHead(float yawDegrees) { game->head->SetRotation(AngleAxis(yawDegrees, kUp)); }
  /// The menu's horizontal direction from the head, in degrees clockwise from +z.
  float MenuYaw() const {
    Vec3 d = menu->Object().Position() - game->head->Position();
    // With x before z, straight ahead (+z) gives 0 and +x gives 90. The height difference plays no
    // part.
    return std::atan2(d.x, d.z) * kRadToDeg;
  }
};

}  // namespace

TEST_F(UIHandlerTest, GoingBackFromTheOptionsReturnsToWhereTheyWereOpened) {
  menu->ShowPanel("MainMenu", nullptr);
  Frames(1);
  ASSERT_EQ(menu->GetActivePanel(), mainMenu);
  EXPECT_TRUE(canvas->ActiveSelf());
  menu_test::RunAction(*mainMenu, "GoToOptions");
  Frames(1);
  EXPECT_EQ(menu->GetActivePanel(), options);
  EXPECT_TRUE(options->Object().ActiveSelf());
  EXPECT_FALSE(mainMenu->Object().ActiveSelf());
  menu_test::RunAction(*options, "GoBack");
  Frames(1);
  EXPECT_EQ(menu->GetActivePanel(), mainMenu);

  // With the menu hidden first, only the pause can have brought up the paused panel.
  menu->SetActivePanel(nullptr);
  gm->LoadLevel(1);
  gm->StartLevel();
  gm->PauseLevel();
  Frames(1);
  ASSERT_EQ(menu->GetActivePanel(), paused);
  menu_test::RunAction(*paused, "GoToOptions");
  Frames(1);
  EXPECT_EQ(menu->GetActivePanel(), options);
  menu_test::RunAction(*options, "GoBack");
  Frames(1);
  EXPECT_EQ(menu->GetActivePanel(), paused);

  // Shown by direct assignment: the options keep the previous panel of their last ShowPanel.
  menu->SetActivePanel(options);
  Frames(1);
  menu_test::RunAction(*options, "GoBack");
  Frames(1);
  EXPECT_EQ(menu->GetActivePanel(), paused);

  // The second argument is the panel to go back to and not a substitute, so the main menu does not
  // appear in place of the missing panel.
  menu->ShowPanel("NoSuchPanel", mainMenu);
  EXPECT_EQ(menu->GetActivePanel(), nullptr) << "an unregistered panel without a fallback hides the menu";
  EXPECT_TRUE(canvas->ActiveSelf()) << "on the next frame";
  Frames(1);
  EXPECT_FALSE(canvas->ActiveSelf());
  EXPECT_FALSE(paused->Object().ActiveSelf());
}

TEST_F(UIHandlerTest, OpeningFromAHiddenMenuSnapsAndTheMenuFollowsOnlyBeyond45Degrees) {
  // Start-up placed the hidden menu 4 m ahead, 2 m over the floor (and, hidden, keeps it pinned
  // for another 0.5 s).
  Seconds(1.0f);
  EXPECT_NEAR(menu->Object().Position().z, 4.0f, 1e-3f);
  EXPECT_NEAR(menu->Object().Position().y, 2.0f, 1e-3f);

  TurnHead(30.0f);  // within 45 degrees: the hidden menu stays
  Seconds(1.0f);
  EXPECT_NEAR(MenuYaw(), 0.0f, 1e-2f);
  menu->ShowPanel("MainMenu", nullptr);
  Frames(1);
  EXPECT_NEAR(MenuYaw(), 30.0f, 1e-2f) << "opening out of a hidden menu snaps in front of the head";
  // Only x and z count, so the menu's height stays out of the distance: at 30 degrees x is 2 and z
  // about 3.46, which gives 4.
  EXPECT_NEAR(glm::length(Vec2(menu->Object().Position().x, menu->Object().Position().z)), 4.0f, 1e-3f);
  const float facing = std::atan2(menu->Object().Forward().x, menu->Object().Forward().z) * kRadToDeg;
  EXPECT_NEAR(facing, 30.0f, 1e-2f) << "turned to face the player (its +z away from the head)";
  TurnHead(35.0f);
  Frames(1);
  EXPECT_NEAR(MenuYaw(), 35.0f, 1e-2f) << "pinned to the head for about 0.5 s";

  // Outlasts the pin to the head. A turn made sooner would carry the menu along and the 45 degree
  // limit would not be tested.
  Seconds(0.6f);
  TurnHead(35.0f + 40.0f);
  Seconds(1.0f);
  EXPECT_NEAR(MenuYaw(), 35.0f, 1e-2f) << "40 degrees away: the menu stays";

  // The head is still at 75 degrees here, so a switch that snapped like an opening would move the
  // menu there from 35.
  menu_test::RunAction(*mainMenu, "GoToOptions");
  Seconds(0.5f);
  EXPECT_NEAR(MenuYaw(), 35.0f, 1e-2f) << "switching panels does not move it";

  TurnHead(35.0f + 46.0f);
  Frames(1);
  const float afterOneFrame = MenuYaw();
  EXPECT_GT(afterOneFrame, 35.5f) << "46 degrees away: it starts to glide";
  EXPECT_LT(afterOneFrame, 45.0f) << "smoothly, not at once";
  Seconds(3.0f);
  // The glide ends at the full 81 degrees. A menu that stopped once back within the limit would
  // rest near 36.
  EXPECT_NEAR(MenuYaw(), 81.0f, 0.5f) << "it finishes gliding to the place in front of the head";
}
