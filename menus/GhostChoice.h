// The course panel's choice of a ghost to play against: off, the player's own best round (kept
// in the data directory, core/RoundArchive.h), or a leaderboard entry that keeps its round (the
// top entries of a service that checks scores). One button goes through them; the panel loads
// the chosen round in the background and hands it to the ghost (core/GhostSelection.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "online/Entry.h"

namespace UI {

class GhostChoice {
 public:
  struct Option {
    std::string Label;     // "your best round", "Ann (#1, 20405 points)"
    std::string PlayerID;  // empty for the player's own best round
  };
  enum class State { Off, Loading, Ready, Missing };

  /// The options for a course: off first, the player's own best round when `ownKept`, then the
  /// entries that keep their round (the player's own entry among them only without `ownKept`).
  /// Keeps the option chosen when it is still offered.
  void Offer(bool ownKept, const std::vector<Leaderboard::Entry>& entries, const std::string& localPlayerID);
  /// Goes to the next option (after the last, off); the one to load, or null for off.
  const Option* Next();
  const Option* Chosen() const { return index > 0 ? &options[index - 1] : nullptr; }
  /// The choice as the panel's button says it.
  std::string Text() const;
  /// Each choice has its number: a load finished after another choice is left alone.
  int Serial() const { return serial; }
  void SetState(State s) { state = s; }
  State GetState() const { return state; }
  size_t OptionCount() const { return options.size(); }

 private:
  std::vector<Option> options;  // the choices besides off
  size_t index = 0;             // 0: off, else options[index - 1]
  State state = State::Off;
  int serial = 0;
};

}  // namespace UI
