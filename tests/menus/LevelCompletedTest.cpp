// The level-completed panel: the count, the stars and their sounds, the cup, the coins and the
// continue button, on every showing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "audio/Sound.h"
#include "course/Level_Path.h"
#include "engine/scene/Animator.h"
#include "engine/ui/Slider.h"
#include "menus/panels/LevelCompleted.h"
#include "menus/panels/Levels.h"
#include "tests/menus/MenuWorld.h"

using namespace engine;
using UI::Panels::LevelCompleted;

namespace {

// These tests show the level-completed panel with hand-made results and then run frame by frame to
// watch its counts, stars, sounds and continue button. The fixture wires the panel to bare
// animators, sliders and solid-colour cup pictures, and activates the world last. ShowWith hands
// over a result and opens the panel; Frame and For then advance time while noting sound copies
// that turn up among the world's roots under one of these names. The last test takes the longer
// way, finishing a real course through its path events so that the game itself opens the panel.
const char* const kSounds[] = {"CountingSound",  "Star1Sound",          "Star2Sound",    "Star3Sound",
                               "SuccessFanfair", "LevelCompletedSound", "CoinSmashSound"};

struct LevelCompletedTest : menu_test::MenuTest {
  LevelCompleted* panel = nullptr;
  Animator* stars[3] = {};
  Animator* coins = nullptr;
  SceneObject* continueButton = nullptr;
  Slider* bar = nullptr;
  std::shared_ptr<Texture> cupNone = Texture::Solid(10, 10, 10, 255), cupBronze = Texture::Solid(150, 90, 40, 255),
                           cupSilver = Texture::Solid(200, 200, 210, 255), cupGold = Texture::Solid(250, 200, 40, 255);
  std::vector<std::string> sounds;  // sound copies in the order they appeared
  // Index and generation together identify a copy, so a new sound that reuses the slot of a
  // destroyed one still counts as new.
  std::set<std::pair<uint32_t, uint32_t>> seenSounds;

  void SetUp() override {
    StartSession();
    auto roots = game->BuildGame(menu_test::DefaultCourses(3), {});
    SoundTemplates();
    roots.push_back(game->MakeMenu());
    game->AddPanel<UI::Panels::Levels>("Levels");
    panel = &game->AddPanel<LevelCompleted>("LevelCompleted");
    SceneObject& o = panel->Object();
    for (int i = 0; i < 3; ++i) stars[i] = &world->CreateStagedObject("Star" + std::to_string(i + 1), &o).AddComponent<Animator>();
    coins = &world->CreateStagedObject("Coins", &o).AddComponent<Animator>();
    continueButton = &world->CreateStagedObject("Continue", &o);
    // The button starts hidden, so a later active state can come from the panel alone.
    continueButton->SetActive(false);
    bar = &world->CreateStagedObject("Bar", &o).AddComponent<Slider>();
    panel->Star1_Animator = stars[0];
    panel->Star2_Animator = stars[1];
    panel->Star3_Animator = stars[2];
    panel->Coins_Animator = coins;
    panel->Continue_Button = continueButton->Ref();
    panel->SliderBar = bar;
    for (Ref<Slider>* marker : {&panel->Slider1Star, &panel->Slider2Star, &panel->Slider3Star})
      *marker = &world->CreateStagedObject("Marker", &o).AddComponent<Slider>();
    // Four separate textures let the tests tell the cups apart by comparing pointers.
    panel->CupDisabled_Image.Ptr = cupNone;
    panel->CupBronze_Image.Ptr = cupBronze;
    panel->CupSilver_Image.Ptr = cupSilver;
    panel->CupGold_Image.Ptr = cupGold;
    game->FinishMenu();
    Activate(roots);
  }

  // Runs after BuildGame, which provides game->sounds, and before Activate, so the sounds are in
  // place when the panel first asks for one.
  void SoundTemplates() {
    auto load = [&](const char* file) -> Sounds::Sound* {
      auto t = LoadTemplate(*world, std::string("templates/sounds/") + file);
      // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
      // lambda that returns a pointer. A template that fails to load is reported and leaves its
      // sound null.
      EXPECT_TRUE(t) << t.ErrorMessage();
      return t ? t.Value()->GetComponent<Sounds::Sound>() : nullptr;
    };
    Sounds::SoundManager& s = *game->sounds;
    s.CountingSound = load("counting_sound.json");
    s.Star1Sound = load("star1_sound.json");
    s.Star2Sound = load("star2_sound.json");
    s.Star3Sound = load("star3_sound.json");
    s.SuccessFanfair = load("success_fanfare.json");
    s.LevelCompletedSound = load("level_completed_sound.json");
    s.CoinSmashSound = load("coin_smash_sound.json");
  }

