/*
 * Turns the text of --autoplay into course numbers in two steps. ParseCourseList checks the form
 * without knowing the game, and Resolve later holds the numbers against the real course count.
 * "all" stays a flag until then, since only Resolve knows how many courses there are.
 */
#include "app/bot/CourseList.h"

#include "engine/base/Diagnostics.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace bot {
namespace {

// The whole text must be a number from 1 to kMaxCourseNumber: "3x" fails because parsing stops at
// the x, and "+3" or " 3" because from_chars takes neither. `out` may have changed even when the
// result is false.
bool ParseNumber(std::string_view s, int& out) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 1 && out <= kMaxCourseNumber;
}

engine::Error Bad(std::string_view text, std::string_view why) {
  return engine::Error{"--autoplay \"" + std::string(text) + "\": " + std::string(why) +
                       "; expected all, a course number (1 is the tutorial), a range such as 3-5, or a list such as 1,3-5"};
}

}  // namespace

engine::Result<CourseList> ParseCourseList(std::string_view text) {
  CourseList list;
  if (text == "all") {
    list.All = true;
    return list;
  }
  if (text.empty()) return Bad(text, "no courses named");
  size_t start = 0;
  // With <= a trailing comma is still noticed: "1," leaves start at 2, the text's size, and the
  // empty item there is refused.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Splits at the first dash, so "3-5-7" leaves "5-7" as the upper end, which is no number.
    size_t dash = item.find('-');
    int from = 0, to = 0;
    if (dash == std::string_view::npos) {
      if (!ParseNumber(item, from)) {
        CROQUET_GCC12_FALSE_RESTRICT_BEGIN
        return Bad(text, "\"" + std::string(item) + "\" is not a course number");
        CROQUET_GCC12_FALSE_RESTRICT_END
      }
      to = from;
    } else {
      if (!ParseNumber(item.substr(0, dash), from) || !ParseNumber(item.substr(dash + 1), to)) {
        CROQUET_GCC12_FALSE_RESTRICT_BEGIN
        return Bad(text, "\"" + std::string(item) + "\" is not a range of course numbers");
        CROQUET_GCC12_FALSE_RESTRICT_END
      }
      if (to < from) return Bad(text, "the range \"" + std::string(item) + "\" runs backwards");
    }
    for (int n = from; n <= to; ++n) list.Numbers.push_back(n);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // unique drops only equal neighbours, so the sort has to come first: "3-5,4" gives 3, 4, 5, 4
  // and ends as 3, 4, 5.
  std::sort(list.Numbers.begin(), list.Numbers.end());
  list.Numbers.erase(std::unique(list.Numbers.begin(), list.Numbers.end()), list.Numbers.end());
  return list;
}

engine::Result<std::vector<int>> CourseList::Resolve(int courseCount) const {
  std::vector<int> out;
  if (All) {
    for (int n = 1; n <= courseCount; ++n) out.push_back(n);
    return out;
  }
  for (int n : Numbers) {
    if (n > courseCount)
      return engine::Error{"--autoplay: the game has " + std::to_string(courseCount) + (courseCount == 1 ? " course" : " courses") +
                           "; there is no course " + std::to_string(n) + "; expected numbers from 1 to " +
                           std::to_string(courseCount)};
    out.push_back(n);
  }
  return out;
}

}  // namespace bot
