// The states of a course and the transitions the game manager announces.
#pragma once

#include <cstdint>

#include "engine/scene/Reflect.h"

namespace Level {

enum class LevelState : int32_t { Initial = 0, Running = 1, Paused = 2 };

/// End is never published.
enum class LevelTransition : int32_t { Start = 0, Pause = 1, Resume = 2, End = 3, Loaded = 4 };

const char* ToString(LevelTransition transition);

}  // namespace Level

CROQUET_ENUM(Level::LevelState, "Initial", "Running", "Paused");
CROQUET_ENUM(Level::LevelTransition, "Start", "Pause", "Resume", "End", "Loaded");
