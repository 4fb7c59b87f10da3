// Input files: what a broken file says, how a script plays, and that a recording reads back to
// exactly the states that were written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "engine/render/WindowInput.h"
#include "engine/xr/InputFile.h"

using namespace engine;

namespace {

// Recorded frames and their replay both begin from this state, so a difference between them comes
// from writing or reading the file and not from the starting values.
XRFrameInput Defaults() {
  XRFrameInput f;
  for (int n = 0; n < kXRNodeCount; ++n) f.Devices[static_cast<size_t>(n)] = DefaultDeviceState(static_cast<XRNode>(n));
  return f;
}

}  // namespace

TEST(InputFileTest, ABrokenFileNamesTheFileTheLineAndWhatWasExpected) {
  using namespace std::literals;
  // The text is a view with its own length because one case holds a NUL byte, at which a plain C
  // string would stop. The message is only the beginning of what is expected, so a case may leave
  // out the tail.
  struct Case {
    std::string_view text;
    const char* message;
  };
  // The cases keep a view into this string, so it has to be a named object that outlives the loop.
  // Its 300 letters are more than the length limit below allows, which forces the message to
  // shorten the quotation.
  const std::string garbage = "\x01\x1b[2J" + std::string(300, 'z') + " right";
  const Case cases[] = {
      {"0 right grip 1.5", "stage.input: line 1: grip: expected a number from 0 to 1, got \"1.5\""},
      {"# comment\n\n0 rigth grip 1",
       "stage.input: line 3: unknown device \"rigth\"; expected left, right, head, headset, app, key, mouse, wheel, window or end"},
      {"1 right grip 1\n0.5 right grip 0", "stage.input: line 2: the time 0.5 is earlier than the entry before it"},
      {"0 right pose 0 1 0", "stage.input: line 1: \"pose\" needs x y z in metres and a rotation"},
      {"0 right pose 0 1 0 quat 0 0 0 0", "stage.input: line 1: \"quat\" needs a rotation"},
      {"0 right stick 0.5", "stage.input: line 1: stick y is missing a number"},
      {"0 right primary yes", "stage.input: line 1: primary: expected 1 or 0 (true or false), got \"yes\""},
      {"0 right features grip wings", "stage.input: line 1: unknown feature \"wings\""},
      {"0 right name \"Left", "stage.input: line 1: a text in double quotes is not closed"},
      {"0 headset focus", "stage.input: line 1: headset focus: expected 1 or 0 (true or false), got nothing"},
      {"0 app sleep", "stage.input: line 1: \"app\" is followed by pause or resume, got \"sleep\""},
      {"frame -1", "stage.input: line 1: \"frame\" needs the frame's duration in seconds"},
      {"croquet-input 2", "stage.input: line 1: this program reads input files of version 1, got version \"2\""},
      {"soon right grip 1",
       "stage.input: line 1: expected a time in seconds or one of croquet-input, display, desktop, frame; got \"soon\""},
      {"0 end now", "stage.input: line 1: unexpected \"now\" at the end of the line"},
      {"+soon right grip 1",
       "stage.input: line 1: expected a time step such as +0.5 (seconds after the entry before), got \"+soon\""},
      {"-1 right grip 1", "stage.input: line 1: the time -1 is negative"},
      {"0.5",
       "stage.input: line 1: expected what happens at 0.5: left, right, head, headset, app, key, mouse, wheel, window or end"},
      {"0 right", "stage.input: line 1: expected a feature of right: pose, grip"},
      {"0 right wiggle 1", "stage.input: line 1: unknown feature \"wiggle\"; expected pose, grip"},
      {"0 right pose 2e6 1 0 0 0 0", "stage.input: line 1: pose x: expected a number from -1e+06 to 1e+06, got \"2e6\""},
      {"0 right pose 0 1 0 quat 0 0 1", "stage.input: line 1: quat w is missing a number at the end of the line"},
      {"0 right stick 0 -1.5", "stage.input: line 1: stick y: expected a number from -1 to 1, got \"-1.5\""},
      {"0 right name", "stage.input: line 1: \"name\" needs the device's name"},
      {"0 right features", "stage.input: line 1: \"features\" needs a list"},
      {"0 headset sleepy 1", "stage.input: line 1: \"headset\" is followed by focus, vrfocus, user or present, got \"sleepy\""},
      {"0 headset user 0 1", "stage.input: line 1: unexpected \"1\" at the end of the line"},
      {"display", "stage.input: line 1: \"display\" needs the display device's name"},
      {"display \"a\" b", "stage.input: line 1: unexpected \"b\" at the end of the line"},
      {"frame", "stage.input: line 1: \"frame\" needs the frame's duration in seconds, a number above 0, got nothing"},
      // Desktop files: keyboard and mouse events.
      {"0 key wiggle down", "stage.input: line 1: unknown key \"wiggle\"; expected a letter, a digit or a name such as space"},
      {"0 key W sideways", "stage.input: line 1: key W: expected down or up, got \"sideways\""},
      {"0 key", "stage.input: line 1: \"key\" needs a key's name"},
      {"0 mouse", "stage.input: line 1: \"mouse\" needs the cursor's x y in window pixels, or a button"},
      {"0 mouse 10", "stage.input: line 1: mouse y is missing a number"},
      {"0 mouse left", "stage.input: line 1: mouse left: expected down or up, got nothing"},
      {"0 wheel up", "stage.input: line 1: wheel x: expected a number, got \"up\""},
      {"0 window size 1280.5 720", "stage.input: line 1: window size: expected whole numbers of pixels"},
      {"0 window blink", "stage.input: line 1: \"window\" is followed by focus or size, got \"blink\""},
      {"0 right grip 1\n1 key G down",
       "stage.input: line 2: a desktop input file holds keyboard and mouse events only, but line 1 sets a device"},
      {"desktop\n0 right grip 1", "stage.input: line 2: \"right\" sets a device, but this is a desktop input file (line 1)"},
      // A number is the whole word: a NUL byte inside it ends nothing.
      {"0 right grip 1\0junk"sv, "stage.input: line 1: grip: expected a number, got \"1\\x00junk\""},
      // Times add up to more than a double holds.
      {"1e308 right grip 1\n+1e308 right grip 0", "stage.input: line 2: the time +1e308 is too far from the start"},
      // Binary garbage is quoted readably and briefly.
      {garbage,
       "stage.input: line 1: expected a time in seconds or one of croquet-input, display, desktop, frame; got \"\\x01\\x1b[2Jzzz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The second argument only names the source in messages; the text itself comes from memory.
    auto r = InputScript::Parse(c.text, "stage.input");
    ASSERT_FALSE(r);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the message begins with the expected text. The whole message is printed on failure.
    EXPECT_EQ(r.ErrorMessage().rfind(c.message, 0), 0u) << r.ErrorMessage();
    EXPECT_LT(r.ErrorMessage().size(), 200u) << "one readable line";
  }
  // A file that cannot be opened is reported by its path alone, without a line number, since no
  // line was read.
  auto missing = InputScript::Load("/nonexistent/stroke.input");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.ErrorMessage(), "/nonexistent/stroke.input: cannot be opened for reading");
}

