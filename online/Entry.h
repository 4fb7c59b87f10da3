// One leaderboard row as the game sees it.
#pragma once

#include <cstdint>
#include <string>

namespace Leaderboard {

struct Entry {
  std::string PlayerID;    // the platform user's 64-bit unsigned ID in decimal
  std::string PlayerName;  // the user's display name
  int32_t Rank = 0;        // as the platform reports it
  int64_t Score = 0;
  /// The entry keeps the round of its score: its ghost can be played against.
  bool HasRound = false;
};

}  // namespace Leaderboard
