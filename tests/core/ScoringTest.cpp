/*
 * Plays levels to their end and compares the result on the completed panel with numbers worked out
 * by hand. A test starts a level with Play, scores parts with PassParts, adds bonuses by message,
 * sets the clock and then finishes the level; all of this has to come before the finish, which
 * works out the result. The total is made of hit, time and bonus points, and both stars and coins
 * follow from it. The last page of the tutorial is the exception, as it takes the place of the
 * result.
 */
#include "tests/core/CoreFixture.h"

#include "core/Messaging/Messages.h"

using namespace Messaging::Messages;

namespace {

struct ScoringTest : CoreFixture {
  // Goes through the messenger instead of setting a total on the level, so the level's own rule
  // about which bonuses it collects is tested too.
  void Bonus(int points) {
    BonusPointsMessage m;
    m.Points = points;
    gm->GetMessenger().SendMessage(m);
  }
};

}  // namespace

TEST_F(ScoringTest, WorkedExampleGivesTwoStarsAnd235Coins) {
  Level::Level& level = Play(1);
  // Six scoring parts at 3500 each: the start stick and five goals (the curve gives 1 throughout).
  PassParts(level, 5, false);
  EXPECT_FLOAT_EQ(level.Points(), 21000.0f);
  Bonus(400);
  level.SetTimePlayed(42.0f);  // within the gold time of 60 s
  level.FinishLevel(false);

  const Level::LevelResult& r = completed->Result;
  // Eight parts at 3500: the start stick, six hoops and the end stick. The star thresholds below
  // are 60, 80 and 90 percent of this.
  EXPECT_EQ(r.MaxPoints, 28000);
  EXPECT_EQ(r.NeededPointsFor1Stars, 16800);
  EXPECT_EQ(r.NeededPointsFor2Stars, 22400);
  EXPECT_EQ(r.NeededPointsFor3Stars, 25200);
  EXPECT_EQ(r.HitPoints, 21000);
  EXPECT_EQ(r.TimePoints, 2100);
  EXPECT_EQ(r.BonusPoints, 400);
  // 21000 + 2100 + 400, where the gold time is worth a tenth of the hit points. This lies between
  // 22400 and 25200, hence two stars, and a hundredth of it gives 235 coins.
  EXPECT_EQ(r.TotalPoints, 23500);
  EXPECT_EQ(r.Stars, 2);
  EXPECT_EQ(r.Coins, 235);
  EXPECT_EQ(gm->Coins(), 235) << "the finish flow banks the coins";
  EXPECT_EQ(Store().GetInt("Level_course_b_Stars"), 2);
  EXPECT_EQ(gm->CurrentLevel(), nullptr) << "the flow stops the level";
  EXPECT_EQ(menu->GetActivePanel(), completed);
  EXPECT_TRUE(Logged("Added 3500 Points for this goal"));
  EXPECT_TRUE(Logged("Gamemanager: Finished Level with Stats:"));
  EXPECT_TRUE(Logged("Points: 23500 Stars: 2 Time: 42"));
  EXPECT_TRUE(Logged("11: 16800"));
  EXPECT_TRUE(r.HasCupTimes);
  EXPECT_FLOAT_EQ(r.TimeForGold, 60.0f) << "the cup times travel with the result";
}

TEST_F(ScoringTest, LostLevelScoresNothingAndKeepsStoredStars) {
  Store().SetInt("Level_course_b_Stars", 2);
  Level::Level& level = Play(1);
  // Points and a bonus are collected first, so the zeros below come from the loss and not from an
  // empty level.
  PassParts(level, 6, false);
  Bonus(250);
  level.FinishLevel(true);
  const Level::LevelResult& r = completed->Result;
  EXPECT_EQ(r.TotalPoints, 0);
  EXPECT_EQ(r.BonusPoints, 0);
  EXPECT_EQ(r.Stars, 0);
  EXPECT_EQ(r.Coins, 0);
  EXPECT_EQ(r.OldStars, 2);
  EXPECT_EQ(Store().GetInt("Level_course_b_Stars"), 2) << "stars never decrease";
  EXPECT_EQ(menu->GetActivePanel(), completed) << "a lost result is still shown";
}