TEST(InputFileTest, PosesAreInterpolatedBetweenTheirKeysAndEverythingElseHolds) {
  // The step +1 counts from the entry before it, at 1, so the second pose key lies at 2 seconds.
  // The three numbers after the position are angles in degrees.
  auto script = InputScript::Parse(R"(croquet-input 1
display "bench display"   # a comment
1    right pose 0 1 0   0 0 0
+1   right pose 2 1 0   0 90 0  grip 0.5
2.5  right stick 1 0
3    right connected 0
3    app pause
3    end
)",
                                   "play.input");
  ASSERT_TRUE(script) << script.ErrorMessage();
  EXPECT_EQ(script->DisplayName(), "bench display");
  // The end time comes from the end entry at 3, which shares its time with the two entries before
  // it.
  EXPECT_DOUBLE_EQ(script->EndTime(), 3.0);
  InputScriptPlayer player(*script);
  XRFrameInput f = Defaults();
  // A reference into f, so each call of Evaluate below shows up here without fetching the device
  // again.
  const XRDeviceState& right = f.Device(XRNode::RightHand);

  player.Evaluate(0.5, f);
  EXPECT_EQ(right.Position, Vec3(0, 1, 0)) << "before its first key a pose holds that key";
  EXPECT_EQ(right.Grip, 0.0f);
  // Halfway between the keys at 1 and 2: x goes from 0 to 2 and is 1 here, and the turn from 0 to
  // 90 degrees has reached 45.
  player.Evaluate(1.5, f);
  EXPECT_NEAR(right.Position.x, 1.0f, 1e-6f);
  EXPECT_NEAR(glm::angle(right.Rotation), 45.0f * kDegToRad, 1e-4f);
  EXPECT_EQ(right.Grip, 0.0f) << "values are not interpolated: the grip comes at its time";
  // An entry whose time equals the evaluated time already counts, so the grip is there at exactly
  // 2.0.
  player.Evaluate(2.0, f);
  EXPECT_EQ(right.Grip, 0.5f);
  EXPECT_NEAR(right.Position.x, 2.0f, 1e-6f);
  player.Evaluate(2.9, f);
  EXPECT_EQ(right.Thumbstick, Vec2(1, 0));
  EXPECT_TRUE(right.Connected);
  EXPECT_EQ(f.EventCount, 0);
  // The disconnection and the pause stand at the same time and must both arrive in this one call.
  player.Evaluate(3.0, f);
  EXPECT_FALSE(right.Connected);
  ASSERT_EQ(f.EventCount, 1);
  EXPECT_EQ(f.Events[0], ApplicationEvent::Pause);
  // Cleared by hand, so that a count above 0 after the next call could only come from the pause
  // being delivered again.
  f.EventCount = 0;
  // This is past the end at 3 seconds; the last values go on holding, so the grip is still 0.5.
  player.Evaluate(4.0, f);
  EXPECT_EQ(f.EventCount, 0) << "an event comes once";
  EXPECT_EQ(right.Grip, 0.5f);
}

