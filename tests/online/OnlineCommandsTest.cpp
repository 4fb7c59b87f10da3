/*
 * Runs the leaderboard and achievements commands as plain functions that take a data file path,
 * arguments and output streams and return an exit status. Seed writes the file through the
 * platform and closes it, and the command then opens the same path by itself, so the tests also
 * cover what survives on disk. The printed lines are compared exactly, column spacing included.
 * The streams last for the whole test and collect output, so a test empties them between runs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/net/OnlinePlatform.h"
#include "online/AchievementsCommand.h"
#include "online/LeaderboardCommand.h"

namespace {

struct OnlineCommandsTest : ::testing::Test {
  std::filesystem::path dir;
  std::string path;
  std::ostringstream out, err;

  void SetUp() override {
    // The process ID and the test name keep tests that run at the same time out of each other's
    // files.
    dir = std::filesystem::temp_directory_path() / ("croquet-commands-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same ID may have left. The directory is not created
    // here, so a test can check that a refused command creates nothing.
    std::filesystem::remove_all(dir);
    path = (dir / engine::OnlinePlatform::kDefaultFileName).string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Writes some data the way the game would have left it.
  void Seed() {
    engine::OnlinePlatform::Settings me;
    // The achievements command gets only the path and still prints Me (77), so the user's identity
    // has to come from the file.
    me.UserID = 77;
    me.DisplayName = "Me";
    auto platform = engine::OnlinePlatform::Open(path, me);
    ASSERT_TRUE(platform);
    auto& p = *platform.Value();
    ASSERT_TRUE(p.SeedLeaderboardEntry("level_3", {1, "Ann"}, 5000, 10));
    // The line break in the name would split an entry over two lines if printed as it is. The
    // command is expected to show it as a question mark.
    ASSERT_TRUE(p.SeedLeaderboardEntry("level_3", {2, "Bob\nby"}, 4000, 10));
    ASSERT_TRUE(p.SeedLeaderboardEntry("level_3", {77, "Me"}, 3000, 10));
    ASSERT_TRUE(p.SeedAchievementProgress({"finish_5_rounds", 3, false, 0}));
  }
  // Splits everything printed since out was last emptied. The final line end adds no empty line.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

}  // namespace

TEST_F(OnlineCommandsTest, LeaderboardPrintsOneLinePerEntryOfTheChosenView) {
  Seed();
  ASSERT_EQ(Leaderboard::RunLeaderboardCommand(path, {"3"}, out, err), 0) << err.str();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "leaderboard level_3 (combined, limit 10)", "     1  Ann                              5000",
                         "     2  Bob?by                           4000", "     3  Me                               3000"}));
  out.str("");
  // The level ID stands between the options here, so it must be found wherever it is placed.
  ASSERT_EQ(Leaderboard::RunLeaderboardCommand(path, {"--view", "top", "3", "--limit", "1"}, out, err), 0);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"leaderboard level_3 (top, limit 1)", "     1  Ann                              5000"}));
  out.str("");
  // A level without data is no error. No list of level IDs is passed in this test, so 9 is not
  // refused as unknown.
  ASSERT_EQ(Leaderboard::RunLeaderboardCommand(path, {"9"}, out, err), 0);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"leaderboard level_9 (combined, limit 10)", "(no entries)"}));
}

TEST_F(OnlineCommandsTest, BadArgumentsExitWithStatus2AndTheUsage) {
  // In order: no level, two levels, an unknown view, a limit of zero, a limit with trailing text,
  // a limit without its value, an unknown option, and a level that is not in the list.
  const std::vector<std::vector<std::string>> bad = {
      {},          {"3", "4"}, {"3", "--view", "best"}, {"3", "--limit", "0"}, {"3", "--limit", "7x"}, {"3", "--limit"},
      {"3", "-x"}, {"99"}};
  // Contains 3, so the cases that use that level fail for their own reason and only 99 fails for
  // its ID.
  const std::vector<std::string> levelIDs = {"1", "2", "3"};
  for (const auto& args : bad) {
    err.str("");
    EXPECT_EQ(Leaderboard::RunLeaderboardCommand(path, args, out, err, levelIDs), 2) << ::testing::PrintToString(args);
    EXPECT_NE(err.str().find(Leaderboard::LeaderboardCommandUsage()), std::string::npos) << err.str();
  }
  // Relies on 99 being the last case, because err is emptied at the start of each round.
  EXPECT_NE(err.str().find("no course has the level ID '99'; the level IDs are 1, 2, 3"), std::string::npos) << err.str();
  EXPECT_EQ(Achievement::RunAchievementsCommand(path, {"extra"}, out, err), 2);
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is created";
}

TEST_F(OnlineCommandsTest, AchievementsPrintsCountTargetStateAndTime) {
  Seed();
  ASSERT_EQ(Achievement::RunAchievementsCommand(path, {}, out, err), 0) << err.str();
  std::vector<std::string> lines = Lines();
  // The heading and six achievements. They are not sorted by name, which would put
  // finish_250_rounds before finish_5_rounds.
  ASSERT_EQ(lines.size(), 7u) << out.str();
  EXPECT_EQ(lines[0], "achievements of Me (77)");
  EXPECT_EQ(lines[1], "level_completed_with_3_stars           0/1  locked    -");
  EXPECT_EQ(lines[2], "finish_5_rounds                        3/5  locked    -");
  EXPECT_EQ(lines[6], "finish_250_rounds                    0/250  locked    -");

  // Rounds counted past the target show the target reached.
  ASSERT_TRUE(engine::OnlinePlatform::Open(path).Value()->SeedAchievementProgress({"finish_5_rounds", 12, true, 1700000000}));
  out.str("");
  ASSERT_EQ(Achievement::RunAchievementsCommand(path, {}, out, err), 0) << err.str();
  // The first 42 characters end with the count column, which leaves the state and the unlock time
  // out of the comparison. The stored count of 12 is shown as 5.
  EXPECT_EQ(Lines()[2].substr(0, 42), "finish_5_rounds                        5/5") << out.str();
}
