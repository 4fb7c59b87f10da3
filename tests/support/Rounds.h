// Rounds for the tests of the checked scores (tests/app/ReplayTest, tests/server): made by the
// bot in a real game process, and altered as a cheat would alter them.
#pragma once

#include <string>
#include <vector>

namespace Level {
struct Round;
}

namespace tests {

/// Lets the bot play `courses` headless at `hz` frames a second into `dataDir` (with the
/// display "desktop": no online services) and returns the rounds it kept there, sorted; an error
/// in `error` when the bot did not finish.
std::vector<std::string> PlayBotRounds(const std::string& program, const std::string& dataDir, const std::string& courses,
                                       const std::string& hz, std::string& error);

/// The round's input with both hands lifted by 40 cm over the half second before its ball first
/// moved: that stroke's swing passes over the ball.
std::string LiftTheFirstStroke(const Level::Round& round);

}  // namespace tests