TEST(InputFileTest, ARecordingReadsBackToTheSameStatesBitForBit) {
  // A fixed seed gives the same sequence on each run with the same standard library, so a failing
  // frame can be reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-1.0f, 1.0f);
  std::uniform_real_distribution<double> duration(0.004, 0.03);
  const std::string path = (std::filesystem::temp_directory_path() / "croquet_recording_test.input").string();
  // The quotes inside the name have to be escaped when written and restored when read, or the name
  // would end early.
  auto recorder = InputRecorder::Open(path, "a \"quoted\" display");
  ASSERT_TRUE(recorder) << recorder.ErrorMessage();

  std::vector<XRFrameInput> frames;
  std::vector<double> times;
  // Declared outside the loop, so changes last: the left hand stays disconnected from frame 50 on
  // and the input focus stays lost from frame 60 on.
  XRFrameInput f = Defaults();
  double t = 0.0;
  for (int k = 0; k < 200; ++k) {
    // Events belong to a single frame. Without this the pause of frame 70 would be recorded again
    // in all the frames after it.
    f.EventCount = 0;
    XRDeviceState& right = f.Device(XRNode::RightHand);
    // The right hand stands still for a while now and then: the replay must hold, not glide.
    if (k % 40 < 25) {
      // Of each 40 frames the first 25 move and the other 15 keep the last pose. Frame 39 must
      // therefore still show the pose of frame 24, although frame 40 has a new one and poses are
      // interpolated between keys.
      right.Position = Vec3(any(rng), 1.0f + any(rng), any(rng));
      right.Rotation = glm::normalize(MakeQuat(any(rng), any(rng), any(rng), any(rng)));
    }
    f.Device(XRNode::Head).Position.y = 1.6f + 0.01f * any(rng);
    right.Grip = std::fabs(any(rng));
    right.Thumbstick = Vec2(any(rng), any(rng));
    right.PrimaryButton = k % 7 == 0;
    if (k == 50) f.Device(XRNode::LeftHand).Connected = false;
    if (k == 60) f.Headset.InputFocus = false;
    if (k == 70) f.AddEvent(ApplicationEvent::Pause);
    double d = duration(rng);
    t += d;
    // The frame's time is the running sum that already includes its own duration, so the first
    // frame lies at d and not at 0.
    ASSERT_TRUE(recorder.Value()->WriteFrame(t, d, f));
    frames.push_back(f);
    times.push_back(t);
  }
  // Flushing first gives a result that can be checked. The recorder is then destroyed before the
  // file is opened for reading.
  ASSERT_TRUE(recorder.Value()->Flush());
  recorder.Value().reset();

  auto script = InputScript::Load(path);
  ASSERT_TRUE(script) << script.ErrorMessage();
  EXPECT_EQ(script->DisplayName(), "a \"quoted\" display");
  ASSERT_EQ(script->FrameDurations().size(), frames.size());
  InputScriptPlayer player(*script);
  XRFrameInput g = Defaults();
  double replayTime = 0.0;
  for (size_t k = 0; k < frames.size(); ++k) {
    replayTime += script->FrameDurations()[k];  // the replay's clock adds the same durations
    // Compared exactly, without a tolerance: adding the same doubles in the same order from 0
    // gives the same bits, so this fails if a duration lost digits in the file.
    ASSERT_EQ(replayTime, times[k]);
    // The recorded frames were cleared in the same way, so the counts compared below are those of
    // one frame.
    g.EventCount = 0;
    player.Evaluate(replayTime, g);
    for (int n = 0; n < kXRNodeCount; ++n)
      ASSERT_TRUE(g.Devices[static_cast<size_t>(n)] == frames[k].Devices[static_cast<size_t>(n)])
          << "frame " << k << ", node " << n;
    // The devices and the headset are compared for equality, not nearness, so a float rounded when
    // written would fail here.
    ASSERT_TRUE(g.Headset == frames[k].Headset) << "frame " << k;
    ASSERT_EQ(g.EventCount, frames[k].EventCount) << "frame " << k;
  }
  std::remove(path.c_str());
}

