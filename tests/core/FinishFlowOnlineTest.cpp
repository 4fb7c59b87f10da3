#include "tests/core/CoreFixture.h"

#include "engine/net/OnlinePlatform.h"
#include "engine/net/TaskDispatcher.h"

using engine::PlatformRequest;

namespace {

struct FinishFlowOnlineTest : CoreFixture {
  FinishFlowOnlineTest() : CoreFixture("oculus display") {}
  engine::OnlinePlatform& Platform() { return *session.Platform(); }

  /// Frames until `count` requests have been made since `from` (each step of the flow waits for
  /// the reply to the one before, which arrives on other threads), or two seconds have passed.
  void Settle(size_t from = 0, size_t count = 0) {
    auto& dispatcher = engine::TaskDispatcher::For(*world);
    for (int i = 0; i < 200; ++i) {
      Platform().WaitUntilIdle();
      dispatcher.WaitForWork(std::chrono::milliseconds(10));
      Frames(1);
      if (count && Platform().RequestLog().size() >= from + count) break;
    }
    Platform().WaitUntilIdle();
    Frames(2);
  }
  std::vector<engine::PlatformRequestRecord> Requests(size_t from) {
    auto all = Platform().RequestLog();
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
  }
  void Finish(int goals) {
    Level::Level& level = Play(1);
    PassParts(level, goals, false);
    level.SetTimePlayed(10.0f);
    level.FinishLevel(false);
  }
};

const char* kCounters[] = {"finish_5_rounds", "finish_15_rounds", "finish_50_rounds", "finish_100_rounds", "finish_250_rounds"};

}  // namespace

TEST_F(FinishFlowOnlineTest, TwoStarsSubmitTheScoreThenCountFiveRoundsInOrder) {
  ASSERT_TRUE(gm->Leaderboard);
  ASSERT_TRUE(gm->Achievement);
  Settle(0, 2);  // the achievement table: definitions, then progress
  size_t before = Platform().RequestLog().size();
  Finish(5);
  ASSERT_EQ(completed->Result.Stars, 2);
  Settle(before, 6);
  auto log = Requests(before);
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].Kind, PlatformRequest::SubmitRound) << "the score goes with the round that reached it";
  EXPECT_EQ(log[0].Name, "level_course_b");
  EXPECT_EQ(log[0].Amount, completed->Result.TotalPoints);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(log[1 + i].Kind, PlatformRequest::AddAchievementCount);
    EXPECT_EQ(log[1 + i].Name, kCounters[i]);
    EXPECT_EQ(log[1 + i].Amount, 1);
  }
}

TEST_F(FinishFlowOnlineTest, ThreeStarsUnlockFirst) {
  Settle(0, 2);
  size_t before = Platform().RequestLog().size();
  Finish(6);
  ASSERT_EQ(completed->Result.Stars, 3);
  Settle(before, 7);
  auto log = Requests(before);
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[1].Kind, PlatformRequest::UnlockAchievement);
  EXPECT_EQ(log[1].Name, "level_completed_with_3_stars");
  EXPECT_EQ(log[2].Name, "finish_5_rounds");
}

TEST_F(FinishFlowOnlineTest, ALostLevelStillSubmitsZeroAndCounts) {
  Settle(0, 2);
  size_t before = Platform().RequestLog().size();
  Level::Level& level = Play(1);
  level.FinishLevel(true);
  Settle(before, 6);
  auto log = Requests(before);
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].Amount, 0);
}

namespace {
using FinishFlowOffline = CoreFixture;  // a desktop display
}

TEST_F(FinishFlowOffline, OtherDisplaysSubmitNothingAndUnlockNothing) {
  EXPECT_FALSE(gm->Leaderboard);
  EXPECT_FALSE(gm->Achievement);
  size_t before = session.Platform()->RequestLog().size();
  Level::Level& level = Play(1);
  PassParts(level, 6, false);
  level.FinishLevel(false);
  Frames(30);
  EXPECT_GT(gm->Coins(), 0) << "coins are still banked";
  EXPECT_EQ(menu->GetActivePanel(), completed) << "the result is still shown";
  EXPECT_EQ(session.Platform()->RequestLog().size(), before);
}
