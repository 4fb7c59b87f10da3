// `croquet achievements`: prints the local user's achievements as the online platform stand-in
// holds them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Achievement {

std::string AchievementsCommandUsage();

/// `args` are the words after "achievements" (none are taken). Prints a heading, then one line
/// per defined achievement: name, count/target, "unlocked" or "locked", and the local unlock
/// time ("-" when locked). Returns 0 on success, 1 when the data cannot be read, 2 on a bad
/// argument. A missing file reads as no progress and is not created.
int RunAchievementsCommand(const std::string& databasePath, const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err);

}  // namespace Achievement
