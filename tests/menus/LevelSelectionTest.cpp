// Level choice and level details: stars and availability, loading and unloading, the time
// targets, and the leaderboard rows fetched from the online platform.
#include <gtest/gtest.h>
#include "engine/net/TaskDispatcher.h"

#include <string>
#include <vector>

#include "engine/net/OnlinePlatform.h"
#include "menus/RankEntry.h"
#include "menus/panels/Level.h"
#include "menus/panels/Levels.h"
#include "menus/panels/MainMenu.h"
#include "online/ILeaderboard.h"
#include "tests/menus/MenuWorld.h"

using namespace engine;

namespace {

using menu_test::BoolOf;
using menu_test::ImageOf;
using menu_test::RunAction;
using menu_test::TextOf;

// These tests drive the level choice and level details panels by calling their published actions
// and reading their published properties, without a canvas or pointer. The fixture builds thirteen
// courses, gives the panels recognisable textures and a leaderboard row template, and activates
// the world once that wiring is done. Clicking a level on the first panel loads it and opens the
// second; going back unloads it, while starting keeps it. The leaderboard tests extend the fixture
// with a seeded online platform and run frames until the replies have become rows.
struct LevelSelectionTest : menu_test::MenuTest {
  explicit LevelSelectionTest(std::string display = "desktop") : MenuTest(std::move(display)) {}

  UI::Panels::Levels* levels = nullptr;
  UI::Panels::Level* details = nullptr;
  SceneObject* content = nullptr;
  // A texture's position here is the digit it stands for, which lets RankDigits turn sprites back
  // into numbers.
  std::vector<std::shared_ptr<Texture>> digits;
  // Indexed by the number of stars the picture shows.
  std::shared_ptr<Texture> stars[4];

  void SetUp() override {
    StartSession();
    std::vector<menu_test::CourseDesc> courses = menu_test::DefaultCourses(13);
    // Levels 2 and 3 need 10 and 11 stars, so a total of exactly 10 must open the one and not the
    // other.
    courses[1].minStars = 10;
    courses[2].minStars = 11;
    auto roots = game->BuildGame(courses);
    roots.push_back(game->MakeMenu());
    game->AddPanel<UI::Panels::MainMenu>("MainMenu");
    levels = &game->AddPanel<UI::Panels::Levels>("Levels");
    for (int i = 0; i < 4; ++i) stars[i] = Texture::Solid(static_cast<uint8_t>(i), 0, 0, 255);
    levels->Stars0_Image.Ptr = stars[0];
    levels->Stars1_Image.Ptr = stars[1];
    levels->Stars2_Image.Ptr = stars[2];
    levels->Stars3_Image.Ptr = stars[3];
    details = &game->AddPanel<UI::Panels::Level>("Level");
    content = &world->CreateStagedObject("Rows", &details->Object());
    details->Content = content->Ref();
    // The template has no parent and stays outside Content, so Rows() never counts it as an entry.
    details->RankEntryTemplate = &MakeRowTemplate();
    game->FinishMenu();
    Activate(roots);
  }

  UI::RankEntry& MakeRowTemplate() {
    SceneObject& row = world->CreateStagedObject("RankEntry");
    auto& entry = row.AddComponent<UI::RankEntry>();
    for (int d = 0; d < 10; ++d) {
      // The red channel differs per digit, but the tests compare the texture pointers, not the
      // colours.
      digits.push_back(Texture::Solid(static_cast<uint8_t>(d), 1, 2, 255));
      AssetRef<Texture> a;
      a.Ptr = digits.back();
      entry.NumberSprites.push_back(a);
    }
    // Four digit slots, so a rank is shown with leading zeros: 7 becomes 0, 0, 0, 7.
    for (int i = 0; i < 4; ++i) entry.NumbersRank.emplace_back(&world->CreateStagedObject("Digit", &row).AddComponent<UIImage>());
    entry.LabelPlayername = &world->CreateStagedObject("Name", &row).AddComponent<UIText>();
    entry.LabelScore = &world->CreateStagedObject("Score", &row).AddComponent<UIText>();
    entry.Background = &row.AddComponent<UIImage>();
    return entry;
  }

  std::vector<UI::RankEntry*> Rows() const {
    std::vector<UI::RankEntry*> out;
    for (SceneObject* c : content->Children())
      if (!c->IsDestroyed()) out.push_back(c->GetComponent<UI::RankEntry>());
    return out;
  }
  std::vector<int> RankDigits(const UI::RankEntry& row) const {
    std::vector<int> out;
    for (const auto& slot : row.NumbersRank) {
      const auto& sprite = slot->GetSprite();
      // A sprite that is not one of the ten digits comes out as 10, the end of the list, and so
      // cannot match an expected digit.
      out.push_back(static_cast<int>(std::find(digits.begin(), digits.end(), sprite) - digits.begin()));
    }
    return out;
  }
};

}  // namespace

