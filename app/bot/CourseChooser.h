// Which course the bot plays next, as a player picks one on the levels panel: the named courses
// in order, the whole list `rounds` times over; the tutorial first while it is not passed; a
// course still locked when its turn comes makes it replay an open course for stars, the one with
// the fewest. It gives up on a course lost three times in a round, and after 40 replays that
// did not open the next one.
#pragma once

#include <vector>

#include "app/bot/CourseList.h"

class GameManager;
namespace UI::Panels {
class Levels;
}

namespace bot {

struct Run;

class CourseChooser {
 public:
  CourseChooser(CourseList courses, int rounds, Run& run);

  /// Reads the list against the game's courses; false (the run given up) when it names one
  /// the game does not have.
  bool Resolve(const GameManager& gm);
  /// The course (index) to pick on the levels panel, which shows which are open; -1 when the run
  /// is over (every round played, or given up). `strokesPlayed` goes into the closing line.
  int Choose(const GameManager& gm, const UI::Panels::Levels* levels, int strokesPlayed);
  /// A course (index) was finished or lost: the list moves on when it was the one due.
  void CountPlayed(int index, bool lost);
  int CoursesFinished() const { return coursesFinished; }

 private:
  CourseList courses;
  Run& run;
  std::vector<int> wanted;     // course numbers from 1, ascending
  int rounds = 1;              // times the whole list is played
  int round = 0;               // the round under way, from 0
  size_t next = 0;             // the position in `wanted` of the course to play next
  std::vector<int> lostCount;  // per course index: times lost in this round
  int replays = 0;
  int coursesFinished = 0;
};

/// Bytes the program holds on the heap now, in MB: what a long run (many rounds) watches for
/// growth that a leak check at exit cannot see, memory still referenced but piling up course
/// after course.
double HeapMegabytes();

}  // namespace bot
