// Which part of a leaderboard a read returns.
#pragma once

namespace Leaderboard {

/// `Combined`: the leader, then the entries around the player. `Surrounding`: the entries around
/// the player. `Top`: the entries from rank 1.
enum class View { Combined = 0, Surrounding = 1, Top = 2 };

}  // namespace Leaderboard
