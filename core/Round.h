// A round: the recording of one finished course, from the frame before the course was loaded to
// the frame it ended in, with what a replay needs to play it again bit for bit (the build, the
// course, the equipment and settings in use, the clocks where it begins) and the result the
// player's game reached. Replayed headless on the same build it must reach that result again:
// that is how the online service checks a score, and a round of the leaderboard's top is what a
// ghost plays and `croquet --replay` shows. The ghost's track (the ball's and the racket's poses
// over the course's time) comes with it once a game has played it.
//
// The file (docs/input.md, "Rounds"):
//   croquet-round 1\n
//   build <build id>\n
//   <zlib data of: the header as one JSON line, the input recording, the track>
// The first two lines are plain, so that a service reads the build without inflating anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/Result.h"
#include "engine/time/Time.h"

namespace Level {

/// The poses of a round's ball and racket at one moment of the course's time (seconds while
/// the course ran, from its start; pauses do not count).
struct RoundSample {
  float Time = 0.0f;
  engine::Vec3 BallPosition{0.0f};
  engine::Quat BallRotation{1.0f, 0.0f, 0.0f, 0.0f};
  bool RacketShown = false;
  engine::Vec3 RacketPosition{0.0f};
  engine::Quat RacketRotation{1.0f, 0.0f, 0.0f, 0.0f};
};

struct RoundResult {
  int32_t Hits = 0;
  int32_t HitPoints = 0;
  int32_t BonusPoints = 0;
  int32_t TimePoints = 0;
  int32_t TotalPoints = 0;
  int32_t Stars = 0;
  float Time = 0.0f;  // the level's clock
  bool operator==(const RoundResult&) const = default;
};

struct Round {
  static constexpr int kFormat = 1;
  /// A round file is at most this large, and its contents inflate to at most kMaxContentBytes.
  static constexpr size_t kMaxFileBytes = 4u << 20;
  static constexpr size_t kMaxContentBytes = 96u << 20;
  /// The longest course a round holds, in seconds of frames: longer courses keep no round.
  static constexpr double kMaxSeconds = 20.0 * 60.0;
  /// Track samples a second of course time.
  static constexpr double kTrackRate = 30.0;

  std::string Build;
  std::string CourseID;
  /// The course's number in the game (1 is the tutorial).
  int32_t CourseNumber = 0;
  std::string BallID;
  std::string RacketID;
  float RacketAngle = 0.0f;
  float TrackingOffset = 0.25f;
  /// The clocks, and the rig's pose (in its parent), before the recording's first frame. The
  /// course's start moves the rig to the course, from where it stood: to the last bit the same
  /// only from the same place.
  engine::Time::Clock Clock;
  engine::Vec3 RigPosition{0.0f};
  engine::Quat RigRotation{1.0f, 0.0f, 0.0f, 0.0f};
  /// The recording's frame in which the course was loaded, and the one it was started in.
  int32_t LoadFrame = 1;
  int32_t StartFrame = 1;
  int32_t Frames = 0;
  /// Seconds: the sum of the frames' durations.
  double Seconds = 0.0;
  RoundResult Result;
  /// The input recording (docs/input.md), device states frame by frame.
  std::string Input;
  std::vector<RoundSample> Track;

  /// The file's bytes; without the track when `withTrack` is false (a submission: the
  /// service's check replays the round and makes its own).
  std::string Encode(bool withTrack = true) const;
  /// Reads a round file. Outside input: every size, number and name is checked, and a file that
  /// fails any check is an error saying what is wrong; the input recording itself is parsed by
  /// whoever plays it.
  static engine::Result<Round> Decode(std::string_view file);
  /// The build a round file names, from its plain lines only; an error when it is no round file.
  static engine::Result<std::string> BuildOf(std::string_view file);
};

/// The poses at `time` (seconds of course time) between the track's samples; the first sample
/// before it, the last after it. `hint` is where the search starts (the sample found last time):
/// playing forward it costs nothing. The track must not be empty.
RoundSample SampleAt(const std::vector<RoundSample>& track, float time, size_t& hint);

}  // namespace Level
