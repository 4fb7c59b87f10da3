// The equipment shop: buying with stars and coins, the reason and padlock of what cannot be bought
// yet, the rows of a tab in catalogue order, digits, and the equipped marker following the responses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/Button.h"
#include "menus/EquipmentEntry.h"
#include "menus/panels/Equipment.h"
#include "menus/panels/MainMenu.h"
#include "tests/menus/MenuWorld.h"

using namespace engine;
using menu_test::TextOf;

namespace {

// Builds a shop panel and its row template in code, with a distinct texture for every digit, so
// tests can read the numbers a row displays by comparing sprites. SetUp only stages the objects;
// each test calls Activate(roots) first, since gm and menu are null before that, then sets stars
// and coins and calls Open. Rows are found by equipment ID, and their buttons are clicked
// directly, with results read from the rows, the game manager and the store.
struct ShopTest : menu_test::MenuTest {
  UI::Panels::Equipment* shop = nullptr;
  SceneObject* content = nullptr;
  std::vector<std::shared_ptr<Texture>> digits;  // 0-9 unlocked style, 10-19 locked style
  std::shared_ptr<Texture> check = Texture::Solid(0, 255, 0, 255), uncheck = Texture::Solid(90, 90, 90, 255);
  std::shared_ptr<Texture> tabOn = Texture::Solid(255, 255, 255, 255), tabOff = Texture::Solid(100, 100, 100, 255);
  std::vector<SceneObject*> roots;

  void SetUp() override {
    StartSession();
    roots = game->BuildGame(menu_test::DefaultCourses(3));  // room for 7 stars, 3 at most on each
    roots.push_back(game->MakeMenu());
    game->AddPanel<UI::Panels::MainMenu>("MainMenu");
    shop = &game->AddPanel<UI::Panels::Equipment>("Equipment");
    SceneObject& o = shop->Object();
    content = &world->CreateStagedObject("Rows", &o);
    shop->Content = content->Ref();
    // The template is not added to roots, so it stays staged and only serves as the source for
    // rows.
    shop->EquipmentEntryTemplate = &MakeRowTemplate();
    shop->TabBackgroundSprite.Ptr = tabOn;
    shop->TabInactiveBackgroundSprite.Ptr = tabOff;
    shop->TabRacketsImage = &world->CreateStagedObject("TabRackets", &o).AddComponent<UIImage>();
    shop->TabBallsImage = &world->CreateStagedObject("TabBalls", &o).AddComponent<UIImage>();
    shop->TextRackets = &world->CreateStagedObject("TextRackets", &o).AddComponent<UIText>();
    shop->TextBalls = &world->CreateStagedObject("TextBalls", &o).AddComponent<UIText>();
    game->FinishMenu();
  }

  UI::EquipmentEntry& MakeRowTemplate() {
    SceneObject& row = world->CreateStagedObject("EquipmentEntry");
    auto& e = row.AddComponent<UI::EquipmentEntry>();
    for (int i = 0; i < 20; ++i) {
      // Each digit gets its own texture object, and its place in the list is its meaning: 3 is
      // digit 3 unlocked, 13 is digit 3 locked.
      digits.push_back(Texture::Solid(static_cast<uint8_t>(i), 7, 7, 255));
      AssetRef<Texture> a;
      a.Ptr = digits.back();
      e.NumberSprites.push_back(a);
    }
    SceneObject& active = world->CreateStagedObject("Active", &row);
    SceneObject& inactive = world->CreateStagedObject("Inactive", &row);
    e.ActivePlane = active.Ref();
    e.InactivePlane = inactive.Ref();
    auto images = [&](SceneObject& parent, int n, std::vector<Ref<UIImage>>& out) {
      // The slot count sets how many digits a number has. With four coin slots a price of 100
      // fills them as 0, 1, 0, 0.
      for (int i = 0; i < n; ++i) out.emplace_back(&world->CreateStagedObject("Digit", &parent).AddComponent<UIImage>());
    };
    images(active, 2, e.ActiveNumbers);
    images(inactive, 2, e.InactiveNumbers);
    images(inactive, 2, e.NumbersStars);
    images(inactive, 4, e.NumbersCoins);
    e.Previews.emplace_back(&world->CreateStagedObject("Preview", &row).AddComponent<UIImage>());
    e.Checked = &world->CreateStagedObject("Checked", &active).AddComponent<UIImage>();
    e.CheckSprite.Ptr = check;
    e.UncheckSprite.Ptr = uncheck;
    e.UnlockButton = &world->CreateStagedObject("Unlock", &inactive).AddComponent<Button>();
    e.EquipButton = &world->CreateStagedObject("Equip", &active).AddComponent<Button>();
    e.NeedsText = &world->CreateStagedObject("Needs", &inactive).AddComponent<UIText>();
    e.LockMark = world->CreateStagedObject("Lock", &inactive).Ref();
    return e;
  }

