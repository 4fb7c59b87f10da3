/*
 * Turns a course's stored rounds into a list of labelled options and steps an index through them,
 * with 0 standing for off. Each step raises the serial and marks the new choice as loading; the
 * caller then reports the outcome through SetState, which Text reflects.
 */
#include "menus/GhostChoice.h"

namespace UI {

void GhostChoice::Offer(bool ownKept, const std::vector<Leaderboard::Entry>& entries, const std::string& localPlayerID) {
  // Copied by value, since Chosen points into the list that is cleared next.
  const std::string chosen = Chosen() ? Chosen()->Label : std::string();
  options.clear();
  if (ownKept) options.push_back(Option{"your best round", ""});
  for (const Leaderboard::Entry& e : entries) {
    if (!e.HasRound || (ownKept && e.PlayerID == localPlayerID)) continue;
    options.push_back(
        Option{e.PlayerName + " (#" + std::to_string(e.Rank) + ", " + std::to_string(e.Score) + " points)", e.PlayerID});
  }
  index = 0;
  for (size_t i = 0; i < options.size(); ++i)
    if (!chosen.empty() && options[i].Label == chosen) index = i + 1;
  if (index == 0) state = State::Off;
}

const GhostChoice::Option* GhostChoice::Next() {
  ++serial;
  // With two options the index runs 0, 1, 2, 0.
  index = options.empty() ? 0 : (index + 1) % (options.size() + 1);
  state = index == 0 ? State::Off : State::Loading;
  return Chosen();
}

std::string GhostChoice::Text() const {
  if (!Chosen()) return options.empty() ? "Ghost: none yet" : "Ghost: off";
  switch (state) {
    case State::Loading: return "Ghost: " + Chosen()->Label + "...";
    case State::Missing: return "Ghost: " + Chosen()->Label + " cannot be had";
    default: return "Ghost: " + Chosen()->Label;
  }
}

}  // namespace UI
