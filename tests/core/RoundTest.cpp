// The round file: what is written reads back to the bit, a ghost's track is read between its
// samples, and files that lie about their sizes or inflate without end are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Round.h"
#include "engine/base/Compression.h"

namespace {

// Builds a round whose numbers show up any loss: 1/3 or 12.345678901234567 would not survive being
// written with too few digits.
Level::Round Sample() {
  Level::Round r;
  r.Build = "0123abcd-89abcdef";
  r.CourseID = "02";
  r.CourseNumber = 2;
  r.BallID = "ball.wood";
  r.RacketID = "racket.wood";
  r.RacketAngle = 45.0f;
  r.TrackingOffset = 0.3f;
  r.Clock = {12.345678901234567, 12.3, 12.299999999999, 1111, 1.0f};
  r.RigPosition = {1.0f / 3.0f, 0.0f, -2.5f};
  // The parts 0.6 and 0.8 give a length of 1 (0.36 + 0.64), as a rotation needs.
  r.RigRotation = engine::MakeQuat(0.0f, 0.6f, 0.0f, 0.8f);
  r.LoadFrame = 1;
  r.StartFrame = 7;
  r.Frames = 9;
  r.Seconds = 0.1;
  r.Result = {6, 17850, 250, 1785, 19885, 3, 25.0234f};
  r.Input = "croquet-input 1\nframe 0.011111111111111112\n";
  for (int i = 0; i < 3; ++i) {
    // Samples lie 1/30 s apart with x at 0, 0.1 and 0.2. Only the middle one hides the racket,
    // which serves both the check of the stored flag and the check between two samples.
    Level::RoundSample s;
    s.Time = i / 30.0f;
    s.BallPosition = {0.1f * i, 0.046f, 1.0f};
    s.RacketShown = i != 1;
    s.RacketPosition = {0.0f, 0.05f * i, 0.2f};
    r.Track.push_back(s);
  }
  return r;
}

TEST(RoundFile, ReadsBackWhatWasWrittenBitForBit) {
  const Level::Round r = Sample();
  const std::string file = r.Encode();
  // With a start of 0, rfind can match only at the very beginning, so this pins the two plain
  // lines that open the file.
  EXPECT_EQ(file.rfind("croquet-round 1\nbuild 0123abcd-89abcdef\n", 0), 0u);
  auto back = Level::Round::Decode(file);
  ASSERT_TRUE(back) << back.ErrorMessage();
  EXPECT_EQ(back->Build, r.Build);
  EXPECT_EQ(back->CourseID, r.CourseID);
  EXPECT_EQ(back->BallID, r.BallID);
  EXPECT_EQ(back->RacketID, r.RacketID);
  // Comparing bytes leaves no tolerance: a last bit lost in writing the double fails here, where a
  // comparison with a margin could pass.
  EXPECT_EQ(std::memcmp(&back->Clock.Real, &r.Clock.Real, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&back->Clock.Fixed, &r.Clock.Fixed, sizeof(double)), 0);
  EXPECT_EQ(back->Clock.Frames, r.Clock.Frames);
  EXPECT_EQ(back->RigPosition, r.RigPosition);
  EXPECT_EQ(back->RigRotation, r.RigRotation);
  EXPECT_EQ(back->StartFrame, r.StartFrame);
  EXPECT_EQ(back->Result, r.Result);
  EXPECT_EQ(back->Input, r.Input);
  ASSERT_EQ(back->Track.size(), r.Track.size());
  EXPECT_EQ(back->Track[2].RacketPosition, r.Track[2].RacketPosition);
  EXPECT_FALSE(back->Track[1].RacketShown);
  EXPECT_EQ(Level::Round::BuildOf(file).Value(), r.Build);
}

TEST(RoundFile, AGhostIsReadBetweenItsSamplesAndHeldAtItsEnds) {
  const Level::Round r = Sample();
  // The same hint goes into all three lookups while the time jumps from 0.05 to -1 and then to 99,
  // so a hint left from an earlier time must not spoil the answer.
  size_t hint = 0;
  const Level::RoundSample between = Level::SampleAt(r.Track, 0.05f, hint);  // halfway from 1/30 to 2/30
  // The weight is (0.05 - 1/30) / (1/30) = 0.5, halfway between 0.1 and 0.2.
  EXPECT_NEAR(between.BallPosition.x, 0.15f, 1e-5f);
  EXPECT_FALSE(between.RacketShown) << "the racket shows with both samples only";
  EXPECT_EQ(Level::SampleAt(r.Track, -1.0f, hint).BallPosition, r.Track[0].BallPosition);
  EXPECT_EQ(Level::SampleAt(r.Track, 99.0f, hint).BallPosition, r.Track[2].BallPosition);
}

TEST(RoundFile, AFileThatLiesOrInflatesWithoutEndIsRefused) {
  const std::string good = Sample().Encode();
  const std::string head = "croquet-round 1\nbuild 0123abcd-89abcdef\n";
  // The good file's contents with its input said to be longer than all of them.
  std::string lying = engine::Decompress(good.substr(head.size()), 1 << 20).Value();
  // The searched key is 13 characters long with its quotes and colon, so at is the index of the
  // first digit.
  const size_t at = lying.find("\"inputBytes\":") + 13;
  // Replaces the digits up to the next comma, which needs another field to follow this one in the
  // header.
  lying.replace(at, lying.find(',', at) - at, "999");
  struct Case {
    const char* name;
    std::string file;
    const char* reason;
  };
  // Each case must fail for its own reason, so the expected text also shows that no other check
  // refused the file first. The 100 MiB of zeros, for one, pack small enough to pass the limit on
  // file size and have to be stopped while they unpack.
  const Case cases[] = {
      {"empty", "", "not a round file"},
      {"no build", "croquet-round 1\n", "names no build"},
      {"a build with a slash", "croquet-round 1\nbuild ../x\n", "not a build ID"},
      {"zeros inflating to 100 MiB", head + engine::Compress(std::string(100u << 20, '\0')), "grows beyond"},
      {"no header line", head + engine::Compress("{}"), "no header"},
      {"a header of the wrong kind", head + engine::Compress("[1]\n"), "not a JSON object"},
      {"sizes that do not add up", head + engine::Compress(lying), "out of range"},
      {"bytes after the end", good + "x", "bytes after"},
      {"larger than a round may be", std::string(Level::Round::kMaxFileBytes + 1, 'x'), "larger than"},
  };
  for (const Case& c : cases) {
    auto r = Level::Round::Decode(c.file);
    // Leaves the test if a file is accepted, because the next line reads an error message that
    // only a failed result has.
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.ErrorMessage().find(c.reason), std::string::npos) << c.name << ": " << r.ErrorMessage();
  }
}

}  // namespace
