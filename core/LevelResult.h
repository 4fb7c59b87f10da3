// The value record of a finished level: points, time cup, thresholds, stars and coins.
// A partial result (only Level, Hits and Time set) serves the pause panel and the display.
#pragma once

#include <cstdint>

#include "engine/scene/Handles.h"

namespace Level {

class Level;

struct LevelResult {
  int32_t BonusPoints = 0;
  int32_t Coins = 0;
  int32_t HitPoints = 0;
  int32_t Hits = 0;
  engine::Ref<::Level::Level> Level;
  int32_t Stars = 0;
  int32_t OldStars = 0;
  int32_t StarsTotal = 0;
  int32_t OldStarsTotal = 0;
  float Time = 0.0f;
  int32_t TimePoints = 0;
  int32_t TotalPoints = 0;
  int32_t MaxPoints = 0;
  int32_t NeededPointsFor1Stars = 0;
  int32_t NeededPointsFor2Stars = 0;
  int32_t NeededPointsFor3Stars = 0;
  /// The level's cup times, kept with the result: the level itself is destroyed before the
  /// completed panel counts, and the cup shown must be the one actually earned.
  float TimeForGold = 0.0f;
  float TimeForSilver = 0.0f;
  float TimeForBronze = 0.0f;
  bool HasCupTimes = false;
  /// The level was lost (the stroke limit or the clock's limit reached): it scored nothing.
  bool Lost = false;
};

}  // namespace Level
