/*
 * Checks how the leaderboard service turns views into platform reads and submitted scores into
 * writes, and what callers get when a request fails. A level ID such as 12 becomes the leaderboard
 * name level_12. Seed fills the platform directly, the service's methods return tasks that Await
 * completes, and the request log shows what was asked for on the way. The combined view makes two
 * reads, the top first and then the one centred on the player, so several tests aim at how these
 * two are joined or at one of them failing.
 */
#include "online/OculusLeaderboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/OnlineFixture.h"

using engine::LeaderboardStartAt;
using engine::PlatformRequest;
using Leaderboard::Entry;
using Leaderboard::View;

namespace {

struct OculusLeaderboardTest : online_test::OnlineFixture {
  // A member initialiser runs before SetUp, so the base class must have its platform ready once it
  // is constructed.
  Leaderboard::OculusLeaderboard leaderboard{*platform, dispatcher};

  // Keeps the order of the entries, so a comparison checks ranking as well as membership.
  std::vector<std::string> Names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.PlayerName);
    return out;
  }
  // Returns all reads since the start of the test, not just the new ones. A caller that makes
  // several requests has to remember how many it has already seen.
  std::vector<engine::PlatformRequestRecord> Reads() {
    std::vector<engine::PlatformRequestRecord> out;
    for (const auto& r : platform->RequestLog())
      if (r.Kind == PlatformRequest::ReadEntries) out.push_back(r);
    return out;
  }
};

}  // namespace

TEST_F(OculusLeaderboardTest, CreationInitialisesThePlatform) { EXPECT_TRUE(platform->IsInitialized()); }

TEST_F(OculusLeaderboardTest, CombinedListsTheLeaderThenThePlayersNeighbourhoodWithoutTheLeader) {
  // Twenty others from 2000 down to 100; the player (1050) ranks 11th.
  for (uint64_t i = 1; i <= 20; ++i) {
    std::string name = "P";
    name += std::to_string(i);
    Seed("level_4", i, name, 2100 - 100 * static_cast<int64_t>(i));
  }
  // P10 has 1100 and P11 has 1000, so 1050 falls between them: ten players are ahead and the rank
  // is 11.
  Seed("level_4", Me(), "Me", 1050);

  std::vector<Entry> entries = Await(leaderboard.GetEntries("4", 10, View::Combined));
  // P1 comes from the first read. The second gives eight entries: three above the player, the
  // player, and four below. P2 is missing although the first read asks for two entries, because
  // only the leader is kept from it.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"P1", "P8", "P9", "P10", "Me", "P11", "P12", "P13", "P14"}));
  ASSERT_EQ(entries.size(), 9u) << "the leader and 8 around the player";
  EXPECT_EQ(entries[0].Rank, 1);
  EXPECT_EQ(entries[0].Score, 2000);
  EXPECT_EQ(entries[0].PlayerID, "1");
  EXPECT_EQ(entries[4].Rank, 11);
  EXPECT_EQ(entries[4].PlayerID, std::to_string(Me()));
}

TEST_F(OculusLeaderboardTest, CombinedListsAPlayerWhoLeadsOnceAndFirst) {
  Seed("level_1", Me(), "Me", 900);
  Seed("level_1", 2, "B", 800);
  Seed("level_1", 3, "C", 700);
  // The player is the leader of the first read and also part of the centred one, where the leader
  // is left out, so the name appears once.
  EXPECT_EQ(Names(Await(leaderboard.GetEntries("1", 10, View::Combined))), (std::vector<std::string>{"Me", "B", "C"}));
}

TEST_F(OculusLeaderboardTest, CombinedOnAnEmptyLeaderboardIsEmpty) {
  EXPECT_TRUE(Await(leaderboard.GetEntries("1", 10, View::Combined)).empty());
}

TEST_F(OculusLeaderboardTest, FailedReadsCountAsEmptyLists) {
  Seed("level_1", 2, "Leader", 1000);
  Seed("level_1", Me(), "Me", 500);
  Seed("level_1", 3, "Below", 400);

  // First request failed: no leader is kept, so nobody is left out of the neighbourhood.
  platform->FailNext(PlatformRequest::ReadEntries, 1);
  // What is left out is the leader kept from the first read, not whoever has rank 1, so Leader
  // still appears here.
  EXPECT_EQ(Names(Await(leaderboard.GetEntries("1", 10, View::Combined))), (std::vector<std::string>{"Leader", "Me", "Below"}));
  // Second request failed: only the leader.
  platform->FailNext(PlatformRequest::ReadEntries, 1, "down", /*after=*/1);
  // The 1 for after lets the first read through and fails the one that follows.
  EXPECT_EQ(Names(Await(leaderboard.GetEntries("1", 10, View::Combined))), std::vector<std::string>{"Leader"});
  // A reply that reports no error but carries no list counts the same.
  platform->OmitDataNext(PlatformRequest::ReadEntries, 1);
  EXPECT_TRUE(Await(leaderboard.GetEntries("1", 10, View::Top)).empty());
}