  /// One frame, noting every sound copy that appeared in it.
  void Frame() {
    Frames(1);
    for (SceneObject* r : world->Roots()) {
      // A destroyed object can still be listed among the roots, so it is passed over.
      if (r->IsDestroyed()) continue;
      for (const char* name : kSounds) {
        if (r->Name() != name) continue;
        // A copy lives for many frames but is noted once, when insert first accepts it. Copies
        // that appear in the same frame are noted in root order.
        if (seenSounds.insert({r->Ref().Index(), r->Ref().Generation()}).second) sounds.push_back(name);
      }
    }
  }
  void For(float seconds) {
    // Counts in frames of 1/90 s, rounded to the nearest: 1.7 s gives 153 frames, 0.3 s gives 27.
    for (int i = 0; i < static_cast<int>(seconds * 90.0f + 0.5f); ++i) Frame();
  }

  // The star limits are fixed, so the total alone decides the stars: 8500 earns two, 9500 three, 0
  // none. The cup limits of 60, 90 and 120 s are carried in the result itself, so no loaded level
  // is needed.
  static Level::LevelResult Result(int total, float time, int bonus, int hits, int coinsEarned) {
    Level::LevelResult r;
    r.MaxPoints = 10000;
    r.NeededPointsFor1Stars = 6000;
    r.NeededPointsFor2Stars = 8000;
    r.NeededPointsFor3Stars = 9000;
    r.TotalPoints = total;
    r.Time = time;
    r.BonusPoints = bonus;
    r.Hits = hits;
    r.Coins = coinsEarned;
    r.TimeForGold = 60.0f;
    r.TimeForSilver = 90.0f;
    r.TimeForBronze = 120.0f;
    r.HasCupTimes = true;
    return r;
  }
  void ShowWith(const Level::LevelResult& r) {
    // The result must be in place before the frame below, in which the panel already starts
    // counting from it.
    panel->Result = r;
    menu->SetActivePanel(panel);
    Frame();  // shown during this frame's update; the counts take their first step at once
  }
};

}  // namespace

TEST_F(LevelCompletedTest, CountsUpLightsTheStarsInOrderWithTheirSoundsAndEndsWithTheContinueButton) {
  ShowWith(Result(8500, 59.8f, 300, 7, 85));
  // The first step (0) was drawn in the frame the panel opened; by its end the counts have
  // taken their second.
  EXPECT_LT(std::stoi(panel->Points()), 10);
  EXPECT_EQ(panel->Time(), "00:00");
  EXPECT_EQ(panel->Hits(), "00");
  EXPECT_EQ(panel->Coins(), "0085") << "the coins are shown at once";
  EXPECT_FLOAT_EQ(bar->MaxValue(), 10000.0f);
  EXPECT_FLOAT_EQ(panel->Slider2Star->GetValue(), 8000.0f);
  EXPECT_FALSE(continueButton->ActiveSelf());

  int star1Frame = -1, star2Frame = -1;
  int lastPoints = 0;
  // 100 frames are about 1.1 s, a little longer than the count takes, so the final values can be
  // checked right after the loop.
  for (int f = 0; f < 100; ++f) {
    Frame();
    const int points = std::stoi(panel->Points());
    EXPECT_GE(points, lastPoints) << "counting up";
    lastPoints = points;
    // Keeps the first frame in which the star was lit; the -1 guard stops later frames from
    // overwriting it.
    if (star1Frame < 0 && stars[0]->GetBool("StarEnabled")) star1Frame = f;
    if (star2Frame < 0 && stars[1]->GetBool("StarEnabled")) star2Frame = f;
  }
  EXPECT_EQ(panel->Points(), "8500");
  EXPECT_FLOAT_EQ(bar->GetValue(), 8500.0f);
  EXPECT_EQ(panel->Time(), "00:59") << "59.8 s counts to 59";
  EXPECT_EQ(panel->BonusPoints(), "300");
  EXPECT_EQ(panel->Hits(), "07");
  EXPECT_EQ(panel->Cup_Image(), cupGold) << "the cup by 59 s";
  ASSERT_GE(star1Frame, 0);
  // Strictly later: the bar passes 6000 and 8000 in different frames, so the two stars must not
  // light together.
  EXPECT_GT(star2Frame, star1Frame);
  EXPECT_FALSE(stars[2]->GetBool("StarEnabled")) << "8500 is below the third star's 9000";
  EXPECT_TRUE(coins->GetBool("CoinsEnabled")) << "the coins' turn comes once the count's duration has passed";
  // The whole list is compared, so an extra or repeated sound fails too. Star3Sound and
  // SuccessFanfair are missing because 8500 never reaches 9000.
  EXPECT_EQ(sounds,
            (std::vector<std::string>{"CountingSound", "Star1Sound", "Star2Sound", "LevelCompletedSound", "CoinSmashSound"}));
  // One frame from ShowWith, 100 from the loop and 153 here make 254, about 2.82 s. The 27 that
  // follow bring it to 281, about 3.12 s, so the two checks enclose the 3 s mark.
  For(1.7f);  // 2.8 s after the panel opened
  EXPECT_FALSE(continueButton->ActiveSelf());
  For(0.3f);
  EXPECT_TRUE(continueButton->ActiveSelf()) << "3 s with coins earned";
}

