// The authored menu (templates/menu/Menu.json): every panel registered under its ID, every
// binding naming a widget of the right kind and a property its panel publishes, and the whole
// path from a pointer ray through the widgets and bindings to the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/PointerSource.h"
#include "engine/ui/UIText.h"
#include "menus/Bindable.h"
#include "menus/EquipmentEntry.h"
#include "menus/Hud.h"
#include "menus/panels/Equipment.h"
#include "tests/menus/MenuWorld.h"

using namespace engine;

namespace {

// These tests work the authored menu template the way a player does, with a ray and a trigger, and
// read the outcome from its labels, objects and the game state. This pointer source holds plain
// fields that a test changes between frames; the fixture registers it once the world is active.
// Click aims it from the head at a widget's centre, then presses and releases over several frames,
// so a click passes through the canvas, the button and the binding before it reaches a panel.
// Widgets are looked up by their path in the template, so renaming an object there breaks the
// tests.
struct Ray : PointerSource {
  Vec3 origin{0.0f}, direction{0.0f, 0.0f, 1.0f};
  bool pressed = false;
  bool PointerActive() const override { return true; }
  Vec3 PointerOrigin() const override { return origin; }
  Vec3 PointerDirection() const override { return direction; }
  bool PointerPressed() const override { return pressed; }
};

struct MenuTemplateTest : menu_test::MenuTest {
  // The registry is given this member's address, so TearDown has to take it out before the fixture
  // is destroyed.
  Ray ray;

  void SetUp() override {
    StartSession();
    auto roots = game->BuildGame();
    SceneObject* root = game->CopyMenuTemplate();
    ASSERT_NE(root, nullptr);
    roots.push_back(root);
    Activate(roots);
    PointerRegistry::For(*world).Add(&ray);
  }
  void TearDown() override { PointerRegistry::For(*world).Remove(&ray); }

  // A wrong path is reported and the menu's root returned in its place, so that the caller gets a
  // valid reference.
  SceneObject& Find(const std::string& path) {
    SceneObject* o = game->menuRoot->Find(path);
    EXPECT_NE(o, nullptr) << path;
    return o ? *o : *game->menuRoot;
  }
  /// Points the ray from the head at the middle of a widget and pulls the trigger.
  void Click(SceneObject& widget) {
    const Canvas* canvas = widget.GetComponentInParent<Canvas>();
    ASSERT_NE(canvas, nullptr);
    // The rectangle is in canvas coordinates; the canvas converts its centre to the world point
    // the ray has to pass through.
    const Vec2 centre = widget.GetComponent<RectTransform>()->Rect().Center();
    const Vec3 target = canvas->CanvasToWorldPoint(centre);
    ray.origin = game->head->Position();
    ray.direction = target - ray.origin;
    // A frame with the trigger still up lets the ray settle on the widget first, so the press
    // begins on it.
    Frames(1);
    ray.pressed = true;
    Frames(1);
    ray.pressed = false;
    // The click runs at the release; the next frame shows the panel it opens, and the one after
    // that is that panel's first frame (its bindings' first refresh).
    Frames(3);
  }
  std::string Label(const std::string& path) { return Find(path).GetComponent<UIText>()->GetText(); }
};

}  // namespace

TEST_F(MenuTemplateTest, EveryPanelIsRegisteredAndEveryBindingNamesAWidgetAndAProperty) {
  for (const char* id :
       {"MainMenu", "Levels", "Level", "LevelCompleted", "LevelPaused", "Options", "Equipment", "Credits", "Tutorial"})
    EXPECT_NE(UI::Panel::GetByID(*world, id), nullptr) << id;
  EXPECT_EQ(menu->GetActivePanel(), UI::Panel::GetByID(*world, "MainMenu")) << "the main menu is shown at start-up";

  std::vector<UI::Bindable*> bindables;
  // Hidden panels have to be included: one panel is shown at start-up, yet nine bindables are
  // expected.
  game->menuRoot->GetComponentsInChildren(bindables, true);
  EXPECT_EQ(bindables.size(), 9u) << "one per panel";
  for (UI::Bindable* b : bindables) {
    // Asserted because the loop below goes through the panel to look up its properties.
    ASSERT_TRUE(b->Panel) << b->Object().Path();
    for (const UI::Bindable::Binding& binding : b->Bindings)
      EXPECT_NE(b->Panel->FindProperty(binding.VarName), nullptr) << b->Object().Path() << ": " << binding.VarName;
    // A result of true means that a binding was incomplete or did not fit its widget, so the
    // authored file must give false throughout.
    EXPECT_FALSE(b->ApplyAuthoringDefaults())
        << b->Object().Path() << ": a binding lacks its widget or name, or names the wrong kind";
  }

  // Every button of a panel does something: bound to an action, or a shop row's own.
  std::vector<Button*> buttons;
  Find("Canvas").GetComponentsInChildren(buttons, true);
  for (Button* button : buttons) {
    // The flag gathers matches over the bindings of every panel; one binding that refers to this
    // button is enough.
    bool bound = false;
    for (UI::Bindable* b : bindables)
      for (const UI::Bindable::Binding& binding : b->Bindings) bound |= binding.Component.Get() == button;
    EXPECT_TRUE(bound) << button->Object().Path() << " is bound to nothing";
  }
}

