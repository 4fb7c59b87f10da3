// Which courses the bot plays: "all", one number ("3"), a range ("3-5") or a comma-separated
// list of these ("1,4,7-9"). Numbers count from 1 (the tutorial).
#pragma once

#include <string_view>
#include <vector>

#include "engine/base/Result.h"

namespace bot {

/// The highest course number a list or --start-level may name.
inline constexpr int kMaxCourseNumber = 1000;

struct CourseList {
  bool All = false;
  /// Ascending and without repeats; empty when All.
  std::vector<int> Numbers;

  /// The numbers for a game of `courseCount` courses; an error names a number beyond it.
  engine::Result<std::vector<int>> Resolve(int courseCount) const;
};

engine::Result<CourseList> ParseCourseList(std::string_view text);

}  // namespace bot
