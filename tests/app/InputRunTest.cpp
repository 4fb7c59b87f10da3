// The croquet program with input files: a scripted stroke on the Sandbox course, its recording
// replayed to the same log, and what bad input and bad options say. The stroke starts in the
// Sandbox scene (--scene Sandbox), not from the default start: its committed input is aimed at
// that course's ball, and a recording replays from whichever scene it was made in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Game.h"
#include "engine/base/Log.h"
#include "engine/store/KeyValueStore.h"

namespace {

namespace fs = std::filesystem;

// Runs the game inside the test process and judges it by its exit status, its log lines and the
// files it leaves behind. The fixture gives each test an empty directory and a log sink; a run
// goes through the real option parser and then the game, and hands back the lines the sink caught.
// Tests that run the game twice in one directory tell the runs apart by the name of their data
// directory. The two suites at the end need neither fixture nor game: they check what the parser
// alone accepts, refuses and derives.
struct InputRunTest : ::testing::Test {
  fs::path dir;
  std::vector<std::string> log;
  int sink = 0;

  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files. An
    // earlier process may have had the same id, so anything left under that name is removed first.
    dir = fs::temp_directory_path() / ("croquet_input_run_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    engine::Log::SetConsoleEnabled(false);
    // The sink writes into this fixture's `log`, so TearDown has to remove it before the fixture
    // is destroyed.
    sink = engine::Log::AddSink([this](engine::LogLevel, std::string_view t) { log.emplace_back(t); });
  }
  void TearDown() override {
    engine::Log::RemoveSink(sink);
    engine::Log::SetConsoleEnabled(true);
    fs::remove_all(dir);
  }

  /// Runs croquet with `args` (and a data directory of its own); returns the exit status and
  /// leaves the run's log lines in `lines`.
  int Run(std::vector<std::string> args, const std::string& dataDir, std::vector<std::string>& lines) {
    // The log file lies beside the data directory, not in it: "played" gives played/ and
    // played.log. A test can therefore check whether the data directory itself was made.
    args.insert(args.end(), {"--data-dir", (dir / dataDir).string(), "--log-file", (dir / (dataDir + ".log")).string()});
    auto options = app::ParseCommandLine(args);
    EXPECT_TRUE(options) << options.ErrorMessage();
    // -1 is none of the statuses the tests expect (0, 1 or 2), so refused options cannot pass for
    // a finished run.
    if (!options) return -1;
    // Drops the lines of an earlier run in the same test; without this the replay's log would
    // begin with the first run's.
    log.clear();
    int status = app::RunGame(options.Value());
    lines = log;
    return status;
  }
  // Reads the angle back from the save file once a run is over. The two negative results differ:
  // -1 means the store has no such key, -2 that it did not open.
  float StoredAngle(const std::string& dataDir) {
    auto store = engine::KeyValueStore::Open((dir / dataDir / "save.db").string());
    return store ? store.Value()->GetFloat("RacketAngle", -1.0f) : -2.0f;
  }
  static size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
};

const std::string kScript = CROQUET_SOURCE_DIR "/tests/player/input/stroke_take_back_turns.input";

}  // namespace

TEST_F(InputRunTest, AScriptedStrokeRunsHeadlessAndItsRecordingReplaysToAnIdenticalLog) {
  const std::string recording = (dir / "stroke.recorded.input").string();
  std::vector<std::string> played, replayed;
  // Not the vendor's display: the online services answer from a worker thread, whenever it gets
  // there, and their lines would fall into other frames.
  ASSERT_EQ(Run({"--headless", "--scene", "Sandbox", "--start-level", "1", "--input", kScript, "--record", recording,
                 "--display-name", "desktop"},
                "played", played),
            0);
  EXPECT_EQ(Count(played, "LevelStateChanged: Start"), 1u);
  EXPECT_EQ(Count(played, "hits++"), 1u);
  EXPECT_FLOAT_EQ(StoredAngle("played"), 90.0f);

  // No --display-name here: the recording carries the name, as the check of its display line below
  // shows.
  ASSERT_EQ(Run({"--headless", "--scene", "Sandbox", "--start-level", "1", "--input", recording}, "replayed", replayed), 0);
  // Compares order and repeats as well as content. It can hold only while no logged line names
  // something that differs between the runs, such as the data directory.
  EXPECT_EQ(replayed, played);
  EXPECT_FLOAT_EQ(StoredAngle("replayed"), 90.0f);

  std::ifstream in(recording);
  std::string line;
  size_t frames = 0;
  bool display = false;
  while (std::getline(in, line)) {
    // A match at position 0 means the line starts with "frame "; the comparison adds 1 or 0.
    frames += line.rfind("frame ", 0) == 0;
    display |= line == "display \"desktop\"";
  }
  EXPECT_TRUE(display) << "the replay reports the same display, without the online services";
  EXPECT_EQ(frames, 1080u) << "12 s of script at 90 frames a second, one line each";
}

TEST_F(InputRunTest, ABrokenInputFileStopsTheRunWithItsFileLineAndExpectation) {
  const std::string broken = (dir / "broken.input").string();
  std::ofstream(broken) << "0 right grip 1\n1 right stick up 0\n";
  std::vector<std::string> lines;
  EXPECT_EQ(Run({"--headless", "--input", broken}, "broken", lines), 1);
  EXPECT_EQ(Count(lines, broken + ": line 2: stick x: expected a number, got \"up\""), 1u);
}

