/*
 * Turns each level transition into a fixed name for log lines, and answers "?" for a value outside
 * the enum.
 */
#include "core/LevelState.h"

namespace Level {

const char* ToString(LevelTransition transition) {
  switch (transition) {
    case LevelTransition::Start: return "Start";
    case LevelTransition::Pause: return "Pause";
    case LevelTransition::Resume: return "Resume";
    case LevelTransition::End: return "End";
    case LevelTransition::Loaded: return "Loaded";
  }
  return "?";
}

}  // namespace Level