TEST_F(MenuTemplateTest, ARayAndTheTriggerChooseTheFirstCourseAndStartIt) {
  // Seven stars show as "07" but leave course 2 locked, because the tutorial has not been passed.
  SetTotalStars(7);
  Seconds(1.0f);
  Click(Find("Canvas/MainMenu/Play"));
  ASSERT_EQ(menu->GetActivePanel(), UI::Panel::GetByID(*world, "Levels"));
  EXPECT_EQ(Label("Canvas/Levels/MyStars/Count"), "07");
  EXPECT_FALSE(Find("Canvas/Levels/Grid/Level01/Locked").ActiveSelf());
  EXPECT_TRUE(Find("Canvas/Levels/Grid/Level02/Locked").ActiveSelf()) << "the tutorial is not passed yet";

  Click(Find("Canvas/Levels/Grid/Level01"));
  ASSERT_EQ(menu->GetActivePanel(), UI::Panel::GetByID(*world, "Level"));
  ASSERT_NE(gm->CurrentLevel(), nullptr);
  EXPECT_EQ(Label("Canvas/Level/Title"), "Tutorial");
  EXPECT_EQ(Label("Canvas/Level/Targets/InfoGold/Text"), "01:00   +10% Bonus");

  Click(Find("Canvas/Level/Start"));
  ASSERT_NE(gm->CurrentLevel(), nullptr) << "starting keeps the level";
  // The tutorial opens its first page as it starts: the course, then the racket, then play.
  ASSERT_EQ(menu->GetActivePanel(), UI::Panel::GetByID(*world, "Tutorial"));
  EXPECT_TRUE(Find("Canvas/Tutorial/Pages/Page1").ActiveSelf());
  EXPECT_FALSE(Find("Canvas/Tutorial/Pages/Page2").ActiveSelf());
  Click(Find("Canvas/Tutorial/OK"));
  // The first OK turns the page and leaves the panel open; the second, on the last page, closes it
  // and play goes on.
  EXPECT_TRUE(Find("Canvas/Tutorial/Pages/Page2").ActiveSelf());
  EXPECT_FALSE(Find("Canvas/Tutorial/Pages/Page1").ActiveSelf());
  Click(Find("Canvas/Tutorial/OK"));
  EXPECT_EQ(menu->GetActivePanel(), nullptr);
  EXPECT_EQ(gm->CurrentLevel()->State, ::Level::LevelState::Running);
  EXPECT_TRUE(Find("Hud/InGameView").ActiveSelf()) << "the in-game display during play";
}

TEST_F(MenuTemplateTest, BuyingInTheShopWithTheRayUpdatesTheCoinText) {
  // Seven stars and 150 coins cover the golden racket's 6 stars and 100 coins, which leaves 50.
  SetTotalStars(7);
  gm->SetCoins(150);
  Seconds(1.0f);
  Click(Find("Canvas/MainMenu/Equipment"));
  auto* shop = dynamic_cast<UI::Panels::Equipment*>(UI::Panel::GetByID(*world, "Equipment"));
  ASSERT_EQ(menu->GetActivePanel(), shop);
  EXPECT_EQ(Label("Canvas/Equipment/Wallet/Coins"), "150");
  SceneObject& rows = Find("Canvas/Equipment/List/Viewport/Content");
  ASSERT_EQ(rows.ChildCount(), 3u);
  UI::EquipmentEntry* golden = rows.Child(2)->GetComponent<UI::EquipmentEntry>();  // number 3: 6 stars, 100 coins
  // Guards the row order: if the catalogue changed, the click below would buy a different item and
  // the sums would mislead.
  ASSERT_EQ(golden->Equipment->ID, "racket_golden");
  Click(golden->UnlockButton->Object());
  EXPECT_EQ(gm->Coins(), 50);
  // The label is read after Click's closing frames, which give the binding time to refresh.
  EXPECT_EQ(Label("Canvas/Equipment/Wallet/Coins"), "50");
  EXPECT_TRUE(golden->ActivePlane->ActiveSelf());
}

