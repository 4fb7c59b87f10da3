// How a bot's run stands, shared by its parts: whether it has ended, and why when it ended
// early; and its log of what it does (lines only while Verbose).
#pragma once

#include <string>

namespace bot {

struct Run {
  /// Log a line for every stroke, every course and every give-up.
  bool Verbose = true;
  bool Finished = false;
  bool GaveUp = false;
  /// Why it stopped early; empty when it did not.
  std::string Failure;

  /// Ends the run early, logging why as an error.
  void GiveUp(std::string reason);
  /// A line of the bot's log (printf-style), when Verbose.
  void Say(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

}  // namespace bot
