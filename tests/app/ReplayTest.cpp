// Rounds (croquet --replay): the bot plays from the default start at 72, 90 and 120 Hz, and each
// course's round kept in the data directory replays in a fresh process to the very result and
// the very track of the ball and the racket, though the course was played after others there.
// A round altered (one stroke, the result it claims, the build) or damaged is refused with the
// reason, and never crashes the replay.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/Replay.h"
#include "core/Round.h"
#include "engine/base/BuildId.h"
#include "engine/base/Files.h"
#include "engine/render/WindowInput.h"
#include "tests/support/Rounds.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ReplayRun : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("croquet-replay-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }

  // Runs the program; its standard output's lines go to `lines`, its exit status is returned.
  int Run(const std::string& args, std::vector<std::string>& lines) {
    const std::string command = std::string(CROQUET_PROGRAM) + " " + args + " 2>>" + (dir / "stderr.txt").string();
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof buffer, out)) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    const int status = ::pclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Replays `round` headless; the outcome's JSON line (null when there is none).
  json Replay(const fs::path& round, int& status, const fs::path& out = {}) {
    std::vector<std::string> lines;
    status = Run("--headless --replay " + round.string() + " --data-dir " + (dir / "replays").string() +
                     (out.empty() ? std::string() : " --round-out " + out.string()),
                 lines);
    return lines.empty() ? json() : json::parse(lines.back(), nullptr, false);
  }

  // Plays courses with the bot and returns the rounds it kept, one a course.
  std::vector<fs::path> PlayRounds(const std::string& courses, const std::string& hz) {
    std::string error;
    std::vector<fs::path> rounds;
    for (const std::string& r : tests::PlayBotRounds(CROQUET_PROGRAM, (dir / ("played" + hz)).string(), courses, hz, error))
      rounds.push_back(r);
    EXPECT_EQ(error, "");
    return rounds;
  }

  static Level::Round Read(const fs::path& path) {
    auto bytes = engine::ReadWholeFile(path.string());
    EXPECT_TRUE(bytes) << bytes.ErrorMessage();
    auto round = Level::Round::Decode(bytes ? bytes.Value() : std::string());
    EXPECT_TRUE(round) << path << ": " << round.ErrorMessage();
    return round ? round.Value() : Level::Round{};
  }
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

bool SameTrack(const std::vector<Level::RoundSample>& a, const std::vector<Level::RoundSample>& b, std::string& where) {
  if (a.size() != b.size()) {
    where = std::to_string(a.size()) + " samples against " + std::to_string(b.size());
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    const Level::RoundSample &x = a[i], &y = b[i];
    if (std::memcmp(&x.Time, &y.Time, sizeof x.Time) || x.BallPosition != y.BallPosition || x.BallRotation != y.BallRotation ||
        x.RacketShown != y.RacketShown || x.RacketPosition != y.RacketPosition || x.RacketRotation != y.RacketRotation) {
      where = "sample " + std::to_string(i) + " at " + std::to_string(x.Time) + " s of the course";
      return false;
    }
  }
  return true;
}

TEST_F(ReplayRun, EveryCoursesRoundReplaysToTheSameResultAndTrackAt72_90And120Hz) {
  for (const char* hz : {"72", "90", "120"}) {
    SCOPED_TRACE(std::string(hz) + " Hz");
    // Course 3 is played after the tutorial and course 2: its replay begins afresh.
    const std::vector<fs::path> rounds = PlayRounds("1-3", hz);
    ASSERT_EQ(rounds.size(), 2u) << "a round for courses 2 and 3 (the tutorial ends without a result)";
    for (const fs::path& path : rounds) {
      SCOPED_TRACE(path.filename().string());
      const Level::Round played = Read(path);
      EXPECT_FALSE(played.Track.empty());
      int status = 0;
      const fs::path again = dir / ("again-" + path.filename().string());
      const json outcome = Replay(path, status, again);
      EXPECT_EQ(status, 0) << outcome.dump();
      EXPECT_EQ(outcome.value("replay", ""), "same") << outcome.dump();
      EXPECT_EQ(outcome["result"], outcome["claimed"]);
      const Level::Round replayed = Read(again);
      EXPECT_EQ(replayed.Result, played.Result);
      std::string where;
      EXPECT_TRUE(SameTrack(played.Track, replayed.Track, where)) << "the ball or the racket went elsewhere: " << where;
      // The same frames, but for the display's name (a replay's is its own).
      auto frames = [](const std::string& input) { return input.substr(input.find("\nframe ")); };
      EXPECT_EQ(frames(replayed.Input), frames(played.Input)) << "the replay was fed other input than the round holds";
    }
  }
}

