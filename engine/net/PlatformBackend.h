// Where the online platform's requests are answered: the SQLite stand-in on the player's own
// machine (PlatformDatabase), or the game's online service over the network (NetworkPlatform).
// OnlinePlatform calls a backend from its reply thread, one call at a time, and, for a backend
// whose writes only join a local queue (QueuesWrites), its writes from a thread of their own,
// alongside the reads; a call may block (on the disk, on the network), never the frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Result.h"
#include "engine/net/OnlineTypes.h"

namespace engine {

class PlatformBackend {
 public:
  virtual ~PlatformBackend() = default;

  /// Whether writes (WriteEntry, WriteRound, Unlock, AddCount) only join a durable queue of the
  /// backend's own, never waiting for the network, while reads may wait for it. Such a backend
  /// takes writes and reads from two threads at once; a read then never holds a write back.
  virtual bool QueuesWrites() const { return false; }

  /// Up to `limit` entries of `board` by rank, from rank 1 or centred on `viewer` (no entries
  /// when the viewer has none on the board). An unknown board is an empty one.
  virtual Result<std::vector<LeaderboardEntry>> ReadEntries(const std::string& board, int limit, LeaderboardStartAt startAt,
                                                            uint64_t viewer) = 0;
  /// Stores `score` for `user` when it beats the stored one (higher is better), or always when
  /// `forceUpdate`. Yields whether the stored entry changed (false when that is not known yet).
  virtual Result<bool> WriteEntry(const std::string& board, uint64_t user, int64_t score, const std::vector<uint8_t>& extra,
                                  bool forceUpdate, int64_t now) = 0;
  /// As WriteEntry, with the round file that reached the score: a service that checks scores
  /// counts it once it has replayed the round. On the player's own machine there is nothing to
  /// check it against: the score is written as it is.
  virtual Result<bool> WriteRound(const std::string& board, uint64_t user, int64_t score, const std::string& round, int64_t now) {
    (void)round;
    return WriteEntry(board, user, score, {}, false, now);
  }
  /// The round file an entry keeps; none when it keeps none.
  virtual Result<std::optional<std::string>> ReadRound(const std::string& board, uint64_t user) {
    (void)board;
    (void)user;
    return std::optional<std::string>();
  }
  /// What the service said last of the player's round on `board`; none when nothing was sent.
  virtual std::optional<RoundSubmission> LatestSubmission(const std::string& board) const {
    (void)board;
    return std::nullopt;
  }
  virtual Result<std::vector<AchievementDefinition>> Definitions() = 0;
  virtual Result<std::vector<AchievementProgress>> Progress(uint64_t user) = 0;
  /// Unlocks `name` for `user`; yields whether it was locked before. Unknown names are an error.
  virtual Result<bool> Unlock(uint64_t user, const std::string& name, int64_t now) = 0;
  /// Adds to a count achievement, unlocking it when the count reaches its target; yields whether
  /// this unlocked it. Unknown names and simple achievements are errors.
  virtual Result<bool> AddCount(uint64_t user, const std::string& name, uint64_t amount, int64_t now) = 0;
};

}  // namespace engine
