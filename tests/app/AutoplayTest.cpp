// The bot (croquet --autoplay): which courses a list names and how many rounds it plays, a real
// run of the program that passes the tutorial and finishes the first course through the menus and
// the hands, reports both as JSON lines and records input that replays to the same saved game, a
// run of two rounds that plays the course again after it was won, and a desktop session: the bot
// at the desk with keys and the mouse, whose recording of those events alone replays the game.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/CommandLine.h"
#include "app/bot/CourseList.h"
#include "engine/base/Log.h"
#include "engine/render/WindowInput.h"
#include "engine/store/KeyValueStore.h"
#include "engine/xr/InputFile.h"

namespace {

namespace fs = std::filesystem;

TEST(CourseList, NamesCoursesByNumberRangeAndList) {
  struct Case {
    const char* text;
    std::vector<int> numbers;
  };
  for (const Case& c : std::vector<Case>{{"3", {3}}, {"3-5", {3, 4, 5}}, {"5,1,3-4,4", {1, 3, 4, 5}}, {"2-2", {2}}}) {
    auto list = bot::ParseCourseList(c.text);
    ASSERT_TRUE(list) << c.text << ": " << list.ErrorMessage();
    EXPECT_FALSE(list.Value().All);
    EXPECT_EQ(list.Value().Numbers, c.numbers) << c.text;
  }
  auto all = bot::ParseCourseList("all");
  ASSERT_TRUE(all);
  auto resolved = all.Value().Resolve(13);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved.Value().size(), 13u);

  for (const char* bad : {"", "0", "x", "5-3", "1,,2", "3-", "-2", "1.5", "all,2"}) {
    auto list = bot::ParseCourseList(bad);
    ASSERT_FALSE(list) << "\"" << bad << "\" was taken";
    EXPECT_NE(list.ErrorMessage().find("--autoplay \"" + std::string(bad) + "\""), std::string::npos) << list.ErrorMessage();
  }
  auto beyond = bot::ParseCourseList("12-14");
  ASSERT_TRUE(beyond);
  auto r = beyond.Value().Resolve(13);
  ASSERT_FALSE(r);
  EXPECT_NE(r.ErrorMessage().find("there is no course 14"), std::string::npos) << r.ErrorMessage();
}

TEST(AutoplayRounds, RoundsAreAWholeNumberFromOneAndGoWithTheBot) {
  struct Case {
    std::vector<std::string> args;
    int rounds;           // when taken
    const char* message;  // when refused
  };
  const Case cases[] = {
      {{"--autoplay", "all"}, 1, nullptr},
      {{"--autoplay", "all", "--rounds", "24"}, 24, nullptr},
      {{"--rounds=3", "--autoplay", "2-4"}, 3, nullptr},
      {{"--autoplay", "all", "--rounds", "0"}, 0, "--rounds: \"0\" is not a number of rounds from 1 to 100000"},
      {{"--autoplay", "all", "--rounds", "2.5"}, 0, "--rounds: \"2.5\" is not a number of rounds from 1 to 100000"},
      {{"--autoplay", "all", "--rounds", "100001"}, 0, "--rounds: \"100001\" is not a number of rounds from 1 to 100000"},
      {{"--autoplay", "all", "--rounds"}, 0, "--rounds needs a number of rounds"},
      {{"--rounds", "2"}, 0, "--rounds counts the bot's rounds; it goes with --autoplay"},
  };
  for (const Case& c : cases) {
    auto r = app::ParseCommandLine(c.args);
    if (c.message) {
      ASSERT_FALSE(r) << c.message;
      EXPECT_EQ(r.ErrorMessage(), c.message);
    } else {
      ASSERT_TRUE(r) << r.ErrorMessage();
      EXPECT_EQ(r->rounds, c.rounds) << c.args.back();
    }
  }
}

struct AutoplayRun : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("croquet_autoplay_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  /// Runs the program with `args`; returns its exit status and its standard output's lines.
  int Run(const std::string& args, std::vector<std::string>& lines) {
    const std::string command = std::string(CROQUET_PROGRAM) + " " + args + " 2>>" + (dir / "stderr.txt").string();
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out)) {
      std::string line(buffer);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      lines.push_back(line);
    }
    const int status = ::pclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  struct Saved {
    int64_t coins, tutorial, stars;
  };
  Saved Read(const fs::path& data) {
    engine::Log::SetConsoleEnabled(false);
    auto store = engine::KeyValueStore::Open((data / "save.db").string());
    engine::Log::SetConsoleEnabled(true);
    if (!store) return {-1, -1, -1};
    auto& s = *store.Value();
    return {s.GetInt("Coins", -1), s.GetInt("TutorialPassed", -1), s.GetInt("Level_02_Stars", -1)};
  }
};