  // Rows are read only after two frames with the panel shown. Set stars, coins and needs before
  // calling this.
  void Open() {
    menu->ShowPanel("Equipment", nullptr);
    Frames(2);
  }
  std::vector<UI::EquipmentEntry*> Rows() const {
    std::vector<UI::EquipmentEntry*> out;
    // Children already marked destroyed can still be in the list, for example after a change of
    // tab, and must not count as rows.
    for (SceneObject* c : content->Children())
      if (!c->IsDestroyed()) out.push_back(c->GetComponent<UI::EquipmentEntry>());
    return out;
  }
  // Searches only the rows of the tab on display, so an item of the other kind gives null.
  UI::EquipmentEntry* Row(const std::string& id) const {
    for (UI::EquipmentEntry* r : Rows())
      if (r->Equipment && r->Equipment->ID == id) return r;
    return nullptr;
  }
  std::vector<std::string> RowIds() const {
    std::vector<std::string> out;
    for (UI::EquipmentEntry* r : Rows()) out.push_back(r->Equipment->ID);
    return out;
  }
  // Turns each slot's sprite into its position in digits. A sprite that is not one of the 20 gives
  // 20, which no expected list contains.
  std::vector<int> Shown(const std::vector<Ref<UIImage>>& slots) const {
    std::vector<int> out;
    for (const auto& s : slots)
      out.push_back(static_cast<int>(std::find(digits.begin(), digits.end(), s->GetSprite()) - digits.begin()));
    return out;
  }
};

}  // namespace

TEST_F(ShopTest, BuyingNeedsEnoughStarsAndCoinsAndTheCoinTextFollows) {
  Activate(roots);
  // Spread over the three courses as 3, 3 and 1. It walks gm->Levels, so it has to come after
  // Activate.
  SetTotalStars(7);
  gm->SetCoins(150);
  Open();
  EXPECT_EQ(TextOf(*shop, "MyStars"), "07");
  EXPECT_EQ(TextOf(*shop, "MyCoins"), "150");
  UI::EquipmentEntry* golden = Row("racket_golden");  // 6 stars, 100 coins
  ASSERT_NE(golden, nullptr);
  EXPECT_FALSE(golden->ActivePlane->ActiveSelf());
  EXPECT_TRUE(golden->InactivePlane->ActiveSelf());
  // 10 is a locked-style zero and 13 a locked-style three, so the row reads 03.
  EXPECT_EQ(Shown(golden->InactiveNumbers), (std::vector<int>{10, 13})) << "catalogue number 3, locked style";
  EXPECT_EQ(Shown(golden->NumbersStars), (std::vector<int>{10, 16}));
  EXPECT_EQ(Shown(golden->NumbersCoins), (std::vector<int>{10, 11, 10, 10}));
  EXPECT_EQ(Shown(Row("racket_royal")->NumbersCoins), (std::vector<int>{10, 12, 15, 10})) << "a price of 250";

  // 7 stars meet the 6 needed, and 150 - 100 leaves 50 coins. No frame runs before the checks, and
  // the same row pointer is used again, so the row must be updated in place during the click.
  golden->UnlockButton->Click();
  EXPECT_EQ(gm->Coins(), 50);
  EXPECT_EQ(Store().GetInt("equipment_racket_golden", 0), 1);
  EXPECT_TRUE(golden->ActivePlane->ActiveSelf()) << "the row switches to its unlocked look";
  EXPECT_FALSE(golden->InactivePlane->ActiveSelf());
  EXPECT_EQ(Shown(golden->ActiveNumbers), (std::vector<int>{0, 3}));
  EXPECT_EQ(TextOf(*shop, "MyCoins"), "50");

  // Not enough: 8 stars needed with 7, or more coins than the 50 left. Nothing is stored.
  Equipment& royal = *Row("racket_royal")->Equipment;
  // Each pair fails on one need alone: 8 stars against 7 with 40 coins affordable, then 51 coins
  // against 50 with enough stars.
  for (auto [stars, coins] : {std::pair{8, 40}, std::pair{3, 51}}) {
    royal.RequiredStars = stars;
    royal.RequiredCoins = coins;
    Row("racket_royal")->UnlockButton->Click();
    EXPECT_EQ(gm->Coins(), 50);
    // Asks for the key itself, so even a stored 0 would fail.
    EXPECT_FALSE(Store().HasKey("equipment_racket_royal"));
    EXPECT_TRUE(Row("racket_royal")->InactivePlane->ActiveSelf());
  }
}

