// One achievement as the game's table holds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace Achievement {

struct Achievement {
  std::string ID;  // the achievement's name; empty until the platform reported progress
  bool IsUnlocked = false;
  uint64_t Count = 0;                                  // the counter as last loaded from the platform
  std::chrono::system_clock::time_point UnlockTime{};  // the zero time point when never unlocked
};

/// Achievement name to record, ordered by name.
using AchievementTable = std::map<std::string, Achievement>;

}  // namespace Achievement