TEST_F(AutoplayRun, PassesTheTutorialFinishesTheFirstCourseAndItsRecordingReplaysToTheSameSave) {
  const fs::path played = dir / "played", replayed = dir / "replayed";
  std::vector<std::string> lines;
  ASSERT_EQ(Run("--headless --autoplay 1-2 --display-name desktop --data-dir " + played.string(), lines), 0)
      << "see " << (dir / "stderr.txt");
  ASSERT_EQ(lines.size(), 2u);
  const auto tutorial = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(tutorial["level"], 1);
  EXPECT_EQ(tutorial["id"], "01");
  EXPECT_EQ(tutorial["result"], "passed");
  const auto course = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(course["level"], 2);
  EXPECT_EQ(course["result"], "finished");
  EXPECT_GE(course["stars"].get<int>(), 1);
  EXPECT_LE(course["hits"].get<int>(), 30);
  for (const char* field : {"time", "hitPoints", "bonusPoints", "timePoints", "totalPoints", "coins"})
    EXPECT_TRUE(course.contains(field)) << field;

  const Saved first = Read(played);
  EXPECT_EQ(first.tutorial, 1);
  EXPECT_EQ(first.stars, course["stars"].get<int>());
  EXPECT_EQ(first.coins, course["coins"].get<int>());

  std::vector<std::string> none;
  ASSERT_EQ(Run("--headless --input " + (played / "autoplay.input").string() + " --data-dir " + replayed.string(), none), 0);
  const Saved again = Read(replayed);
  EXPECT_EQ(again.coins, first.coins);
  EXPECT_EQ(again.tutorial, first.tutorial);
  EXPECT_EQ(again.stars, first.stars);
}

TEST_F(AutoplayRun, AtTheRatesHeadsetsRunAtTheBotFinishesAndItsRecordingReplaysToTheSameLog) {
  // The log without the bot's own lines (its strokes, its plans), which a replay has no bot for.
  auto gameLog = [](const fs::path& data) {
    std::ifstream in(data / "croquet.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find("autoplay:") == std::string::npos) lines.push_back(line);
    return lines;
  };
  for (const char* hz : {"72", "120"}) {
    SCOPED_TRACE(std::string(hz) + " Hz");
    const fs::path played = dir / (std::string("played") + hz), replayed = dir / (std::string("replayed") + hz);
    std::vector<std::string> lines, none;
    ASSERT_EQ(
        Run(std::string("--headless --refresh-rate ") + hz + " --autoplay 1-2 --display-name desktop --data-dir " + played.string(),
            lines),
        0)
        << "see " << (dir / "stderr.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(lines[1])["result"], "finished");
    ASSERT_EQ(Run("--headless --input " + (played / "autoplay.input").string() + " --data-dir " + replayed.string(), none), 0);
    const std::vector<std::string> log = gameLog(played);
    EXPECT_GT(log.size(), 20u);
    EXPECT_EQ(gameLog(replayed), log);
  }
}

TEST_F(AutoplayRun, ASecondRoundPlaysTheCourseAgainAndTheTutorialPlayedToOpenItDoesNotCount) {
  // Course 2 is locked until the tutorial is passed: the bot passes it first, which is no course
  // of the list. Then course 2 once a round, the second time right after the first, on a save that
  // already holds its stars.
  std::vector<std::string> lines;
  ASSERT_EQ(Run("--headless --autoplay 2 --rounds 2 --display-name desktop --data-dir " + (dir / "rounds").string(), lines), 0)
      << "see " << (dir / "stderr.txt");
  ASSERT_EQ(lines.size(), 3u);
  const struct {
    int level;
    const char* result;
  } expected[] = {{1, "passed"}, {2, "finished"}, {2, "finished"}};
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto line = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(line["level"], expected[i].level) << lines[i];
    EXPECT_EQ(line["result"], expected[i].result) << lines[i];
  }
  EXPECT_GE(nlohmann::json::parse(lines[2])["hits"].get<int>(), 1) << "the second round's course was played, not skipped";
}

TEST_F(AutoplayRun, AtTheDeskKeysAndTheMouseAlonePassTheTutorialAndFinishCourseTwoAndTheirRecordingReplays) {
  // From the default start (the loading scene, then the game scene), as the program starts.
  const fs::path played = dir / "desk", replayed = dir / "desk_replayed";
  std::vector<std::string> lines;
  ASSERT_EQ(Run("--headless --autoplay 1-2 --desktop --display-name desktop --data-dir " + played.string(), lines), 0)
      << "see " << (dir / "stderr.txt") << " and " << (played / "croquet.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["result"], "passed");
  const auto course = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(course["level"], 2);
  EXPECT_EQ(course["result"], "finished");
  EXPECT_GE(course["stars"].get<int>(), 1);

  // The session is keys and the mouse only: no device states, and the strokes' keys are in it.
  auto script = engine::InputScript::Load((played / "autoplay.input").string());
  ASSERT_TRUE(script) << script.ErrorMessage();
  ASSERT_TRUE(script->IsDesktop());
  for (int n = 0; n < engine::kXRNodeCount; ++n) {
    const auto& track = script->Device(static_cast<engine::XRNode>(n));
    EXPECT_TRUE(track.Poses.empty() && track.Grip.empty() && track.Trigger.empty() && track.PrimaryButton.empty());
  }
  int spaces = 0, presses = 0;
  for (const auto& e : script->DesktopEvents()) {
    using Kind = engine::InputScript::DesktopEvent::Kind;
    spaces += e.Type == Kind::Key && e.Code == engine::Keys::Space && e.Down;
    presses += e.Type == Kind::Button && e.Code == 0 && e.Down;
  }
  EXPECT_GE(spaces, course["hits"].get<int>()) << "a line-up for every stroke";
  EXPECT_GT(presses, spaces) << "a pull for every stroke and clicks in the menus";

  std::vector<std::string> none;
  ASSERT_EQ(Run("--headless --input " + (played / "autoplay.input").string() + " --data-dir " + replayed.string(), none), 0);
  const Saved first = Read(played), again = Read(replayed);
  EXPECT_EQ(first.tutorial, 1);
  EXPECT_EQ(first.stars, course["stars"].get<int>());
  EXPECT_EQ(again.tutorial, first.tutorial);
  EXPECT_EQ(again.stars, first.stars);
  EXPECT_EQ(again.coins, first.coins);
}

}  // namespace
