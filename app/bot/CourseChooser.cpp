#include "app/bot/CourseChooser.h"

#include <algorithm>

#ifdef CROQUET_SANITIZER_BUILD
// The sanitizers' allocator replaces malloc's, whose statistics then read zero. Declared here:
// g++'s sanitizer headers are not installed with it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "app/bot/Run.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "menus/panels/Levels.h"

namespace bot {
namespace {

// Replays of open courses for stars before the bot gives up on opening the next one.
constexpr int kMaxReplays = 40;
constexpr int kMaxLosses = 3;

}  // namespace

double HeapMegabytes() {
#ifdef CROQUET_SANITIZER_BUILD
  const size_t bytes = __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  const size_t bytes = info.uordblks + info.hblkhd;
#endif
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

CourseChooser::CourseChooser(CourseList list, int timesOver, Run& r)
    : courses(std::move(list)), run(r), rounds(std::max(timesOver, 1)) {}

bool CourseChooser::Resolve(const GameManager& gm) {
  lostCount.assign(gm.Levels.size(), 0);
  auto resolved = courses.Resolve(static_cast<int>(gm.Levels.size()));
  if (!resolved) {
    run.GiveUp(resolved.ErrorMessage());
    return false;
  }
  wanted = std::move(resolved.Value());
  return true;
}

int CourseChooser::Choose(const GameManager& gm, const UI::Panels::Levels* levels, int strokesPlayed) {
  const int count = static_cast<int>(gm.Levels.size());
  auto open = [&](int index) { return levels && levels->Level_IsAvailable(index); };
  if (round >= rounds || wanted.empty()) {
    run.Finished = true;
    run.Say("autoplay: every named course is finished (%d round%s, %d courses played, %d strokes); heap in use %.2f MB", rounds,
            rounds == 1 ? "" : "s", coursesFinished, strokesPlayed, HeapMegabytes());
    return -1;
  }
  const int want = wanted[next] - 1;
  if (lostCount[static_cast<size_t>(want)] >= kMaxLosses) {
    run.GiveUp("course " + std::to_string(want + 1) + " was lost " + std::to_string(kMaxLosses) + " times");
    return -1;
  }
  if (want > 0 && !gm.TutorialPassed()) return 0;
  if (open(want)) return want;
  // Not open yet: more stars first, from the open course with the fewest (the latest of those).
  if (replays >= kMaxReplays) {
    run.GiveUp("course " + std::to_string(want + 1) + " is still locked after " + std::to_string(replays) + " replays for stars");
    return -1;
  }
  int best = -1;
  for (int i = 1; i < count; ++i) {
    if (!open(i) || !gm.Levels[static_cast<size_t>(i)]) continue;
    const int stars = gm.Levels[static_cast<size_t>(i)]->Stars();
    if (stars >= 3) continue;
    if (best < 0 || stars <= gm.Levels[static_cast<size_t>(best)]->Stars()) best = i;
  }
  if (best < 0) {
    run.GiveUp("course " + std::to_string(want + 1) + " is locked and no open course can earn more stars");
    return -1;
  }
  ++replays;
  run.Say("autoplay: course %d needs more stars (%d of %d): replaying course %d", want + 1, gm.GetStarsTotal(),
          gm.Levels[static_cast<size_t>(want)] ? gm.Levels[static_cast<size_t>(want)]->MinStars : 0, best + 1);
  return best;
}

void CourseChooser::CountPlayed(int index, bool lost) {
  ++coursesFinished;
  if (lost && index >= 0 && index < static_cast<int>(lostCount.size())) ++lostCount[static_cast<size_t>(index)];
  // Only the course the list is at moves it on: replays for stars in between do not.
  if (lost || next >= wanted.size() || index != wanted[next] - 1) return;
  if (++next < wanted.size()) return;
  next = 0;
  ++round;
  std::fill(lostCount.begin(), lostCount.end(), 0);
  if (round < rounds) run.Say("autoplay: round %d of %d begins; heap in use %.2f MB", round + 1, rounds, HeapMegabytes());
}

}  // namespace bot