TEST_F(MenuTemplateTest, TheShopNamesItsItemsGreysWhatCannotBeBoughtYetSaysWhyAndMarksTheEquippedOne) {
  SetTotalStars(7);
  // The amounts separate the three rackets: the classic is owned, the royal has its 3 stars but
  // lacks coins (150 of 250), and the golden can be bought.
  gm->SetCoins(150);
  Seconds(1.0f);
  Click(Find("Canvas/MainMenu/Equipment"));
  SceneObject& rows = Find("Canvas/Equipment/List/Viewport/Content");
  ASSERT_EQ(rows.ChildCount(), 3u);
  // Looks the row up at the moment of the call, so after a change of tab the same index gives a
  // row of the new list.
  auto row = [&](size_t i) { return rows.Child(i)->GetComponent<UI::EquipmentEntry>(); };
  UI::EquipmentEntry* classic = row(0);  // pre-equipped
  UI::EquipmentEntry* royal = row(1);    // 3 stars, 250 coins
  UI::EquipmentEntry* golden = row(2);   // 6 stars, 100 coins
  EXPECT_EQ(classic->NameText->GetText(), "Classic racket");
  EXPECT_EQ(classic->DescriptionText->GetText(), "0.95 m, a 23 cm head: the all-rounder");
  EXPECT_TRUE(classic->EquippedMark->ActiveInHierarchy()) << "\"Equipped\" in place of the equip button";
  EXPECT_FALSE(classic->EquipButton->Object().ActiveInHierarchy());

  // The 3 stars are already met by the 7 held, so the text names the coins alone.
  EXPECT_EQ(royal->NeedsText->GetText(), "needs 250 coins");
  EXPECT_FALSE(royal->UnlockButton->Interactable) << "greyed";
  Click(royal->UnlockButton->Object());
  EXPECT_EQ(gm->Coins(), 150) << "a greyed Buy buys nothing";
  // Also checks the save: a refused purchase must leave no record of ownership behind.
  EXPECT_FALSE(Store().HasKey("equipment_racket_royal"));

  EXPECT_EQ(golden->NeedsText->GetText(), "");
  EXPECT_TRUE(golden->UnlockButton->Interactable);
  EXPECT_FALSE(golden->LockMark->ActiveInHierarchy()) << "no padlock on what can be bought";
  Click(golden->UnlockButton->Object());
  EXPECT_EQ(gm->Coins(), 50);
  // Buying does not equip: the golden racket now offers its equip button, while the mark for the
  // equipped item stays hidden.
  EXPECT_TRUE(golden->EquipButton->Object().ActiveInHierarchy()) << "bought, not yet equipped";
  EXPECT_FALSE(golden->EquippedMark->ActiveInHierarchy());

  Click(Find("Canvas/Equipment/Tabs/Balls"));
  UI::EquipmentEntry* striped = nullptr;
  for (size_t i = 0; i < rows.ChildCount(); ++i)
    if (auto* r = row(i); !r->Object().IsDestroyed() && r->Equipment->ID == "ball_striped") striped = r;
  ASSERT_NE(striped, nullptr);
  // Neither need is met at this point: 7 of 10 stars, and 50 of 400 coins after buying the golden
  // racket.
  EXPECT_EQ(striped->NeedsText->GetText(), "needs 10 stars and 400 coins") << "both needs when both fall short";
  EXPECT_TRUE(striped->LockMark->ActiveInHierarchy());
}

