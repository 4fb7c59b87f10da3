// The round the player chose on a course's panel to play against: once that course starts, its
// ghost plays it (presentation/Ghost.h). A world service, made by whoever chooses first.
#pragma once

#include <memory>
#include <string>

namespace Level {

struct Round;

struct GhostSelection {
  /// The course the choice is for; the ghost plays only there.
  std::string CourseID;
  std::shared_ptr<const Round> Chosen;
  /// Whose round it is, as the panel names it ("your best round", "Ann's round").
  std::string Label;
};

}  // namespace Level