TEST_F(ShopTest, TabsListTheirKindInCatalogueOrderAndTheEquippedMarkerMovesWithTheResponse) {
  Activate(roots);
  // Enough for the blue ball, which costs 50 coins and no stars and is bought further down.
  gm->SetCoins(100);
  Open();
  // The catalogue lists the rackets as numbers 1, 3, 2, so this order can only come from sorting
  // by Number.
  EXPECT_EQ(RowIds(), (std::vector<std::string>{"racket_classic", "racket_royal", "racket_golden"}));
  EXPECT_EQ(shop->TabRacketsImage->GetSprite(), tabOn);
  EXPECT_EQ(shop->TextBalls->TintColor, shop->InactiveTextColor);

  menu_test::RunAction(*shop, "ShowBalls");
  Frames(1);
  EXPECT_EQ(RowIds(), (std::vector<std::string>{"ball_red", "ball_blue", "ball_striped"}));
  EXPECT_EQ(shop->TabBallsImage->GetSprite(), tabOn);
  EXPECT_EQ(shop->TabRacketsImage->GetSprite(), tabOff);
  EXPECT_EQ(shop->TextBalls->TintColor, shop->ActiveTextColor);
  UI::EquipmentEntry* red = Row("ball_red");
  EXPECT_EQ(red->Checked->GetSprite(), check);
  EXPECT_FLOAT_EQ(red->Previews[0]->Object().LocalScale().x, 0.6f) << "a ball's preview is shown smaller";

  UI::EquipmentEntry* blue = Row("ball_blue");
  // Buying does not equip: the ball has to be unlocked first, and a second click on its other
  // button equips it.
  blue->UnlockButton->Click();
  ASSERT_TRUE(blue->ActivePlane->ActiveSelf());
  blue->EquipButton->Click();
  EXPECT_EQ(Store().GetString("equipped_Ball", ""), "ball_blue");
  EXPECT_EQ(blue->Checked->GetSprite(), check);
  // The red row was not clicked, so its marker has to change through the equip response rather
  // than through its own button.
  EXPECT_EQ(red->Checked->GetSprite(), uncheck) << "the old ball's marker clears once the response arrives";

  // Hides the shop completely and lets two frames pass before opening it again; a shop that reset
  // its tab on showing would come back with rackets.
  menu->SetActivePanel(nullptr);
  Frames(2);
  Open();
  EXPECT_EQ(shop->SelectedType(), Equipment::eEquipmentType::Ball) << "the tab survives hiding and showing";
}

TEST_F(ShopTest, ALockedRowNamesEveryNeedNotMetAndShowsThePadlockOnlyWhileOneIs) {
  Activate(roots);
  struct Case {
    int needStars, needCoins, stars, coins;
    const char* reason;
  };
  // The rows step around the limits: 5 and 149 are each one short, 6 and 150 are exactly enough,
  // and 1 and 1 check the singular wording. An empty reason means that every need is met.
  const Case cases[] = {
      {6, 150, 0, 0, "needs 6 stars and 150 coins"},
      {6, 150, 5, 149, "needs 6 stars and 150 coins"},
      {6, 150, 5, 150, "needs 6 stars"},
      {6, 150, 7, 149, "needs 150 coins"},
      {6, 150, 6, 150, ""},
      {1, 1, 0, 0, "needs 1 star and 1 coin"},
      {3, 80, 3, 196, ""},  // the composite ball on a save with 3 stars and 196 coins
      {0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "needs " << c.needStars << "/" << c.needCoins << ", has " << c.stars << "/"
                                    << c.coins);
    // Closes the shop before the needs change, so each case reads a row from a fresh opening.
    menu->SetActivePanel(nullptr);
    Frames(2);
    for (const Ref<Equipment>& item : gm->Equipment)
      if (item->ID == "racket_golden") {
        // The item is shared by all cases, so both needs are overwritten each time and nothing
        // carries over from the case before.
        item->RequiredStars = c.needStars;
        item->RequiredCoins = c.needCoins;
      }
    // Writes every course, zeros included: 5 stars become 3, 2 and 0. A case with fewer stars
    // therefore clears what an earlier one left.
    SetTotalStars(c.stars);
    gm->SetCoins(c.coins);
    Open();
    UI::EquipmentEntry* row = Row("racket_golden");
    ASSERT_NE(row, nullptr);
    // Nothing is clicked in this loop, so the racket stays unbought even when it is affordable,
    // and the locked side of the row is the one to read.
    ASSERT_TRUE(row->InactivePlane->ActiveSelf()) << "not bought";
    // One flag drives both checks in opposite directions: an unmet need shows the padlock and
    // disables Buy, while a met one hides the padlock and enables Buy.
    const bool missing = *c.reason != '\0';
    EXPECT_EQ(row->NeedsText->GetText(), c.reason);
    EXPECT_EQ(row->LockMark->ActiveSelf(), missing) << "the padlock";
    EXPECT_EQ(row->UnlockButton->Interactable, !missing) << "Buy";
  }
}