TEST_F(ScoringTest, CupsCoinsAndRoundingAtTheirBoundaries) {
  struct Case {
    const char* name;
    float time;
    float coinMultiplier;
    int bonus;
    int expectTimePoints;
    int expectCoins;
  };
  // 21000 hit points as above.
  const Case cases[] = {
      {"exactly the gold time earns gold", 60.0f, 1.0f, 0, 2100, 231},
      {"silver", 61.0f, 1.0f, 0, 1050, 220},
      {"bronze: 525 exactly", 120.0f, 1.0f, 0, 525, 215},
      {"beyond bronze: no cup", 120.5f, 1.0f, 0, 0, 210},
      {"the division truncates before multiplying", 200.0f, 1.0f, -20801, 0, 1},
      {"coins are capped at 9999", 10.0f, 1000.0f, 0, 2100, 9999},
      {"half a coin rounds to even: 106.5 gives 106", 200.0f, 0.5f, 300, 0, 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level::Level& level = Play(1);
    // Set on the level just loaded, so the factor of one case does not carry over into the next.
    level.CoinMultiplier = c.coinMultiplier;
    PassParts(level, 5, false);
    if (c.bonus) Bonus(c.bonus);
    level.SetTimePlayed(c.time);
    level.FinishLevel(false);
    EXPECT_EQ(completed->Result.TimePoints, c.expectTimePoints);
    EXPECT_EQ(completed->Result.Coins, c.expectCoins);
    Frames(1);
  }
}

TEST_F(ScoringTest, NegativeGoalPointsAreClampedToZero) {
  gm->GoalPointsCurve = engine::AnimationCurve::Constant(-1.0f);
  Level::Level& level = Play(1);
  PassParts(level, 3, false);
  level.SetTimePlayed(10.0f);
  level.FinishLevel(false);
  EXPECT_EQ(completed->Result.HitPoints, 0);
  // Only the collected points are clamped; the maximum keeps its sign, 8 x 3500 x -1.
  EXPECT_EQ(completed->Result.MaxPoints, -28000);
}

TEST_F(ScoringTest, TutorialsLastPageReplacesTheResult) {
  Level::Level& level = Play(0);
  // The tutorial's pages follow the course: start, rest after a stroke, a goal.
  HitFinishedMessage rested;
  level.OnHitFinishedMessage(rested);
  // Leaves the page that was opened, so the next event of the course finds the level running
  // again.
  gm->ResumeLevel();
  PassParts(level, 1, false);
  gm->ResumeLevel();
  EXPECT_EQ(level.TutorialPart(), UI::Panels::Tutorial::Part::Finish);
  level.FinishLevel(false);
  EXPECT_EQ(menu->GetActivePanel(), tutorial);
  EXPECT_EQ(tutorial->GetActivePart(), UI::Panels::Tutorial::Part::Finish);
  EXPECT_EQ(gm->CurrentLevel(), &level) << "no result: the level goes on until the page's OK";
  EXPECT_EQ(gm->Coins(), 0);
  // Marks the tutorial as passed and stops the level, both within this call.
  tutorial->OK();
  EXPECT_TRUE(gm->TutorialPassed());
  EXPECT_EQ(gm->CurrentLevel(), nullptr);
}

TEST_F(ScoringTest, EachThresholdReachedExactlyEarnsItsStar) {
  // No cup (beyond the bronze time) and no goal points: the total is the bonus alone.
  struct Case {
    int total;
    int stars;
  };
  // The totals come in pairs around each threshold: 16799 misses the first star by one point and
  // 16800 earns it, so reaching the number is enough.
  for (const Case c : {Case{16799, 0}, Case{16800, 1}, Case{22399, 1}, Case{22400, 2}, Case{25199, 2}, Case{25200, 3}}) {
    Level::Level& level = Play(1);
    Bonus(c.total);
    level.SetTimePlayed(500.0f);
    level.FinishLevel(false);
    EXPECT_EQ(completed->Result.TotalPoints, c.total);
    EXPECT_EQ(completed->Result.Stars, c.stars) << "a total of " << c.total;
  }
}

TEST_F(ScoringTest, EveryPartOfAFinishedPathScoresAndAPerfectShotAddsItsBonus) {
  struct Case {
    int goals;
    int perfectShots;
    int hitPoints;
  };
  // 3500 a part: the start stick, the hoops passed and, at the finish, the end stick; 350 more
  // (3500 x (1.1 - 1)) for each perfect shot.
  for (const Case c : {Case{6, 0, 28000}, Case{6, 2, 28700}, Case{3, 1, 14350}}) {
    Level::Level& level = Play(1);
    level.SetTimePlayed(500.0f);
    PassParts(level, c.goals, false);
    for (int i = 0; i < c.perfectShots; ++i) {
      PerfectShotMessage perfect;
      gm->GetMessenger().SendMessage(perfect);
    }
    // With all hoops passed, the end stick's event scores the eighth part and ends the level. With
    // three hoops the level is finished by hand and the end stick adds nothing: 4 x 3500 + 350 =
    // 14350.
    if (c.goals == kGoals) {
      level.LevelPath->OnPathFinished.Invoke();  // the end stick finishes the level
    } else {
      level.FinishLevel(false);
    }
    EXPECT_EQ(completed->Result.HitPoints, c.hitPoints) << c.goals << " hoops, " << c.perfectShots << " perfect shots";
  }
}

TEST_F(ScoringTest, OnlyTheCurrentLevelCollectsBonusPoints) {
  Level::Level& current = Play(1);
  // Copied straight from the template without LoadLevel, so a second level lives in the same world
  // without being the current one.
  engine::SceneObject* other = world->Instantiate(gm->Levels[0]->Object());
  ASSERT_NE(other, nullptr);
  // A frame runs first, so the copy's 0 does not merely come from its being brand new when the
  // bonus is sent.
  Frames(1);
  Bonus(250);
  EXPECT_EQ(current.CollectedBonusPoints(), 250);
  EXPECT_EQ(other->GetComponent<Level::Level>()->CollectedBonusPoints(), 0) << "a level that is not the current one";
}