TEST_F(ReplayRun, AnAlteredOrDamagedRoundIsRefusedWithTheReason) {
  const std::vector<fs::path> rounds = PlayRounds("1-2", "90");
  ASSERT_EQ(rounds.size(), 1u);
  const Level::Round genuine = Read(rounds[0]);
  const std::string bytes = engine::ReadWholeFile(rounds[0].string()).Value();

  struct Case {
    std::string name;
    std::string file;
    int status;          // 4 refused, 5 replayed to another result
    const char* reason;  // a part of the reason
  };
  std::vector<Case> cases;
  {
    Level::Round r = genuine;
    r.Input = tests::LiftTheFirstStroke(genuine);
    ASSERT_NE(r.Input, genuine.Input);
    // Lifted over the ball the stroke misses: the course ends otherwise, or not in the round.
    cases.push_back({"one stroke altered", r.Encode(), -1, "the recording"});
  }
  {
    Level::Round r = genuine;
    r.Result.TotalPoints += 1000;
    cases.push_back({"a higher score claimed", r.Encode(), 5, "not to the"});
  }
  {
    Level::Round r = genuine;
    r.Build = "0123456789abcdef0123456789abcdef01234567-00000000";
    cases.push_back({"another build", r.Encode(), 4, "a round replays only on the build that recorded it"});
  }
  {
    Level::Round r = genuine;
    r.CourseNumber = 40;
    cases.push_back({"a course the game lacks", r.Encode(), 4, "a course this game does not have"});
  }
  {
    Level::Round r = genuine;
    r.BallID = "golden-ball";
    cases.push_back({"a ball the game lacks", r.Encode(), 4, "is not one of the game's"});
  }
  {
    Level::Round r = genuine;
    r.Clock.Real = r.Clock.Game = r.Clock.Fixed = 0.0;
    r.Clock.Frames = 0;
    cases.push_back({"a round that begins at start-up", r.Encode(), 4, "before the game can have loaded a course"});
  }
  {
    Level::Round r = genuine;
    r.Frames += 5;
    cases.push_back({"more frames named than held", r.Encode(), 4, "frames it names"});
  }
  cases.push_back({"cut short", bytes.substr(0, bytes.size() / 2), 4, "cut short"});
  cases.push_back({"not a round", "croquet-input 1\nframe 0.1\n", 4, "not a round file"});
  {
    std::string damaged = bytes;
    damaged[damaged.size() / 2] ^= 0x5A;
    cases.push_back({"a damaged byte", damaged, 4, "cannot be read"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = 0;
    const json outcome = Replay(Write("case.round", c.file), status);
    ASSERT_TRUE(outcome.is_object()) << "no outcome line";
    EXPECT_NE(outcome.value("replay", ""), "same") << outcome.dump();
    if (c.status >= 0) EXPECT_EQ(status, c.status) << outcome.dump();
    else EXPECT_TRUE(status == 4 || status == 5) << status << " " << outcome.dump();
    EXPECT_NE(outcome.value("reason", "").find(c.reason), std::string::npos) << outcome.dump();
  }
}

// Watching in a window: each press of a key counts, also two of one key between two frames (a
// slow machine draws few), and the keys are said in the terminal.
TEST_F(ReplayRun, TheWatchersKeysCountEveryPressAndAreSaid) {
  const std::vector<fs::path> rounds = PlayRounds("1-2", "90");
  ASSERT_EQ(rounds.size(), 1u);
  // Opened by this test program, which is a build of its own.
  Level::Round round = Read(rounds[0]);
  round.Build = engine::BuildId();
  const fs::path file = Write("here.round", round.Encode());
  auto replay = app::Replay::Open(file.string());
  ASSERT_TRUE(replay) << replay.ErrorMessage();
  app::Replay& r = *replay.Value();
  engine::WindowInput input;
  auto frame = [&](std::initializer_list<int> keys) {
    input.BeginFrame();
    for (int key : keys) {
      input.SetKey(key, true);
      input.SetKey(key, false);
    }
    input.EndFrame();
    return r.ReadKeys(input);
  };
  frame({engine::Keys::Up, engine::Keys::Up});
  EXPECT_EQ(r.Speed(), 4.0);
  frame({engine::Keys::Down, engine::Keys::Down, engine::Keys::Down, engine::Keys::Down, engine::Keys::Down});
  EXPECT_EQ(r.Speed(), 0.25) << "a quarter of the pace at the least";
  EXPECT_FALSE(frame({engine::Keys::Right}).step) << "a step only while paused";
  const app::Replay::KeysAsked paused = frame({engine::Keys::Space, engine::Keys::Right});
  EXPECT_TRUE(r.Paused());
  EXPECT_TRUE(paused.step);
  EXPECT_NE(r.Title().find("paused"), std::string::npos) << r.Title();
  frame({engine::Keys::Space, engine::Keys::Space, engine::Keys::Space});
  EXPECT_FALSE(r.Paused()) << "three presses while paused: going on, paused, going on";
  EXPECT_TRUE(frame({engine::Keys::Escape}).quit);
  for (const char* said : {"Space", "Up and Down", "Right", "Escape"}) EXPECT_NE(r.Help().find(said), std::string::npos) << said;
}

}  // namespace
