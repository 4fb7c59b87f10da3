// `croquet leaderboard LEVEL_ID [--view combined|top|surrounding] [--limit N]`: prints a level's
// leaderboard as the online platform stand-in holds it, read the way the game reads it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Leaderboard {

std::string LeaderboardCommandUsage();

/// `args` are the words after "leaderboard". Prints a heading, then one line per entry (rank,
/// player name, score), or "(no entries)". Returns 0 on success, 1 when the data cannot be read,
/// 2 on a bad argument (with a message and the usage line on `err`). A missing file reads as
/// empty and is not created. With `levelIDs` given, a level ID not among them is a bad argument
/// (a course that does not exist has no leaderboard to show).
int RunLeaderboardCommand(const std::string& databasePath, const std::vector<std::string>& args, std::ostream& out,
                          std::ostream& err, const std::vector<std::string>& levelIDs = {});

}  // namespace Leaderboard