TEST_F(MenuTemplateTest, LockedCourseTilesShowTheirNumberAndWhatOpensThemAndAClickSaysSo) {
  Seconds(1.0f);
  Click(Find("Canvas/MainMenu/Play"));
  EXPECT_EQ(Label("Canvas/Levels/Grid/Level02/Locked/Needs"), "pass the tutorial");
  EXPECT_TRUE(Find("Canvas/Levels/Grid/Level01/Hint").ActiveSelf()) << "\"Start here\" on the tutorial";
  // A locked tile still takes the click; it answers with a message and loads nothing.
  Click(Find("Canvas/Levels/Grid/Level02"));
  EXPECT_EQ(Label("Canvas/Levels/Message"), "Course 2 opens once you have passed the tutorial.");
  Click(Find("Canvas/Levels/Back"));

  gm->SetTutorialPassed(true);
  // 3 + 3 + 1 makes 7 stars, between the 6 that open course 5 and the 8 that course 6 needs.
  SetStars("course_2", 3);
  SetStars("course_3", 3);
  SetStars("course_4", 1);  // 7 stars in all
  Click(Find("Canvas/MainMenu/Play"));
  ASSERT_EQ(menu->GetActivePanel(), UI::Panel::GetByID(*world, "Levels"));
  EXPECT_TRUE(Find("Canvas/Levels/Grid/Level01/Passed").ActiveSelf()) << "the passed tutorial shows as passed";
  EXPECT_FALSE(Find("Canvas/Levels/Grid/Level01/Hint").ActiveSelf());
  EXPECT_FALSE(Find("Canvas/Levels/Grid/Level05/Locked").ActiveSelf()) << "6 stars open course 5";
  SceneObject& six = Find("Canvas/Levels/Grid/Level06");
  EXPECT_TRUE(Find("Canvas/Levels/Grid/Level06/Locked").ActiveSelf());
  EXPECT_TRUE(Find("Canvas/Levels/Grid/Level06/Number").ActiveSelf());
  EXPECT_EQ(Label("Canvas/Levels/Grid/Level06/Number"), "6") << "a locked tile keeps its number";
  EXPECT_EQ(Label("Canvas/Levels/Grid/Level06/Locked/Needs"), "needs 8 stars");
  // The message from the first visit must not reappear, although the panel was left while showing
  // it.
  EXPECT_EQ(Label("Canvas/Levels/Message"), "");

  Click(six);
  EXPECT_EQ(menu->GetActivePanel(), UI::Panel::GetByID(*world, "Levels")) << "the panel stays";
  EXPECT_EQ(gm->CurrentLevel(), nullptr) << "nothing is loaded";
  EXPECT_EQ(Label("Canvas/Levels/Message"), "Course 6 needs 8 stars; you have 7. Win stars on the open courses.");
  // Leaves and comes back with nothing else changed, so the emptied line is due to the reopening
  // alone.
  Click(Find("Canvas/Levels/Back"));
  Click(Find("Canvas/MainMenu/Play"));
  EXPECT_EQ(Label("Canvas/Levels/Message"), "") << "the line is gone when the panel opens again";
}

TEST_F(MenuTemplateTest, TheTutorialsPausePanelStacksItsButtonsWithNoGapWhereRestartIsHidden) {
  Seconds(1.0f);
  auto gapBelow = [&](const std::string& upper, const std::string& lower) {
    const UiRect a = Find("Canvas/LevelPaused/Buttons/" + upper).GetComponent<RectTransform>()->Rect();
    const UiRect b = Find("Canvas/LevelPaused/Buttons/" + lower).GetComponent<RectTransform>()->Rect();
    // Y grows upwards, so the gap runs from the upper button's lower edge to the lower button's
    // upper edge. A negative value would mean they overlap.
    return a.Min.y - b.Max.y;
  };
  // Course 2 goes first, so the tutorial meets a panel already laid out with Restart and has to
  // close the space it leaves.
  for (int course : {1, 0}) {
    SCOPED_TRACE(course == 0 ? "the tutorial" : "course 2");
    gm->LoadLevel(course);
    menu->SetActivePanel(nullptr);
    gm->StartLevel();
    Frames(3);
    gm->PauseLevel();
    Frames(3);
    // Starting the tutorial opens its own page, so this also checks that pausing brings the pause
    // panel up in its place.
    ASSERT_EQ(menu->GetActivePanel(), UI::Panel::GetByID(*world, "LevelPaused"));
    const bool restart = Find("Canvas/LevelPaused/Buttons/Restart").ActiveSelf();
    EXPECT_EQ(restart, course != 0) << "no restart in the tutorial";
    // Resume's neighbour below is Restart, or Options when Restart is hidden. If the hidden button
    // kept its place, the distance to Options would be its height plus two gaps of 22 instead of
    // 22.
    EXPECT_NEAR(gapBelow("Resume", restart ? "Restart" : "Options"), 22.0f, 0.5f);
    EXPECT_NEAR(gapBelow("Options", "Abort"), 22.0f, 0.5f);
    // Stops the level and clears the panel so that the next course starts from the same state.
    gm->StopLevel();
    menu->SetActivePanel(nullptr);
    Frames(2);
  }
}
