/*
 * Runs the online platform against a real database file in a temporary directory made for the
 * running test. Requests are asynchronous with a callback, so Ask turns one into a blocking call,
 * and the fixture's wrappers for boards and achievements are built on it. SetUp opens and
 * initializes a platform on an empty directory, and TearDown closes it before deleting the files.
 * Tests about stored data go through Reopen, which closes the current platform first and then
 * opens the same path again, so what they see afterwards has come through the file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/net/OnlinePlatform.h"

using namespace engine;

namespace {

// Issues one request and blocks until its reply (the reply thread answers it).
template <class T, class Issue>
PlatformReply<T> Ask(Issue issue) {
  // The promise lives in this stack frame and the callback holds a reference to it, so the
  // function must not return before the reply has arrived. A wait of more than 10 s is recorded as
  // a failure, yet get() still blocks until the value is set. Calling Ask from inside a reply
  // callback would block the very thread that has to answer.
  std::promise<PlatformReply<T>> promise;
  std::future<PlatformReply<T>> future = promise.get_future();
  issue([&promise](PlatformReply<T> reply) { promise.set_value(std::move(reply)); });
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return future.get();
}

struct OnlinePlatformTest : ::testing::Test {
  std::filesystem::path dir;
  std::unique_ptr<OnlinePlatform> platform;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test runs that go on at the same time apart, and the test name does the
    // same for tests within one run. A directory left behind under the same name is cleared before
    // the first open.
    dir = std::filesystem::temp_directory_path() / ("croquet-online-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::remove_all(dir);
    Reopen();
  }
  void TearDown() override {
    // The platform has the database open, so it must be gone before its directory is deleted.
    platform.reset();
    std::filesystem::remove_all(dir);
  }
  std::string DbPath() const { return (dir / OnlinePlatform::kDefaultFileName).string(); }
  // Closes the old platform before opening the new one, so two of them do not hold the file at
  // once. The ASSERT leaves only this helper: if a test body calls it and the open fails, the body
  // carries on with a null platform.
  void Reopen(OnlinePlatform::Settings settings = {}) {
    platform.reset();
    auto opened = OnlinePlatform::Open(DbPath(), std::move(settings));
    ASSERT_TRUE(opened) << opened.ErrorMessage();
    platform = std::move(opened.Value());
    platform->Initialize();
  }

  PlatformReply<std::vector<LeaderboardEntry>> Read(const std::string& board, int limit,
                                                    LeaderboardStartAt at = LeaderboardStartAt::Top) {
    // Ask calls this lambda before it returns, so capturing the arguments by reference is enough.
    return Ask<std::vector<LeaderboardEntry>>(
        [&](auto cb) { platform->GetLeaderboardEntries(board, limit, LeaderboardFilter::AllPlayers, at, cb); });
  }
  PlatformReply<bool> Write(const std::string& board, int64_t score, bool force = false) {
    return Ask<bool>([&](auto cb) { platform->WriteLeaderboardEntry(board, score, {}, force, cb); });
  }
  PlatformReply<bool> AddCount(const std::string& name, uint64_t n) {
    return Ask<bool>([&](auto cb) { platform->AddAchievementCount(name, n, cb); });
  }
  PlatformReply<bool> Unlock(const std::string& name) {
    return Ask<bool>([&](auto cb) { platform->UnlockAchievement(name, cb); });
  }
  // Fetches the progress of all achievements and picks one by name. A name that is not in the
  // reply gives a record with just the name filled in, so a check that something is still locked
  // does not prove that the achievement exists.
  AchievementProgress ProgressOf(const std::string& name) {
    auto reply = Ask<std::vector<AchievementProgress>>([&](auto cb) { platform->GetAllAchievementProgress(cb); });
    EXPECT_TRUE(reply.Data);
    for (const auto& p : reply.Data.value_or(std::vector<AchievementProgress>{}))
      if (p.Name == name) return p;
    return AchievementProgress{name};
  }
  // Scores of the listed entries, in order.
  static std::vector<int64_t> Scores(const PlatformReply<std::vector<LeaderboardEntry>>& r) {
    // A reply without a list gives an empty vector here, so a comparison with expected scores
    // fails instead of reading an empty optional. Tests that care about the difference look at
    // Data itself.
    std::vector<int64_t> out;
    for (const auto& e : r.Data.value_or(std::vector<LeaderboardEntry>{})) out.push_back(e.Score);
    return out;
  }
  // Gives the players ids 1, 2, 3 and so on in list order and names them after their scores:
  // {1000, 900} becomes id 1 "P1000" and id 2 "P900". The ids start again at 1 with each call.
  void SeedPlayers(const std::string& board, std::vector<int64_t> scores) {
    uint64_t id = 1;
    for (int64_t s : scores) {
      std::string name = "P";
      name += std::to_string(s);
      ASSERT_TRUE(platform->SeedLeaderboardEntry(board, {id++, name}, s, 1000));
    }
  }
};

}  // namespace

TEST_F(OnlinePlatformTest, AScoreIsKeptOnlyWhenItBeatsTheStoredOne) {
  struct Case {
    int64_t score;
    bool force;
    bool changed;
    int64_t stored;
  };
  // The cases build on each other, so their order matters. 100 is the first score; 50 is lower and
  // 100 is equal, so both leave it alone; 150 beats it; the forced 20 then replaces 150 although
  // it is lower.
  const Case cases[] = {
      {100, false, true, 100}, {50, false, false, 100}, {100, false, false, 100}, {150, false, true, 150}, {20, true, true, 20}};
  for (const Case& c : cases) {
    PlatformReply<bool> w = Write("level_1", c.score, c.force);
    // A score that is not good enough is no error: the request succeeds and its Data is false.
    ASSERT_FALSE(w.IsError) << w.Error.Message;
    EXPECT_EQ(w.Data, c.changed) << "score " << c.score;
    auto r = Read("level_1", 10);
    // Repeated writes by the same user must not add rows, so the board still has one entry after
    // each case.
    ASSERT_EQ(r.Data->size(), 1u);
    EXPECT_EQ(r.Data->front().Score, c.stored) << "after score " << c.score;
    EXPECT_EQ(r.Data->front().User.ID, platform->LocalUser().ID);
  }
}

TEST_F(OnlinePlatformTest, ReadsRankFromTheTopOrAroundTheViewer) {
  // The seeds leave a gap at 400 for the local user: six scores lie above it and three below,
  // which makes rank 7 of 10.
  SeedPlayers("level_2", {1000, 900, 800, 700, 600, 500, 300, 200, 100});
  ASSERT_TRUE(Write("level_2", 400).Data.value_or(false));  // the viewer ranks 7th of 10

  auto top = Read("level_2", 3);
  EXPECT_EQ(Scores(top), (std::vector<int64_t>{1000, 900, 800}));
  EXPECT_EQ(top.Data->front().Rank, 1);

  // Five rows around rank 7 are ranks 5 to 9, which puts the viewer at index 2.
  auto around = Read("level_2", 5, LeaderboardStartAt::CenteredOnViewer);
  EXPECT_EQ(Scores(around), (std::vector<int64_t>{600, 500, 400, 300, 200}));
  EXPECT_EQ(around.Data->at(2).Rank, 7);
  EXPECT_EQ(around.Data->at(2).User.DisplayName, OnlinePlatform::kDefaultDisplayName);

  // Near the end the window keeps its size by reaching further up.
  auto wide = Read("level_2", 8, LeaderboardStartAt::CenteredOnViewer);
  // The board ends at rank 10, so eight rows are ranks 3 to 10: four above the viewer and three
  // below.
  EXPECT_EQ(Scores(wide), (std::vector<int64_t>{800, 700, 600, 500, 400, 300, 200, 100}));

  // Both reads must still deliver a list, though an empty one, because Data is dereferenced
  // without a check.
  EXPECT_TRUE(Read("level_3", 5, LeaderboardStartAt::CenteredOnViewer).Data->empty()) << "viewer not on the board";
  EXPECT_TRUE(Read("level_2", 0).Data->empty());
}

TEST_F(OnlinePlatformTest, NamesAreDataNotStatements) {
  // Spliced into the text of an SQL statement, the quote in this name would end the string and the
  // rest would drop the table. Bound as data it is just an odd board name, so both boards can be
  // read back, each with its own score.
  const std::string hostile = "level_1'); DROP TABLE leaderboard_entries; --";
  ASSERT_TRUE(Write("level_1", 10).Data.value_or(false));
  ASSERT_TRUE(Write(hostile, 20).Data.value_or(false));
  EXPECT_EQ(Scores(Read(hostile, 5)), std::vector<int64_t>{20});
  EXPECT_EQ(Scores(Read("level_1", 5)), std::vector<int64_t>{10});
  // As part of a condition this text would be true for any row. It has to be looked up as a name,
  // found unknown, and unlock nothing.
  PlatformReply<bool> unknown = Unlock("x' OR '1'='1");
  EXPECT_TRUE(unknown.IsError);
  EXPECT_FALSE(ProgressOf("level_completed_with_3_stars").IsUnlocked);
}

TEST_F(OnlinePlatformTest, CountAchievementsUnlockWhenTheyReachTheirTarget) {
  // Data tells whether this very call unlocked the achievement: 4 of 5 gives false, and one more
  // reaches 5 and gives true. Later calls succeed with false and leave the unlock time as it was.
  EXPECT_EQ(AddCount("finish_5_rounds", 4).Data, false);
  EXPECT_FALSE(ProgressOf("finish_5_rounds").IsUnlocked);
  EXPECT_EQ(AddCount("finish_5_rounds", 1).Data, true);
  AchievementProgress p = ProgressOf("finish_5_rounds");
  EXPECT_EQ(p.Count, 5u);
  EXPECT_TRUE(p.IsUnlocked);
  EXPECT_GT(p.UnlockTime, 0);
  EXPECT_EQ(AddCount("finish_5_rounds", 1).Data, false) << "already unlocked";
  EXPECT_EQ(ProgressOf("finish_5_rounds").UnlockTime, p.UnlockTime);
  // Counts are kept per achievement: rounds added to one do not feed the others.
  EXPECT_EQ(ProgressOf("finish_15_rounds").Count, 0u);

  EXPECT_EQ(Unlock("level_completed_with_3_stars").Data, true);
  EXPECT_EQ(Unlock("level_completed_with_3_stars").Data, false);

  PlatformReply<bool> simple = AddCount("level_completed_with_3_stars", 1);
  EXPECT_TRUE(simple.IsError);
  EXPECT_NE(simple.Error.Message.find("not a count achievement"), std::string::npos) << simple.Error.Message;
  PlatformReply<bool> unknown = AddCount("finish_1000_rounds", 1);
  EXPECT_TRUE(unknown.IsError);
  EXPECT_NE(unknown.Error.Message.find("finish_1000_rounds"), std::string::npos) << unknown.Error.Message;
}

TEST_F(OnlinePlatformTest, DefinesTheGamesSixAchievements) {
  auto reply = Ask<std::vector<AchievementDefinition>>([&](auto cb) { platform->GetAllAchievementDefinitions(cb); });
  ASSERT_TRUE(reply.Data);
  std::vector<std::string> names;
  for (const auto& d : *reply.Data) {
    names.push_back(d.Name + ":" + std::to_string(d.Target));
    EXPECT_EQ(d.Type, d.Name == "level_completed_with_3_stars" ? AchievementType::Simple : AchievementType::Count);
  }
  // Comparing whole vectors also fixes the order in which the definitions are returned.
  EXPECT_EQ(names, (std::vector<std::string>{"level_completed_with_3_stars:1", "finish_5_rounds:5", "finish_15_rounds:15",
                                             "finish_50_rounds:50", "finish_100_rounds:100", "finish_250_rounds:250"}));
}

TEST_F(OnlinePlatformTest, InjectedFailuresAndCountsServeTests) {
  // Failures are used up before the omission: reads 1 and 2 fail, read 3 succeeds without a list,
  // and read 4 is normal. A failed read does not consume the omission.
  platform->FailNext(PlatformRequest::ReadEntries, 2, "service unavailable");
  platform->OmitDataNext(PlatformRequest::ReadEntries, 1);
  for (int i = 0; i < 2; ++i) {
    auto failed = Read("level_1", 5);
    EXPECT_TRUE(failed.IsError);
    EXPECT_EQ(failed.Error.Message, "service unavailable");
    EXPECT_FALSE(failed.Data) << "a failed read carries no list";
  }
  auto noList = Read("level_1", 5);
  EXPECT_FALSE(noList.IsError);
  EXPECT_FALSE(noList.Data);
  EXPECT_TRUE(Read("level_1", 5).Data);
  EXPECT_TRUE(Write("level_1", 5).Data) << "other kinds are not affected";

  // Injected outcomes count as requests too: two failed reads, one without a list and two steps of
  // normal traffic give four reads and one write.
  EXPECT_EQ(platform->RequestCount(PlatformRequest::ReadEntries), 4u);
  EXPECT_EQ(platform->RequestCount(PlatformRequest::WriteEntry), 1u);
  std::vector<PlatformRequestRecord> log = platform->RequestLog();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].Name, "level_1");
  EXPECT_EQ(log[0].Amount, 5);
  EXPECT_EQ(log[4].Kind, PlatformRequest::WriteEntry);
}

TEST_F(OnlinePlatformTest, TheRequestLogKeepsTheLatestRequestsWhileTheCountsGoOn) {
  // A long session must not pile them up: every course finished asks for several.
  const int64_t issued = static_cast<int64_t>(OnlinePlatform::kRequestLogLength) + 300;
  // The limit doubles as a serial number, since the log stores it as Amount. That shows later
  // which requests were kept.
  for (int64_t i = 1; i <= issued; ++i)
    platform->GetLeaderboardEntries("level_1", static_cast<int>(i), LeaderboardFilter::AllPlayers, LeaderboardStartAt::Top,
                                    [](PlatformReply<std::vector<LeaderboardEntry>>) {});
  // No single request is waited for above, so the platform has to drain before the totals are
  // compared.
  platform->WaitUntilIdle();
  EXPECT_EQ(platform->RequestCount(PlatformRequest::ReadEntries), static_cast<size_t>(issued));
  const std::vector<PlatformRequestRecord> log = platform->RequestLog();
  ASSERT_EQ(log.size(), OnlinePlatform::kRequestLogLength);
  // With 300 requests more than the log can hold, the entries for 1 to 300 have been dropped, and
  // index 0 must hold 301.
  for (size_t k = 0; k < log.size(); ++k)
    ASSERT_EQ(log[k].Amount, issued - static_cast<int64_t>(log.size()) + 1 + static_cast<int64_t>(k)) << "oldest first, at " << k;
}

TEST_F(OnlinePlatformTest, RequestsBeforeInitialisationFail) {
  // The fixture's platform is already initialized, so this test opens its own, in memory and
  // without a call to Initialize.
  auto opened = OnlinePlatform::Open(":memory:");
  ASSERT_TRUE(opened);
  OnlinePlatform& fresh = *opened.Value();
  EXPECT_FALSE(fresh.IsInitialized());
  // The refusal must still arrive through the callback; otherwise Ask would wait in vain.
  auto reply = Ask<bool>([&](auto cb) { fresh.WriteLeaderboardEntry("level_1", 5, {}, false, cb); });
  EXPECT_TRUE(reply.IsError);
  EXPECT_FALSE(reply.Error.Message.empty());
}

TEST_F(OnlinePlatformTest, TheLocalUserStaysWithTheFile) {
  OnlinePlatform::Settings ann;
  ann.UserID = 42;
  ann.DisplayName = "Ann";
  Reopen(ann);
  ASSERT_TRUE(Write("level_1", 7).Data);
  // Default settings name no user, so id and display name have to come from the file.
  Reopen();
  EXPECT_EQ(platform->LocalUser().ID, 42u);
  EXPECT_EQ(platform->LocalUser().DisplayName, "Ann");
  EXPECT_EQ(Read("level_1", 1).Data->front().User.DisplayName, "Ann");
}

TEST_F(OnlinePlatformTest, ReopeningWithTheSameUserAndAchievementsWritesNothing) {
  Reopen();  // the file's first open made it; closing moved its log into it
  std::error_code ec;
  // A missing log sets ec, which counts as nothing written, just like an empty log. The size is
  // taken while the platform is open, because closing it would move the log into the database and
  // hide a write.
  const auto logSize = std::filesystem::file_size(DbPath() + "-wal", ec);
  EXPECT_TRUE(ec || logSize == 0) << "an open that changes nothing wrote " << logSize << " bytes to the log";
}

TEST_F(OnlinePlatformTest, WhatChangedSinceTheLastOpenIsStored) {
  auto definitions = [&] {
    auto reply = Ask<std::vector<AchievementDefinition>>([&](auto cb) { platform->GetAllAchievementDefinitions(cb); });
    std::vector<std::string> out;
    for (const auto& d : reply.Data.value_or(std::vector<AchievementDefinition>{}))
      out.push_back(d.Name + ":" + std::to_string(static_cast<int>(d.Type)) + ":" + std::to_string(d.Target));
    return out;
  };
  // One difference between two opens: change edits default settings, and check looks at the
  // platform after it has been opened once more.
  struct Case {
    const char* what;
    std::function<void(OnlinePlatform::Settings&)> change;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"a new display name",
       [](auto& s) {
         // The id is the one already stored, so only the name differs.
         s.UserID = OnlinePlatform::kDefaultUserID;
         s.DisplayName = "Bea";
       },
       [&] { EXPECT_EQ(platform->LocalUser().DisplayName, "Bea"); }},
      {"another user", [](auto& s) { s.UserID = 7; },
       [&] {
         // The settings give an id without a name, so the new user gets the default name and does
         // not inherit the previous user's.
         EXPECT_EQ(platform->LocalUser().ID, 7u);
         EXPECT_EQ(platform->LocalUser().DisplayName, OnlinePlatform::kDefaultDisplayName);
       }},
      {"a new target", [](auto& s) { s.Achievements[1].Target = 6; },
       [&] { EXPECT_EQ(definitions().at(1), "finish_5_rounds:" + std::to_string(int(AchievementType::Count)) + ":6"); }},
      {"a new type", [](auto& s) { s.Achievements[0].Type = AchievementType::Count; },
       [&] {
         EXPECT_EQ(definitions().at(0), "level_completed_with_3_stars:" + std::to_string(int(AchievementType::Count)) + ":1");
       }},
      {"a new order", [](auto& s) { std::swap(s.Achievements[0], s.Achievements[5]); },
       [&] {
         auto d = definitions();
         ASSERT_EQ(d.size(), 6u);
         EXPECT_EQ(d[0].substr(0, d[0].find(':')), "finish_250_rounds");
         EXPECT_EQ(d[5].substr(0, d[5].find(':')), "level_completed_with_3_stars");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new file with default contents, so that changes do not add up across
    // cases.
    platform.reset();
    std::filesystem::remove_all(dir);
    Reopen();
    OnlinePlatform::Settings changed;
    c.change(changed);
    // Clearing the user fields forces the second open to take them from the file. The changed
    // achievements stay in the settings, so that this open does not bring the defaults back.
    OnlinePlatform::Settings again = changed;
    again.UserID.reset();
    again.DisplayName.reset();
    Reopen(changed);
    Reopen(again);  // read back from the file
    c.check();
  }
}

TEST_F(OnlinePlatformTest, ADamagedFileIsMovedAsideWithAWarning) {
  // Closed first, so that the platform neither holds the file nor writes to it while it is being
  // overwritten.
  platform.reset();
  {
    std::ofstream garbage(DbPath(), std::ios::binary | std::ios::trunc);
    garbage << std::string(4096, 'x');
  }
  std::vector<std::string> warnings;
  Log::SetConsoleEnabled(false);
  // The sink gets a view of the text and keeps a copy. It refers to the local vector, so it must
  // be removed before the test ends.
  int sink = Log::AddSink([&](LogLevel level, std::string_view text) {
    if (level == LogLevel::Warning) warnings.emplace_back(text);
  });
  Reopen();
  Log::RemoveSink(sink);
  Log::SetConsoleEnabled(true);

  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings.back().find(DbPath()), std::string::npos) << warnings.back();
  bool movedAside = false;
  for (const auto& f : std::filesystem::directory_iterator(dir))
    movedAside |= f.path().filename().string().find(".bad-") != std::string::npos;
  EXPECT_TRUE(movedAside);
  EXPECT_TRUE(Write("level_1", 3).Data.value_or(false)) << "the fresh file works";
}

TEST_F(OnlinePlatformTest, ShuttingDownAnswersEveryQueuedRequest) {
  std::atomic<int> answered{0};
  // Holding the replies keeps all 20 requests unanswered until the platform is destroyed, so the
  // answers must come from the shutdown. The counter is atomic because replies run on another
  // thread.
  platform->HoldReplies(true);
  for (int i = 0; i < 20; ++i) platform->WriteLeaderboardEntry("level_1", i, {}, false, [&](PlatformReply<bool>) { ++answered; });
  platform.reset();
  EXPECT_EQ(answered.load(), 20);
}
