// The achievement service on the vendor's online platform (here: engine::OnlinePlatform). It
// keeps a table of every defined achievement and the user's progress, filled in after creation
// (definitions first, then progress), and forwards unlocks and counts to the platform. An unlock
// of a name the filled table lacks is refused; one made before the definitions have arrived
// (still on their way, or never: a game started without the network) goes to the platform, which
// knows the definitions, instead of being lost.
//
//   Achievement = std::make_unique<Achievement::OculusAchievement>(platform, dispatcher);
//   bool ok = co_await Achievement->AddCount("finish_5_rounds", 1);
//
// Threads: the table is written by reply handlers (the platform's reply thread) and read by the
// service's background worker; one mutex serialises every access. GetAchievements yields a copy
// taken under that mutex, so callers never read the table while a reply writes it.
#pragma once

#include <memory>
#include <string>

#include "engine/net/OnlinePlatform.h"
#include "engine/net/TaskDispatcher.h"
#include "online/IAchievement.h"

namespace Achievement {

class OculusAchievement final : public IAchievement {
 public:
  /// Initialises the platform when it is not yet and requests the definitions; returns at once.
  /// `platform` must outlive this service.
  OculusAchievement(engine::OnlinePlatform& platform, engine::TaskDispatcher& dispatcher);
  /// Issues the requests already handed to the worker, then stops it.
  ~OculusAchievement() override;
  OculusAchievement(const OculusAchievement&) = delete;
  OculusAchievement& operator=(const OculusAchievement&) = delete;

  engine::Task<AchievementTable> GetAchievements() override;
  engine::Task<bool> UnlockAchievement(const std::string& achievementID) override;
  engine::Task<bool> AddCount(const std::string& achievementID, uint64_t count) override;
  engine::Task<bool> IsAchievementUnlocked(const std::string& achievementID) override;
  /// Blocks until the requests handed to the worker so far have been issued (tests).
  void WaitUntilIdle();

  struct Backend;

 private:
  std::shared_ptr<Backend> backend;
};

}  // namespace Achievement
