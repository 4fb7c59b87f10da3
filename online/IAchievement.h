// Achievement access for the game. GameManager holds one (an OculusAchievement) only on the
// vendor's headset; the finish-level policy does nothing without it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/net/Task.h"
#include "online/Achievement.h"

namespace Achievement {

class IAchievement {
 public:
  virtual ~IAchievement() = default;

  /// The table as it stands when the task runs (a copy: see OculusAchievement).
  virtual engine::Task<AchievementTable> GetAchievements() = 0;
  /// Yields true when it is (or already was) unlocked.
  virtual engine::Task<bool> UnlockAchievement(const std::string& achievementID) = 0;
  /// Adds to a count achievement on the platform; yields whether the platform accepted it.
  virtual engine::Task<bool> AddCount(const std::string& achievementID, uint64_t count) = 0;
  virtual engine::Task<bool> IsAchievementUnlocked(const std::string& achievementID) = 0;
};

}  // namespace Achievement
