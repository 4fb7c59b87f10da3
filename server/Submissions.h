// Scores that count once their round is checked (docs/online.md, "Checked scores"): what the
// service and the verifiers share about them. A submission is kept under the leaderboard's
// hash tag (lb:{<board>}:pending:<submission>) and announced on one Redis stream, which the
// verifiers read as one consumer group; a verifier replays the round and applies its verdict,
// once, here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/Redis.h"

namespace croquet::server {

/// The stream of submissions to check, and the verifiers' consumer group on it.
inline constexpr const char* kVerifyStream = "verify:{queue}";
inline constexpr const char* kVerifyGroup = "verifiers";

std::string PendingKey(const std::string& board, const std::string& submission);

/// The build a round file names in its plain lines ("croquet-round 1", "build <id>"); none, with
/// why in `error`, for anything else. Reads nothing past the second line.
std::optional<std::string> RoundBuild(std::string_view file, std::string& error);

struct Verdict {
  bool Accept = false;
  /// Why a refused round is refused, for the player.
  std::string Reason;
  /// The round an accepted score keeps (for the top entries): the one the check replayed, with
  /// the track its replay made.
  std::string Round;
};

/// Applies the verdict on a submission once. The reply is "changed" or "kept" (accepted: the
/// score now stands, or a better one of the player's did), "refused", "decided" (a verdict came
/// before: nothing changes) or "gone" (the submission expired).
RedisResult ApplyVerdict(RedisConnection& redis, const std::string& board, const std::string& submission, const Verdict& verdict,
                         int keptRounds, int64_t now);

}  // namespace croquet::server
