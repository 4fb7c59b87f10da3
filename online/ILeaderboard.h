// Leaderboard access for the game. GameManager holds one (an OculusLeaderboard) only on the
// vendor's headset; callers check for it and skip leaderboard calls otherwise.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/net/OnlineTypes.h"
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
  virtual engine::Task<bool> SubmitRound(const std::string& levelID, int score, std::shared_ptr<const ::Level::Round> round) = 0;
  /// The round a player's entry keeps (the top entries of a service that checks scores): a
  /// ghost to play against. Null when it keeps none or cannot be read.
  virtual engine::Task<std::shared_ptr<const ::Level::Round>> GetRound(const std::string& levelID, const std::string& playerID) = 0;
  /// What the service said last of the player's round on the level's leaderboard.
  virtual std::optional<engine::RoundSubmission> LatestSubmission(const std::string& levelID) const = 0;
};

}  // namespace Leaderboard
