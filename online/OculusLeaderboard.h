// The leaderboard service on the vendor's online platform (here: engine::OnlinePlatform). Each
// level has the leaderboard "level_" + level ID. Requests are issued from the service's own
// background worker; their replies complete tasks that continue on the main thread. The two
// requests of a combined view follow each other off the main thread, which gets only the
// finished list.
//
//   Leaderboard = std::make_unique<Leaderboard::OculusLeaderboard>(platform, dispatcher);
//   auto entries = co_await Leaderboard->GetEntries(level.ID, 10, Leaderboard::View::Combined);
//
// The service keeps no state of its own. Its tasks stay safe after it is destroyed: operations
// still under way then fail with engine::TaskAbandoned instead of touching the platform.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/net/OnlinePlatform.h"
#include "engine/net/TaskDispatcher.h"
#include "online/ILeaderboard.h"

namespace Leaderboard {

class OculusLeaderboard final : public ILeaderboard {
 public:
  using PlatformEntries = std::vector<engine::LeaderboardEntry>;

  /// Initialises the platform when it is not yet. `platform` must outlive this service.
  OculusLeaderboard(engine::OnlinePlatform& platform, engine::TaskDispatcher& dispatcher);
  /// Issues the requests already handed to the worker, then stops it.
  ~OculusLeaderboard() override;
  OculusLeaderboard(const OculusLeaderboard&) = delete;
  OculusLeaderboard& operator=(const OculusLeaderboard&) = delete;

  bool IsGetEntriesSupported() override { return true; }
  bool IsShowLeaderboardSupported() override { return true; }
  bool IsAddEntrySupported() override { return true; }
  engine::Task<std::vector<Entry>> GetEntries(const std::string& levelID, int limit, View view) override;
  engine::Task<void> ShowLeaderboard(const std::string& levelID, int limit) override;
  engine::Task<bool> SubmitScore(const std::string& levelID, int score) override;
  /// The round goes compressed, without its track (the service's check makes its own).
  engine::Task<bool> SubmitRound(const std::string& levelID, int score, std::shared_ptr<const ::Level::Round> round) override;
  engine::Task<std::shared_ptr<const ::Level::Round>> GetRound(const std::string& levelID, const std::string& playerID) override;
  std::optional<engine::RoundSubmission> LatestSubmission(const std::string& levelID) const override;
  /// Blocks until the requests handed to the worker so far have been issued (tests).
  void WaitUntilIdle();

  /// One read request, unchanged; yields the reply's list, or none when the request failed.
  engine::Task<std::optional<PlatformEntries>> TGetEntries(const std::string& leaderboardName, int limit,
                                                           engine::LeaderboardFilter filter, engine::LeaderboardStartAt startAt);
  /// The platform entries of one view, in order (`Combined`: the leader, then the player's
  /// neighbourhood without the leader's user).
  engine::Task<PlatformEntries> GetLeaderboardEntryList(const std::string& levelID, int limit, View view);

  struct Backend;

 private:
  std::shared_ptr<Backend> backend;
};

}  // namespace Leaderboard