TEST(LevelPanelTimeInfo, TimeAndBonusText) {
  struct Case {
    float time, multiplier;
    const char* text;
  };
  // Seconds are cut off, not rounded (89.6 s gives 01:29), and whole hours drop out: 3605 s is 60
  // min 5 s and shows 00:05. The bonus is the multiplier's part above 1 in percent, with a decimal
  // only where needed: 1.025 gives +2.5%, while 1.1f, which is not exactly 1.1, must still read
  // +10%.
  const Case cases[] = {
      {90.0f, 1.1f, "01:30   +10% Bonus"}, {90.0f, 1.05f, "01:30   +5% Bonus"},   {90.0f, 1.025f, "01:30   +2.5% Bonus"},
      {89.6f, 1.1f, "01:29   +10% Bonus"}, {3605.0f, 1.1f, "00:05   +10% Bonus"}, {0.0f, 1.0f, "00:00   +0% Bonus"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UI::Panels::Level::TimeInfo(c.time, c.multiplier), c.text) << c.time << ", " << c.multiplier;
}

TEST_F(LevelSelectionTest, StarsAvailabilityAndLoadingALevel) {
  EXPECT_TRUE(BoolOf(*levels, "Level01_IsAvailable"));
  for (int n = 2; n <= 13; ++n)
    EXPECT_FALSE(BoolOf(*levels, "Level" + PadNumber(n, 2) + "_IsAvailable")) << "fresh profile, level " << n;
  EXPECT_EQ(TextOf(*levels, "MyStars"), "00");

  struct StarsCase {
    int stored;
    const char* myStars;
    int picture;
  };
  // 99 is a hand-edited save: a course keeps at most 3 stars, so it counts as none.
  for (StarsCase c :
       {StarsCase{3, "03", 3}, StarsCase{2, "02", 2}, StarsCase{1, "01", 1}, StarsCase{99, "00", 0}, StarsCase{0, "00", 0}}) {
    // The stored 99 follows a stored 1, so an unchanged "01" would show that the bad value had
    // merely been ignored instead of counting as none.
    SetStars("tutorial", c.stored);
    EXPECT_EQ(TextOf(*levels, "MyStars"), c.myStars);
    EXPECT_EQ(ImageOf(*levels, "Level01_StarsImage"), stars[c.picture]) << c.stored << " stars";
  }

  RunAction(*levels, "Level02_Clicked");
  Frames(1);
  EXPECT_EQ(gm->CurrentLevel(), nullptr) << "an unavailable level does nothing";
  // Enough stars alone must not open the level; the tutorial is a separate condition, met two
  // lines below.
  SetTotalStars(10);
  EXPECT_FALSE(BoolOf(*levels, "Level02_IsAvailable")) << "not before the tutorial is passed";
  gm->SetTutorialPassed(true);
  // The limit is inclusive: 10 stars against 10 needed is enough.
  EXPECT_TRUE(BoolOf(*levels, "Level02_IsAvailable")) << "10 stars open a level needing 10";
  EXPECT_FALSE(BoolOf(*levels, "Level03_IsAvailable")) << "but not one needing 11";

  menu->ShowPanel("Levels", nullptr);
  Frames(1);
  RunAction(*levels, "Level02_Clicked");
  ASSERT_NE(gm->CurrentLevel(), nullptr);
  Frames(2);
  EXPECT_EQ(menu->GetActivePanel(), details);
  EXPECT_EQ(details->LevelName(), "Level 2");
  // Level 2's gold limit of 70 s reads 01:10 and its bronze limit of 130 s reads 02:10.
  EXPECT_EQ(details->InfoGold(), "01:10   +10% Bonus");
  EXPECT_EQ(details->InfoBronze(), "02:10   +2.5% Bonus");
  EXPECT_FALSE(details->IsTutorialLevel());
  EXPECT_NE(ImageOf(*details, "BallPreviewImage"), nullptr) << "the equipped ball's preview";

  RunAction(*details, "GoBack");
  Frames(2);
  EXPECT_EQ(menu->GetActivePanel(), levels);
  EXPECT_EQ(gm->CurrentLevel(), nullptr) << "going back unloads the level";

  RunAction(*levels, "Level01_Clicked");
  Frames(2);
  EXPECT_EQ(details->LevelName(), "Tutorial");
  EXPECT_TRUE(details->IsTutorialLevel());
  RunAction(*details, "GoBack");
  Frames(2);

  // Three stars on each of the eleven courses from index 2 to 12 give 33, enough to open the last
  // level.
  for (int i = 2; i < 13; ++i) SetStars(gm->Levels[static_cast<size_t>(i)]->ID, 3);
  RunAction(*levels, "Level13_Clicked");
  Frames(2);
  EXPECT_EQ(details->LevelName(), "Level 13");
  RunAction(*details, "StartLevel");
  EXPECT_EQ(menu->GetActivePanel(), nullptr);
  Frames(2);
  // Checked two frames after the panel closed, because going back also leaves this panel but
  // unloads the level.
  ASSERT_NE(gm->CurrentLevel(), nullptr) << "starting keeps the level";
  EXPECT_EQ(gm->CurrentLevel()->State, ::Level::LevelState::Running);
  // The index counts from zero, so Level 13 is 12.
  EXPECT_EQ(gm->CurrentLevelIndex(), 12);
}

namespace {

struct LeaderboardRowsTest : LevelSelectionTest {
  // This display setting gives the session the online platform that Seed requires.
  LeaderboardRowsTest() : LevelSelectionTest("oculus display") {}

  // Scores fall by 1000 per player, so there are no ties and player i gets rank i + 1. With
  // Seed(0) the loop does nothing and just the platform's presence is checked.
  void Seed(int players) {
    OnlinePlatform* platform = session.Platform();
    ASSERT_NE(platform, nullptr);
    for (int i = 0; i < players; ++i) {
      OnlineUser user{1000u + static_cast<uint64_t>(i), "Player " + std::to_string(i + 1)};
      // The seventh entry belongs to the local player: rank 7 with 44000 points, given at least
      // seven players.
      if (i == 6) user = platform->LocalUser();
      // The board's name is the course ID with "level_" in front; the tests later ask for the same
      // entries by the plain ID "tutorial".
      ASSERT_TRUE(platform->SeedLeaderboardEntry("level_tutorial", user, 50000 - 1000 * i, 1700000000 + i));
    }
  }
  void OpenTutorialDetails() {
    menu->ShowPanel("Levels", nullptr);
    Frames(1);
    RunAction(*levels, "Level01_Clicked");
    Frames(2);
  }
  /// Frames until the reply has come back. The leaderboard issues its requests from a worker
  /// thread and the platform answers on another, so each round also waits a little for work to
  /// reach the main thread: under a loaded machine a bare loop of frames can outrun both.
  void AwaitReply() {
    auto& dispatcher = engine::TaskDispatcher::For(*world);
    // The number of rounds is fixed, with no early exit once rows appear, so the same wait serves
    // the tests that expect no rows at all.
    for (int i = 0; i < 200; ++i) {
      session.Platform()->WaitUntilIdle();
      dispatcher.WaitForWork(std::chrono::milliseconds(2));
      Frames(1);
    }
  }
};

}  // namespace

TEST_F(LeaderboardRowsTest, TheReplysEntriesBecomeRowsInTheirOrderNoneHighlighted) {
  Seed(9);
  ASSERT_TRUE(gm->Leaderboard);
  // The same entries are requested directly, to have something to compare the rows with. This task
  // also needs the frames of AwaitReply to finish.
  auto expectedTask = gm->Leaderboard->GetEntries("tutorial", 10, Leaderboard::View::Combined);
  OpenTutorialDetails();
  AwaitReply();
  // Result() is read only once the task is known to be complete.
  ASSERT_TRUE(expectedTask.IsCompleted());
  const std::vector<Leaderboard::Entry>& expected = expectedTask.Result();
  ASSERT_EQ(expected.size(), 9u);
  std::vector<UI::RankEntry*> rows = Rows();
  ASSERT_EQ(rows.size(), expected.size());
  // Proves that the digit check in the loop really ran, and for exactly one row.
  int sevens = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->Rank, expected[i].Rank);
    EXPECT_EQ(rows[i]->Playername, expected[i].PlayerName);
    EXPECT_EQ(rows[i]->LabelScore->GetText(), std::to_string(expected[i].Score));
    EXPECT_FALSE(rows[i]->Highlighted) << "no row is highlighted, the player's own included";
    if (rows[i]->Rank != 7) continue;
    ++sevens;
    EXPECT_EQ(RankDigits(*rows[i]), (std::vector<int>{0, 0, 0, 7}));
  }
  EXPECT_EQ(sevens, 1);
  EXPECT_EQ(details->LeaderboardNote(), "") << "no note over the rows";

  // Shown again: the old rows go and a fresh reply fills the list.
  RunAction(*details, "GoBack");
  Frames(2);
  OpenTutorialDetails();
  AwaitReply();
  // Nine again, not eighteen: the rows of the first showing must be gone.
  EXPECT_EQ(Rows().size(), expected.size());
}

TEST_F(LeaderboardRowsTest, AnEmptyLeaderboardSaysSo) {
  Seed(0);
  OpenTutorialDetails();
  AwaitReply();
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(details->LeaderboardNote(), "No entries yet");
}

TEST_F(LeaderboardRowsTest, AFailedRequestLeavesTheTextsAndNoRows) {
  // With three entries on the board, an empty list can only come from the failed request.
  Seed(3);
  // Set after seeding and before the panel opens, so the failures meet the panel's own reads.
  session.Platform()->FailNext(PlatformRequest::ReadEntries, 2);
  OpenTutorialDetails();
  AwaitReply();
  EXPECT_TRUE(Rows().empty());
  // The name and time targets come from the loaded level, so they must appear even without a
  // leaderboard reply.
  EXPECT_EQ(details->LevelName(), "Tutorial");
  EXPECT_EQ(details->InfoGold(), "01:00   +10% Bonus");
}