TEST_F(LevelCompletedTest, EveryShowingReplaysFromDarkStarsAndAResultWithoutPointsOrCoinsShowsAtOnce) {
  ShowWith(Result(9500, 30.0f, 500, 4, 95));
  For(3.2f);
  // Asserted first, since finding the stars dark and the button hidden after closing would prove
  // nothing if they had never been on.
  ASSERT_TRUE(stars[2]->GetBool("StarEnabled"));
  ASSERT_TRUE(continueButton->ActiveSelf());
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), "SuccessFanfair"), sounds.end()) << "the third star brings the fanfare";

  menu->SetActivePanel(nullptr);
  Frame();
  EXPECT_FALSE(stars[0]->GetBool("StarEnabled"));
  EXPECT_FALSE(coins->GetBool("CoinsEnabled"));
  EXPECT_FALSE(continueButton->ActiveSelf());

  // Only the list is emptied. seenSounds keeps its entries, so copies left over from the first
  // showing are not noted again.
  sounds.clear();
  ShowWith(Result(0, 0.0f, 0, 0, 0));
  EXPECT_EQ(panel->Points(), "0");
  EXPECT_EQ(panel->BonusPoints(), "0") << "also right after a level with bonus points";
  EXPECT_EQ(panel->Time(), "00:00");
  EXPECT_EQ(panel->Hits(), "00");
  EXPECT_EQ(panel->Coins(), "0000");
  EXPECT_FLOAT_EQ(bar->GetValue(), 0.0f);
  // Together with the 0.1 s below, this encloses the one-second mark at which the button is due
  // without coins.
  For(0.95f);
  EXPECT_FALSE(continueButton->ActiveSelf());
  For(0.1f);
  EXPECT_TRUE(continueButton->ActiveSelf()) << "no coins: shown once the count's duration has passed";
  EXPECT_FALSE(stars[0]->GetBool("StarEnabled"));
  EXPECT_FALSE(coins->GetBool("CoinsEnabled"));
  EXPECT_TRUE(sounds.empty()) << "no counting, star, completed or coin sound";
}

TEST_F(LevelCompletedTest, AFinishedCourseShowsTheCupEarnedAlthoughTheLevelIsGoneByThen) {
  // Level 2 of the default courses: gold within 70 s, silver 100 s, bronze 130 s.
  struct Case {
    float time;
    const char* cup;
  };
  // The times fall just inside gold (65.3 < 70), just inside silver (99 < 100) and beyond bronze
  // (140 > 130).
  for (Case c : {Case{65.3f, "gold"}, Case{99.0f, "silver"}, Case{140.0f, "none"}}) {
    gm->LoadLevel(1);
    gm->StartLevel();
    ::Level::Level& level = *gm->CurrentLevel();
    Level::Level_Path& path = *level.LevelPath.Get();
    // The path's events are raised by hand in the order of real play: started, one part passed for
    // each goal, then finished.
    path.OnPathStarted.Invoke();
    for (size_t i = 0; i < path.Goals.size(); ++i) path.OnPathPartPassed.Invoke();
    // Must come before OnPathFinished, whose listeners take the time from the level and then stop
    // it. The level and path references are not used after that.
    level.SetTimePlayed(c.time);
    path.OnPathFinished.Invoke();
    ASSERT_EQ(menu->GetActivePanel(), panel) << c.cup;
    EXPECT_EQ(gm->CurrentLevel(), nullptr) << "the finish flow stops the level before the panel counts";
    // Longer than the one-second count, so the cup has settled on its final picture.
    For(1.2f);
    const std::shared_ptr<Texture>& expected = std::string(c.cup) == "gold"     ? cupGold
                                               : std::string(c.cup) == "silver" ? cupSilver
                                                                                : cupNone;
    EXPECT_EQ(panel->Cup_Image(), expected) << c.time << " s should earn " << c.cup;
    // Closes the panel so that the next case's check proves it was opened again rather than left
    // open.
    menu->SetActivePanel(nullptr);
    Frame();
  }
}
