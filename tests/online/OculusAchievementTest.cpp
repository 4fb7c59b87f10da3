/*
 * Runs the achievement service against a platform whose stored progress, reply timing and failures
 * the tests control. Creating the service starts the loading: definitions are asked for first,
 * progress follows, and an info log of the table marks the end. Tests that need stored progress
 * therefore seed it before creation, and wait for that log before they rely on the entries. Await
 * turns a returned task into its result, and the platform's request counts tell answers given from
 * the table apart from those that took a request.
 */
#include "online/OculusAchievement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/OnlineFixture.h"

using engine::LogLevel;
using engine::PlatformRequest;

namespace {

struct OculusAchievementTest : online_test::OnlineFixture {
  // Created by the tests and not in SetUp, so that seeded progress, held replies and planned
  // failures are in place before creation sets off the first request.
  std::unique_ptr<Achievement::OculusAchievement> service;

  // Creates the service and waits until its table is complete (the "achievements" log).
  void CreateAndLoad() {
    service = std::make_unique<Achievement::OculusAchievement>(*platform, dispatcher);
    // Waits on the log because a finished GetAchievements proves nothing: it also completes with
    // an empty table when the definitions failed.
    RunFramesUntil([&] { return !log.Lines(LogLevel::Info).empty(); });
  }
  // Each call fetches a new copy, so a test has to call it again to see a later change.
  Achievement::AchievementTable Table() { return Await(service->GetAchievements()); }
  // TearDown runs before the fixture's members are destroyed, so the service goes while the
  // platform and dispatcher it was built on still exist.
  void TearDown() override { service.reset(); }
};

}  // namespace

TEST_F(OculusAchievementTest, TheTableIsBuiltFromDefinitionsThenProgressAndLogged) {
  ASSERT_TRUE(platform->SeedAchievementProgress({"finish_5_rounds", 3, false, 0}));
  ASSERT_TRUE(platform->SeedAchievementProgress({"level_completed_with_3_stars", 0, true, 1700000000}));
  ASSERT_TRUE(platform->SeedAchievementProgress({"not_defined_anywhere", 9, true, 1700000000}));
  CreateAndLoad();

  Achievement::AchievementTable table = Table();
  // The size is checked before any indexing, because operator[] would add an entry to this copy
  // for a name that is absent.
  ASSERT_EQ(table.size(), 6u) << "progress never creates entries";
  EXPECT_EQ(table["finish_5_rounds"].ID, "finish_5_rounds");
  EXPECT_EQ(table["finish_5_rounds"].Count, 3u);
  EXPECT_FALSE(table["finish_5_rounds"].IsUnlocked);
  EXPECT_TRUE(table["level_completed_with_3_stars"].IsUnlocked);
  EXPECT_EQ(table["level_completed_with_3_stars"].UnlockTime, std::chrono::system_clock::from_time_t(1700000000));
  EXPECT_EQ(table["finish_15_rounds"].ID, "") << "no progress yet";
  EXPECT_EQ(table["finish_15_rounds"].UnlockTime, std::chrono::system_clock::time_point{});

  // One line per entry, by name, those without progress too.
  EXPECT_EQ(log.Lines(LogLevel::Info),
            (std::vector<std::string>{"achievements", "finish_100_rounds unlocked: False", "finish_15_rounds unlocked: False",
                                      "finish_250_rounds unlocked: False", "finish_50_rounds unlocked: False",
                                      "finish_5_rounds unlocked: False", "level_completed_with_3_stars unlocked: True"}));
}

TEST_F(OculusAchievementTest, UnlocksBeforeTheDefinitionsArriveGoToThePlatformAndUnknownNamesAfterAreRefused) {
  // Before the definitions' reply (a game started offline never gets one) the table cannot tell
  // a name; the platform can. The unlock is made, not lost.
  platform->HoldReplies(true);
  // Replies are already held, so both unlocks below are certain to be made before the definitions
  // arrive.
  service = std::make_unique<Achievement::OculusAchievement>(*platform, dispatcher);
  engine::Task<bool> early = service->UnlockAchievement("level_completed_with_3_stars");
  engine::Task<bool> unknown = service->UnlockAchievement("finish_1_round");
  // The unlock tasks cannot be awaited while replies are held. Waiting for the service to go idle
  // instead makes sure both requests have gone out before they are counted.
  service->WaitUntilIdle();
  EXPECT_EQ(platform->RequestCount(PlatformRequest::UnlockAchievement), 2u);
  platform->HoldReplies(false);
  EXPECT_TRUE(Await(early));
  EXPECT_FALSE(Await(unknown)) << "the platform refuses a name it does not define";
  RunFramesUntil([&] { return !log.Lines(LogLevel::Info).empty(); });
  EXPECT_TRUE(Await(service->IsAchievementUnlocked("level_completed_with_3_stars"))) << "the progress that followed has it";
  // The platform turned this name down, not the table, so the service's own warning must not
  // appear.
  EXPECT_EQ(log.Count(LogLevel::Warning, "Achievement finish_1_round not found."), 0);

  // Once the table is complete, unknown names are refused without a request.
  EXPECT_FALSE(Await(service->UnlockAchievement("finish_2_rounds")));
  EXPECT_EQ(log.Count(LogLevel::Warning, "Achievement finish_2_rounds not found."), 1);
  // Still the two early requests: the refusal above added none.
  EXPECT_EQ(platform->RequestCount(PlatformRequest::UnlockAchievement), 2u);
}

