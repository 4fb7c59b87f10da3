// Sounds heard in the mix that `croquet --record-audio` writes, each from two headless runs that
// differ in one thing only: headless runs are deterministic, so the two recordings agree to the
// sample until the difference, and the difference of the mixes is the sound it makes, free of the
// music and the ambience.
//
// A stroke: the program runs on course 02 with tests/app/input/course02_stroke.input (grip, swing
// through the ball, which grazes the start stick and rolls through the first hoop), and once more
// with the same input without the swing. The times of the hit and of the passed hoop come from
// the run's log, stamped with the game's clock, on which the recording starts at 0.
//
// Menu clicks: from the default start, the right hand's ray points at four buttons in turn with
// and without pressing the trigger (tests/app/input/menu_clicks*.input).
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandLine.h"
#include "app/Game.h"
#include "engine/audio/MixAnalysis.h"
#include "engine/base/Log.h"
#include "engine/scene/World.h"

namespace {

namespace fs = std::filesystem;

struct Recording {
  std::vector<float> samples;  // interleaved
  int channels = 0;
  int rate = 0;
  double Seconds() const { return channels && rate ? static_cast<double>(samples.size()) / channels / rate : 0.0; }
};

Recording ReadWav(const std::string& path) {
  Recording r;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return r;
  }
  r.channels = info.channels;
  r.rate = info.samplerate;
  r.samples.resize(static_cast<size_t>(info.frames) * info.channels);
  sf_readf_float(f, r.samples.data(), info.frames);
  sf_close(f);
  return r;
}

/// The samples of `r` from `t0` to `t1` seconds (all channels).
std::span<const float> Span(const Recording& r, double t0, double t1) {
  const size_t frames = r.samples.size() / r.channels;
  const size_t a = std::min(frames, static_cast<size_t>(std::max(0.0, t0) * r.rate));
  const size_t b = std::clamp(static_cast<size_t>(std::max(0.0, t1) * r.rate), a, frames);
  return std::span<const float>(r.samples).subspan(a * r.channels, (b - a) * r.channels);
}

/// Amplitude of the sine at `hz` in the first channel of `r` from `t0` to `t1` (Goertzel).
float ToneAmplitude(const Recording& r, double t0, double t1, double hz) {
  std::span<const float> s = Span(r, t0, t1);
  const size_t n = s.size() / r.channels;
  if (n == 0) return 0.0f;
  const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / r.rate);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = s[i * r.channels] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return static_cast<float>(2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / n);
}

struct TimedLine {
  double time;  // seconds since start-up on the game's clock; -1 before the game scene runs
  std::string text;
};

struct StrokeAudioTest : ::testing::Test {
  fs::path dir;
  std::vector<TimedLine> log;
  engine::World* running = nullptr;  // the game RunGame plays, while it runs
  int sink = 0;

  void SetUp() override {
    dir = fs::temp_directory_path() / ("croquet_stroke_audio_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    engine::Log::SetConsoleEnabled(false);
    // The lines come from inside the frame, stamped with the running game's clock.
    sink = engine::Log::AddSink([this](engine::LogLevel, std::string_view t) {
      log.push_back({running ? running->GetTime().RealtimeSinceStartup() : -1.0, std::string(t)});
    });
  }
  void TearDown() override {
    engine::Log::RemoveSink(sink);
    engine::Log::SetConsoleEnabled(true);
    if (HasFailure()) std::printf("the recordings are kept in %s\n", dir.c_str());
    else fs::remove_all(dir);
  }

  /// Runs `croquet --headless [--start-level 2] --input INPUT --record-audio NAME.wav` in a data
  /// directory of its own; returns the recording and leaves the run's lines in `lines`. Without
  /// the course, the game starts as a player starts it: the loading scene, then the main menu.
  Recording Run(const std::string& input, const std::string& name, std::vector<TimedLine>& lines, bool startCourse = true) {
    const std::string wav = (dir / (name + ".wav")).string();
    std::vector<std::string> args = {"--headless", "--input", input, "--record-audio", wav,
                                     // No online services: their replies come from a worker thread.
                                     "--display-name", "desktop", "--data-dir", (dir / name).string(), "--log-file",
                                     (dir / (name + ".log")).string()};
    if (startCourse) args.insert(args.begin() + 1, {"--start-level", "2"});
    auto options = app::ParseCommandLine(args);
    EXPECT_TRUE(options) << options.ErrorMessage();
    if (!options) return {};
    log.clear();
    EXPECT_EQ(app::RunGame(options.Value(), std::chrono::steady_clock::now(), [this](engine::World* w) { running = w; }), 0)
        << name;
    lines = log;
    return ReadWav(wav);
  }
  static std::vector<double> TimesOf(const std::vector<TimedLine>& lines, std::string_view prefix) {
    std::vector<double> t;
    for (const TimedLine& l : lines)
      if (l.text.starts_with(prefix)) t.push_back(l.time);
    return t;
  }
};

const std::string kStroke = CROQUET_SOURCE_DIR "/tests/app/input/course02_stroke.input";
const std::string kHeld = CROQUET_SOURCE_DIR "/tests/app/input/course02_stroke_held.input";
const std::string kMenuClicks = CROQUET_SOURCE_DIR "/tests/app/input/menu_clicks.input";
const std::string kMenuUnpressed = CROQUET_SOURCE_DIR "/tests/app/input/menu_clicks_unpressed.input";
constexpr double kGoalChimeHz = 1318.5;  // E6, the chime's first note (tools/sounds)

}  // namespace