TEST(InputFileTest, ADesktopRecordingReplaysTheWindowsKeysAndMouseFrameByFrame) {
  std::mt19937 rng(11);
  // Numbers from 0 to 99 serve as percentages: a test for less than 8 succeeds about 8 times in
  // 100.
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_real_distribution<double> duration(0.004, 0.03);
  const std::string path = (std::filesystem::temp_directory_path() / "croquet_desktop_recording_test.input").string();
  auto recorder = InputRecorder::Open(path, "desktop", InputRecorder::Kind::Desktop);
  ASSERT_TRUE(recorder) << recorder.ErrorMessage();

  // Keys with names of every sort, pressed and let go at random, sometimes both within a frame.
  const int keys[] = {'W', 'G', '7', Keys::Space, Keys::Escape, Keys::F1, Keys::LeftShift, Keys::Left, 59, 300};
  WindowInput live;
  std::vector<WindowInput> frames;
  std::vector<double> times;
  double t = 0.0;
  for (int k = 0; k < 300; ++k) {
    // All changes of a frame lie between BeginFrame and EndFrame, and the frame is recorded and
    // copied only after both.
    live.BeginFrame();
    for (int key : keys) {
      const int r = pick(rng);
      // About 8 percent of the draws toggle the key. One percent press it and let it go at once,
      // which leaves it up with both changes inside the same frame.
      if (r < 8) live.SetKey(key, !live.KeyDown(key));
      if (r == 8) {
        live.SetKey(key, true);
        live.SetKey(key, false);
      }
    }
    for (int b = 0; b < 3; ++b)
      if (pick(rng) < 10) live.SetMouseButton(b, !live.MouseButtonDown(b));
    // The fractional factors give positions such as 0.37 * 13 = 4.81, so the file has to carry
    // more than whole pixels. In the other frames the cursor rests.
    if (pick(rng) < 60)
      live.SetCursorPosition(Vec2(0.37f * static_cast<float>(pick(rng) * 13), 0.61f * static_cast<float>(pick(rng) * 7)));
    if (pick(rng) < 10) live.Scroll += Vec2(0.0f, pick(rng) < 50 ? 1.0f : -1.5f);
    // Focus is missing in frames 100 to 119 while keys and buttons go on changing, so both kinds
    // of change are recorded together.
    if (k == 100) live.Focused = false;
    if (k == 120) live.Focused = true;
    // The size is set in the first frame and changes once more at frame 200, to a width of 1280 +
    // 200 = 1480.
    if (k == 0 || k == 200) {
      live.FramebufferWidth = 1280 + k;
      live.FramebufferHeight = 720;
    }
    live.EndFrame();
    const double d = duration(rng);
    t += d;
    // A desktop recording takes its content from the window input in the last argument, so the
    // device state is left empty.
    ASSERT_TRUE(recorder.Value()->WriteFrame(t, d, XRFrameInput{}, &live));
    // A copy, because live goes on changing and the pressed and released flags of this frame are
    // needed later.
    frames.push_back(live);
    times.push_back(t);
  }
  ASSERT_TRUE(recorder.Value()->Flush());
  recorder.Value().reset();

  auto script = InputScript::Load(path);
  ASSERT_TRUE(script) << script.ErrorMessage();
  EXPECT_TRUE(script->IsDesktop());
  ASSERT_EQ(script->FrameDurations().size(), frames.size());
  DesktopInputPlayer player(*script);
  WindowInput replay;
  for (size_t k = 0; k < frames.size(); ++k) {
    // One replay object serves all frames, as live did, so held keys and the last cursor position
    // must carry over from call to call. Apply also begins the new frame, as nothing here calls
    // BeginFrame.
    player.Apply(times[k], replay);
    const WindowInput& want = frames[k];
    for (int key : keys) {
      ASSERT_EQ(replay.KeyDown(key), want.KeyDown(key)) << "frame " << k << ", key " << Keys::Name(key);
      // A key tapped within one frame is up before and after it, so KeyDown alone would miss the
      // tap; only the pressed and released flags show it.
      ASSERT_EQ(replay.KeyPressed(key), want.KeyPressed(key)) << "frame " << k << ", key " << Keys::Name(key);
      ASSERT_EQ(replay.KeyReleased(key), want.KeyReleased(key)) << "frame " << k << ", key " << Keys::Name(key);
    }
    for (int b = 0; b < 3; ++b) {
      ASSERT_EQ(replay.MouseButtonDown(b), want.MouseButtonDown(b)) << "frame " << k;
      ASSERT_EQ(replay.MouseButtonPressed(b), want.MouseButtonPressed(b)) << "frame " << k;
    }
    ASSERT_EQ(replay.CursorPosition, want.CursorPosition) << "frame " << k;
    ASSERT_EQ(replay.CursorDelta, want.CursorDelta) << "frame " << k;
    ASSERT_EQ(replay.Scroll, want.Scroll) << "frame " << k;
    ASSERT_EQ(replay.Focused, want.Focused) << "frame " << k;
    ASSERT_EQ(replay.FramebufferWidth, want.FramebufferWidth) << "frame " << k;
    // The number of events must match as well, which notices an event that was dropped or doubled
    // without changing the state compared above.
    ASSERT_EQ(replay.EventCount(), want.EventCount()) << "frame " << k;
  }
  std::remove(path.c_str());
}