TEST_F(OculusAchievementTest, AnAlreadyUnlockedAchievementIsAnsweredWithoutARequest) {
  ASSERT_TRUE(platform->SeedAchievementProgress({"level_completed_with_3_stars", 0, true, 1700000000}));
  CreateAndLoad();
  EXPECT_TRUE(Await(service->UnlockAchievement("level_completed_with_3_stars")));
  EXPECT_EQ(platform->RequestCount(PlatformRequest::UnlockAchievement), 0u);
}

TEST_F(OculusAchievementTest, ASuccessfulUnlockMarksTheEntryWithTheTimeOfTheReply) {
  CreateAndLoad();
  EXPECT_FALSE(Await(service->IsAchievementUnlocked("level_completed_with_3_stars")));
  // The two clock readings enclose the whole request, so the entry's time must lie between them,
  // ends included.
  const auto before = std::chrono::system_clock::now();
  EXPECT_TRUE(Await(service->UnlockAchievement("level_completed_with_3_stars")));
  const auto after = std::chrono::system_clock::now();
  EXPECT_EQ(platform->RequestCount(PlatformRequest::UnlockAchievement), 1u);
  EXPECT_TRUE(Await(service->IsAchievementUnlocked("level_completed_with_3_stars")));
  Achievement::Achievement a = Table()["level_completed_with_3_stars"];
  EXPECT_TRUE(a.IsUnlocked);
  EXPECT_GE(a.UnlockTime, before);
  EXPECT_LE(a.UnlockTime, after);
}

TEST_F(OculusAchievementTest, AddCountGoesToThePlatformAndLeavesTheTableAlone) {
  CreateAndLoad();
  EXPECT_TRUE(Await(service->AddCount("finish_5_rounds", 1)));
  EXPECT_TRUE(Await(service->AddCount("finish_5_rounds", 1)));
  // The platform has counted 2 by now, but the table still shows what the progress reply at
  // loading gave it.
  EXPECT_EQ(Table()["finish_5_rounds"].Count, 0u);
  ASSERT_EQ(platform->RequestCount(PlatformRequest::AddAchievementCount), 2u);
  // Each call sends its own increment. If a running total were sent, the last request would carry
  // 2.
  EXPECT_EQ(platform->RequestLog().back().Amount, 1);
}

TEST_F(OculusAchievementTest, FailedRequestsYieldFalseAndLogThePlatformsTextOnce) {
  CreateAndLoad();
  // Each failure is armed for one request of its own kind, so the unlock and the count fail
  // independently of each other.
  platform->FailNext(PlatformRequest::UnlockAchievement, 1, "unlock refused");
  platform->FailNext(PlatformRequest::AddAchievementCount, 1, "count refused");
  EXPECT_FALSE(Await(service->UnlockAchievement("level_completed_with_3_stars")));
  EXPECT_FALSE(Await(service->AddCount("finish_5_rounds", 1)));
  EXPECT_EQ(log.Count(LogLevel::Error, "unlock refused"), 1);
  EXPECT_EQ(log.Count(LogLevel::Error, "count refused"), 1);
  // The entry is marked only after a successful reply, so a refused unlock leaves it locked.
  EXPECT_FALSE(Table()["level_completed_with_3_stars"].IsUnlocked);
}

TEST_F(OculusAchievementTest, AFailedDefinitionsRequestLeavesTheTableEmptyAndAsksNoProgress) {
  platform->FailNext(PlatformRequest::AchievementDefinitions, 1);
  // CreateAndLoad does not fit here, since it waits for the log of a complete table. The test
  // waits for the definitions request and then for the platform to go idle; a progress count of
  // zero would mean little before that.
  service = std::make_unique<Achievement::OculusAchievement>(*platform, dispatcher);
  RunFramesUntil([&] { return platform->RequestCount(PlatformRequest::AchievementDefinitions) == 1; });
  platform->WaitUntilIdle();
  EXPECT_TRUE(Table().empty());
  EXPECT_EQ(platform->RequestCount(PlatformRequest::AchievementProgress), 0u);
}

TEST_F(OculusAchievementTest, GetAchievementsHandsOutACopy) {
  CreateAndLoad();
  Achievement::AchievementTable mine = Table();
  // Changes a field and removes an entry, so that shared entries and a shared container would both
  // show up in the second copy.
  mine["finish_5_rounds"].IsUnlocked = true;
  mine.erase("finish_15_rounds");
  Achievement::AchievementTable again = Table();
  EXPECT_FALSE(again["finish_5_rounds"].IsUnlocked);
  EXPECT_EQ(again.count("finish_15_rounds"), 1u);
}