TEST_F(StrokeAudioTest, TheRecordedMixHasTheRacketsClackAtTheHitTheRollAndTheGoalChimeWhenTheHoopIsPassed) {
  std::vector<TimedLine> strokeLines, heldLines;
  const Recording stroke = Run(kStroke, "stroke", strokeLines);
  const Recording held = Run(kHeld, "held", heldLines);
  ASSERT_EQ(stroke.channels, 2);
  ASSERT_EQ(stroke.rate, held.rate);
  ASSERT_EQ(stroke.samples.size(), held.samples.size()) << "both inputs end at 7 s";
  EXPECT_NEAR(stroke.Seconds(), 7.0, 0.02);

  const auto hits = TimesOf(strokeLines, "hits++");
  const auto parts = TimesOf(strokeLines, "Added ");  // the start stick, then the hoop
  const auto goals = TimesOf(strokeLines, "Goal passed");
  ASSERT_EQ(hits.size(), 1u) << "the swing meets the ball once";
  ASSERT_EQ(parts.size(), 2u) << "the ball grazes the start stick and passes the first hoop: re-aim the swing in " << kStroke
                              << " if the course or the physics changed";
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_TRUE(TimesOf(heldLines, "hits++").empty()) << "the held racket stays off the ball";
  const double hit = hits[0], stick = parts[0], goal = goals[0];
  ASSERT_LT(hit, stick);
  ASSERT_LT(stick + 0.5, goal);

  Recording own = stroke;  // the stroke's own sound
  for (size_t i = 0; i < own.samples.size(); ++i) own.samples[i] -= held.samples[i];
  float before = 0.0f;
  for (float s : Span(own, 0.0, hit - 0.02)) before = std::max(before, std::abs(s));
  EXPECT_LT(before, 1e-3f) << "the runs differ before the racket meets the ball";

  // Louder than the roll (about 0.02 near the player, 0.01 at the hoop), softer than either event.
  const auto loud = engine::FindLoudWindows(
      own.samples, {.Channels = own.channels, .SampleRate = own.rate, .RmsThreshold = 0.03f, .WindowSeconds = 0.01f});
  auto startingNear = [&](double t) -> std::optional<engine::LoudWindow> {
    for (const engine::LoudWindow& w : loud)
      if (std::abs(w.Start - t) <= 0.02) return w;
    return std::nullopt;
  };
  const auto clack = startingNear(hit);
  EXPECT_TRUE(clack) << "nothing starts sounding at the hit, " << hit << " s";
  if (clack) {
    EXPECT_LT(clack->End, stick) << "the clack is short; the stick's chime follows it";
  }
  const auto chime = startingNear(goal);
  EXPECT_TRUE(chime) << "nothing starts sounding as the hoop is passed, " << goal << " s";

  // Between the clack (down to a twentieth of its start by then) and the start stick the ball rolls.
  EXPECT_GT(engine::Rms(Span(own, hit + 0.08, stick - 0.01)), 0.008f) << "the roll over the lawn is silent";

  // The sound at the hoop is the chime: its first note rings out of nothing.
  const float ringing = ToneAmplitude(own, goal, goal + 0.1, kGoalChimeHz);
  const float quiet = ToneAmplitude(own, goal - 0.3, goal - 0.05, kGoalChimeHz);
  EXPECT_GT(ringing, 0.05f);
  EXPECT_GT(ringing, 10.0f * quiet);
}

TEST_F(StrokeAudioTest, AMenuSessionFromTheDefaultStartSoundsAClickAtEachPressOfTheTriggerAndOnlyThere) {
  // The same session twice, pointing at four buttons in turn; the second never presses.
  std::vector<TimedLine> lines;
  const Recording pressed = Run(kMenuClicks, "clicks", lines, false);
  const Recording unpressed = Run(kMenuUnpressed, "unpressed", lines, false);
  ASSERT_EQ(pressed.channels, 2);
  ASSERT_EQ(pressed.rate, unpressed.rate);
  ASSERT_EQ(pressed.samples.size(), unpressed.samples.size()) << "both inputs end at 9 s";
  Recording clicks = pressed;
  for (size_t i = 0; i < clicks.samples.size(); ++i) clicks.samples[i] -= unpressed.samples[i];

  const double presses[] = {3.0, 4.5, 6.0, 7.5};  // the trigger's presses in menu_clicks.input
  const auto loud = engine::FindLoudWindows(
      clicks.samples, {.Channels = clicks.channels, .SampleRate = clicks.rate, .RmsThreshold = 0.03f, .WindowSeconds = 0.005f});
  ASSERT_EQ(loud.size(), std::size(presses)) << "one sound for each press, none besides";
  for (size_t i = 0; i < loud.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "the press at " << presses[i] << " s");
    EXPECT_NEAR(loud[i].Start, presses[i], 0.02) << "the click starts with the press";
    EXPECT_LT(loud[i].End, presses[i] + 0.1) << "and is short";
  }
  // Before the first press and between the clicks the two mixes agree (the music, the ambience,
  // the menu's own sounds): what the presses changed is heard only as the clicks.
  double from = 0.0;
  for (double press : presses) {
    float most = 0.0f;
    for (float v : Span(clicks, from, press - 0.02)) most = std::max(most, std::abs(v));
    EXPECT_LT(most, 1e-4f) << "the mixes differ between " << from << " and " << press << " s";
    from = press + 0.1;
  }
  float after = 0.0f;
  for (float v : Span(clicks, from, clicks.Seconds())) after = std::max(after, std::abs(v));
  EXPECT_LT(after, 1e-4f) << "the mixes differ after the last click";
}