TEST(InputFileTest, AHandWrittenDesktopFileAppliesItsEventsAtTheFirstFrameAtOrAfterTheirTime) {
  // The step +0 puts the release at the same 0.5 as the press, and g and G name the same key.
  auto script = InputScript::Parse(
      "croquet-input 1\ndesktop\n0 window size 1280 720\n0.5 key g down\n+0 key G up\n0.52 mouse 640 360\n"
      "0.52 mouse left down\n0.6 mouse 640 420\n0.6 wheel 0 -1\n0.7 key f1 down\n",
      "hand.input");
  ASSERT_TRUE(script) << script.ErrorMessage();
  DesktopInputPlayer player(*script);
  WindowInput w;
  // Just before 0.5 only the window size from time 0 has been applied.
  player.Apply(0.49, w);
  EXPECT_EQ(w.FramebufferWidth, 1280);
  EXPECT_FALSE(w.KeyPressed('G'));
  player.Apply(0.51, w);  // down and up in one frame: pressed and released, not held
  EXPECT_TRUE(w.KeyPressed('G') && w.KeyReleased('G') && !w.KeyDown('G'));
  EXPECT_FALSE(w.MouseButtonDown(0));
  // The cursor and the button both came at 0.52, so they arrive together in this frame.
  player.Apply(0.53, w);
  EXPECT_TRUE(w.MouseButtonPressed(0));
  EXPECT_EQ(w.CursorDelta, Vec2(0.0f)) << "the cursor's first report is no movement";
  // Entries at exactly 0.6 belong to this frame. The cursor goes from y 360 to 420, hence the
  // movement of 60.
  player.Apply(0.6, w);
  EXPECT_EQ(w.CursorDelta, Vec2(0.0f, 60.0f));
  EXPECT_EQ(w.Scroll, Vec2(0.0f, -1.0f));
  EXPECT_TRUE(w.MouseButtonDown(0)) << "a button holds until it is let go";
  // The wheel turn belonged to the frame before and is back to zero, while the new key press
  // arrives.
  player.Apply(0.7, w);
  EXPECT_TRUE(w.KeyPressed(Keys::F1));
  EXPECT_EQ(w.Scroll, Vec2(0.0f));
}
