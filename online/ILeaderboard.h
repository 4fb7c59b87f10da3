// Leaderboard access for the game. GameManager holds one (an OculusLeaderboard) only on the
// vendor's headset; callers check for it and skip leaderboard calls otherwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/net/Task.h"
#include "online/Entry.h"
#include "online/View.h"

namespace Level {
struct Round;
}

namespace Leaderboard {

class ILeaderboard {
 public:
  virtual ~ILeaderboard() = default;

  virtual bool IsGetEntriesSupported() = 0;
  virtual bool IsShowLeaderboardSupported() = 0;
  virtual bool IsAddEntrySupported() = 0;
  /// Up to `limit` entries of the level's leaderboard, as `view` selects, in rank order.
  virtual engine::Task<std::vector<Entry>> GetEntries(const std::string& levelID, int limit, View view) = 0;
  /// Writes the combined view to the information log (a debugging aid).
  virtual engine::Task<void> ShowLeaderboard(const std::string& levelID, int limit) = 0;
  /// Submits `score` to the level's leaderboard; yields whether the platform accepted it.
  virtual engine::Task<bool> SubmitScore(const std::string& levelID, int score) = 0;
  /// As SubmitScore, with the round that reached the score: a service that checks scores
  /// replays it before the score counts.
  virtual engine::Task<bool> SubmitRound(const std::string& levelID, int score, std::shared_ptr<const ::Level::Round> round) {
    (void)round;
    return SubmitScore(levelID, score);
  }
};

}  // namespace Leaderboard
