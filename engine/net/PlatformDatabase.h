// Where the online platform stand-in keeps its data: users, leaderboard entries, achievement
// definitions and progress, in one SQLite file (WAL mode). Every statement is prepared with
// parameters: names and IDs are data and never change what a statement does.
//
// Not thread-safe: OnlinePlatform serialises access.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Result.h"
#include "engine/net/OnlineTypes.h"
#include "engine/net/PlatformBackend.h"

struct sqlite3;

namespace engine {

class PlatformDatabase : public PlatformBackend {
 public:
  /// Opens (creating when absent) the database at `path`; ":memory:" keeps it in memory. A file
  /// that is damaged or not ours is moved aside (with its -wal, -shm and -journal files) under a
  /// ".bad-<time>" name with a warning, and a fresh one is made. Any other failure (a full disk,
  /// a lock held by another program...), or a damaged file that cannot be moved, leaves the file
  /// as it is and fails with a message saying so (OpenDatabaseFile).
  static Result<std::unique_ptr<PlatformDatabase>> Open(const std::string& path);
  ~PlatformDatabase();
  PlatformDatabase(const PlatformDatabase&) = delete;
  PlatformDatabase& operator=(const PlatformDatabase&) = delete;

  /// The user the file was last used with, if any.
  std::optional<OnlineUser> LocalUser();
  /// Records `user` (its display name too) and makes it the file's local user.
  Result<void> SetLocalUser(const OnlineUser& user);
  Result<void> PutUser(const OnlineUser& user);

  /// Up to `limit` entries of `board` by rank, from rank 1 or centred on `viewer` (no entries
  /// when the viewer has none on the board). An unknown board is an empty one.
  Result<std::vector<LeaderboardEntry>> ReadEntries(const std::string& board, int limit, LeaderboardStartAt startAt,
                                                    uint64_t viewer) override;
  /// Stores `score` for `user` when it beats the stored one (higher is better), or always when
  /// `forceUpdate`. Yields whether the stored entry changed.
  Result<bool> WriteEntry(const std::string& board, uint64_t user, int64_t score, const std::vector<uint8_t>& extra,
                          bool forceUpdate, int64_t now) override;

  /// Makes the definitions match `definitions` (added or updated; others are kept).
  Result<void> DefineAchievements(const std::vector<AchievementDefinition>& definitions);
  Result<std::vector<AchievementDefinition>> Definitions() override;
  Result<std::vector<AchievementProgress>> Progress(uint64_t user) override;
  /// Unlocks `name` for `user`; yields whether it was locked before. Unknown names are an error.
  Result<bool> Unlock(uint64_t user, const std::string& name, int64_t now) override;
  /// Adds to a count achievement (saturating), unlocking it when the count reaches its target;
  /// yields whether this unlocked it. Unknown names and simple achievements are errors.
  Result<bool> AddCount(uint64_t user, const std::string& name, uint64_t amount, int64_t now) override;
  /// Overwrites the progress of `user` on `progress.Name` (tests).
  Result<void> SetProgress(uint64_t user, const AchievementProgress& progress);

  const std::string& FilePath() const { return path; }

 private:
  PlatformDatabase() = default;
  std::optional<AchievementDefinition> FindDefinition(const std::string& name, std::string& error);

  std::string path;
  sqlite3* db = nullptr;
};

}  // namespace engine