TEST_F(OculusLeaderboardTest, EachViewMakesItsRequestsOnTheLevelsLeaderboard) {
  struct Case {
    View view;
    std::vector<std::pair<int64_t, LeaderboardStartAt>> requests;
  };
  // A limit of 10 is passed on whole for the single views, while the combined view splits it into
  // 2 and 8. Nothing is seeded for this level, so the second read is made even when the first
  // finds no leader.
  const Case cases[] = {
      {View::Top, {{10, LeaderboardStartAt::Top}}},
      {View::Surrounding, {{10, LeaderboardStartAt::CenteredOnViewer}}},
      {View::Combined, {{2, LeaderboardStartAt::Top}, {8, LeaderboardStartAt::CenteredOnViewer}}},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    Await(leaderboard.GetEntries("12", 10, c.view));
    std::vector<engine::PlatformRequestRecord> reads = Reads();
    // Counts only this view's reads: seen is 0, 1 and 2 for the three cases, and the log ends at
    // 4. The assertion must stop the test on a mismatch, since the loop below indexes by the
    // expected count.
    ASSERT_EQ(reads.size() - seen, c.requests.size()) << "view " << static_cast<int>(c.view);
    for (size_t i = 0; i < c.requests.size(); ++i) {
      const auto& r = reads[seen + i];
      EXPECT_EQ(r.Name, "level_12");
      EXPECT_EQ(r.Amount, c.requests[i].first);
      EXPECT_EQ(r.StartAt, c.requests[i].second);
    }
    seen = reads.size();
  }
}

TEST_F(OculusLeaderboardTest, SubmitScoreWritesTheLevelsLeaderboardAndKeepsTheBest) {
  EXPECT_TRUE(Await(leaderboard.SubmitScore("12", 4100)));
  EXPECT_TRUE(Await(leaderboard.SubmitScore("12", 3000))) << "a lower score is no error";
  std::vector<Entry> top = Await(leaderboard.GetEntries("12", 5, View::Top));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].Score, 4100);
  // This local copy of the requests hides the fixture's message log for the rest of the test. Its
  // first record is the first submission, as nothing was requested before it.
  auto log = platform->RequestLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].Kind, PlatformRequest::WriteEntry);
  EXPECT_EQ(log[0].Name, "level_12");
}

TEST_F(OculusLeaderboardTest, ARejectedSubmissionYieldsFalseAndLogsThePlatformsTextOnce) {
  platform->FailNext(PlatformRequest::WriteEntry, 1, "leaderboard level_3 is closed");
  EXPECT_FALSE(Await(leaderboard.SubmitScore("3", 100)));
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "leaderboard level_3 is closed"), 1);
  // Beyond the platform's text being logged once, no second error line in other words may
  // accompany it.
  EXPECT_EQ(log.Lines(engine::LogLevel::Error).size(), 1u);
  EXPECT_EQ(platform->RequestCount(PlatformRequest::WriteEntry), 1u) << "nothing is retried";
}

TEST_F(OculusLeaderboardTest, ShowLeaderboardLogsTheCombinedView) {
  Seed("level_2", 5, "Ann", 300);
  Seed("level_2", Me(), "Me", 200);
  Await(leaderboard.ShowLeaderboard("2", 10));
  const std::string rule(33, '-');
  EXPECT_EQ(log.Lines(engine::LogLevel::Info),
            (std::vector<std::string>{rule, "Leaderboard: 2", "1. Ann Score: 300", "2. Me Score: 200", rule}));
}

TEST_F(OculusLeaderboardTest, OperationsUnderWayWhenTheServiceGoesAwayEndSafely) {
  Seed("level_1", Me(), "Me", 10);
  // Declared outside the block so that the task outlives the service that made it.
  engine::Task<std::vector<Entry>> pending;
  platform->HoldReplies(true);  // the first read's reply comes once the service is gone
  {
    Leaderboard::OculusLeaderboard shortLived(*platform, dispatcher);
    pending = shortLived.GetEntries("1", 10, View::Combined);
  }
  platform->HoldReplies(false);
  // Its first read was issued; the second can no longer be, so the task fails instead.
  RunFramesUntil([&] { return pending.IsCompleted(); });
  // The task has to complete even without its service, so that a waiting caller does not hang.
  // Result then throws the reason.
  EXPECT_THROW(pending.Result(), engine::TaskAbandoned);
}