TEST_F(InputRunTest, TheDisplayNameOptionOverridesTheInputsAndIsRecorded) {
  const std::string recording = (dir / "named.input").string();
  std::vector<std::string> lines;
  ASSERT_EQ(
      Run({"--headless", "--frames", "3", "--input", kScript, "--display-name", "desktop", "--record", recording}, "named", lines),
      0);
  std::ifstream in(recording);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The newlines on both sides make this match a whole line, not part of a longer one.
  EXPECT_NE(text.find("\ndisplay \"desktop\"\n"), std::string::npos);
}

TEST_F(InputRunTest, ACourseNumberBeyondTheGamesCoursesIsRefusedBeforeAnythingStartsAndSaysWhichNumbersThereAre) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The number of courses depends on the scene: Sandbox has 1, the default start 13. In the range
  // 12-14 the first two exist, so the message names 14.
  const Case cases[] = {
      {{"--scene", "Sandbox", "--start-level", "4"}, "--start-level 4: the game has 1 course; expected a number from 1 to 1"},
      {{"--start-level", "99"}, "--start-level 99: the game has 13 courses; expected a number from 1 to 13"},
      {{"--autoplay", "20"}, "--autoplay: the game has 13 courses; there is no course 20; expected numbers from 1 to 13"},
      {{"--autoplay", "12-14"}, "--autoplay: the game has 13 courses; there is no course 14; expected numbers from 1 to 13"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args, lines;
    args.insert(args.begin(), {"--headless", "--frames", "5"});
    // Run also expects the parser to accept these arguments, so the refusal with status 2 comes
    // from the game, which knows its courses.
    EXPECT_EQ(Run(args, "beyond", lines), 2) << c.message;
    // Equality with a one-element list also proves that nothing else was logged.
    EXPECT_EQ(lines, std::vector<std::string>{c.message});
    EXPECT_FALSE(fs::exists(dir / "beyond")) << c.message << ": the data directory was made";
  }
}

TEST_F(InputRunTest, AScreenshotThatCannotBeWrittenNamesItsPathOnceAndTheReason) {
  std::vector<std::string> lines;
  const int status = Run({"--headless", "--screenshot", "/nonexistent/dir/x.png"}, "shot", lines);
  // Whether this machine can draw shows only in the run's own log, so this check has to come
  // before the status is judged.
  if (std::count(lines.begin(), lines.end(), "--screenshot: no picture can be drawn on this machine (no OpenGL)"))
    GTEST_SKIP() << "no OpenGL here";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Count(lines, "The screenshot cannot be written: /nonexistent/dir/x.png: No such file or directory"), 1u);
}

TEST(InputOptionsTest, BadInputOptionsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The parser refuses 0 and words by itself; a number that is merely too high passes here and is
  // refused when the game runs.
  const Case cases[] = {
      {{"--xr", "vr"}, "--xr: \"vr\" is not one of sim, script, openxr"},
      {{"--xr", "script"}, "--xr script needs --input FILE"},
      {{"--xr", "sim", "--input", "a.input"}, "--input is read by the scripted input; it does not go with this --xr"},
      {{"--start-level", "0"}, "--start-level: \"0\" is not a course number (1 is the tutorial)"},
      {{"--start-level", "two"}, "--start-level: \"two\" is not a course number (1 is the tutorial)"},
      {{"--record"}, "--record needs a file path"},
      {{"--help=foo"}, "--help takes no value (got \"--help=foo\")"},
      {{"--headless=1"}, "--headless takes no value (got \"--headless=1\")"},
  };
  for (const Case& c : cases) {
    auto r = app::ParseCommandLine(c.args);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.ErrorMessage(), c.message);
  }
  // The backend follows from the input file only when --xr is left out; an explicit "--xr sim"
  // with the same file is refused above.
  auto scripted = app::ParseCommandLine({"--input", "a.input"});
  ASSERT_TRUE(scripted);
  EXPECT_EQ(scripted->xr, app::Options::XRBackend::Script) << "an input file implies the scripted input";
  auto plain = app::ParseCommandLine({});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->xr, app::Options::XRBackend::Sim);
  EXPECT_NE(app::UsageLine().find("[--record-audio FILE]"), std::string::npos) << "every option is in the usage line";
}

TEST(RefreshRateOption, TheDisplaysRateSetsTheHeadlessFrameAndIsANumberFromThirtyTo240) {
  struct Case {
    std::vector<std::string> args;
    double frame;         // seconds, when taken
    const char* message;  // when refused
  };
  const Case cases[] = {
      {{"--headless"}, 1.0 / 90.0, nullptr},
      {{"--headless", "--refresh-rate", "72"}, 1.0 / 72.0, nullptr},
      {{"--refresh-rate=144"}, 1.0 / 144.0, nullptr},
      {{"--refresh-rate", "20"}, 0.0, "--refresh-rate: \"20\" is not a rate from 30 to 240 frames a second"},
      {{"--refresh-rate", "fast"}, 0.0, "--refresh-rate: \"fast\" is not a rate from 30 to 240 frames a second"},
      {{"--refresh-rate"}, 0.0, "--refresh-rate needs a number of frames a second"},
  };
  for (const Case& c : cases) {
    auto r = app::ParseCommandLine(c.args);
    // A case with a message must be refused and its `frame` is never read; one without must parse,
    // and 72 then gives a frame of 1/72 s.
    if (c.message) {
      ASSERT_FALSE(r) << c.message;
      EXPECT_EQ(r.ErrorMessage(), c.message);
    } else {
      ASSERT_TRUE(r) << r.ErrorMessage();
      EXPECT_DOUBLE_EQ(r->FrameSeconds(), c.frame);
    }
  }
}
