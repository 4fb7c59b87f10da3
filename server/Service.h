// The online service's API, apart from HTTP: a request (method, path, query, token, body) in, a
// status and a JSON body out. Players, leaderboards and achievements live in Redis; the service
// itself keeps nothing between requests, so any number of servers can share one Redis (or one
// Redis Cluster: every operation touches keys of one hash tag). docs/online.md lists the routes
// and the key layout.
//
// Thread-safe: each thread that calls Handle gets its own Redis connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "server/Redis.h"

namespace croquet::server {

struct ApiRequest {
  std::string method;  // "GET", "POST", "PUT", ...
  std::string path;    // without the query: "/v1/leaderboards/level_3/entries"
  std::vector<std::pair<std::string, std::string>> query;
  std::string authorization;  // the Authorization header as sent ("Bearer <token>")
  std::string body;
};

struct ApiResponse {
  int status = 200;
  std::string body;           // JSON, or a round file (contentType says)
  int retryAfterSeconds = 0;  // for 429 and 503: when to ask again
  std::string contentType = "application/json";
};

struct AchievementSetting {
  std::string name;
  bool isCount = false;
  uint64_t target = 1;
};

/// The game's six achievements: "level_completed_with_3_stars" and the finish_N_rounds counters.
std::vector<AchievementSetting> GameAchievements();

struct ServiceSettings {
  RedisAddress redis;
  int redisTimeoutMs = 2000;
  /// Requests a player may make in each window; over that they are answered 429.
  int rateLimit = 50;
  int rateWindowMs = 1000;
  size_t maxBodyBytes = 16 * 1024;
  /// How long a write's id is remembered, so that the write is applied once however often it
  /// is sent.
  int64_t writeIdSeconds = 30 * 24 * 3600;
  std::vector<AchievementSetting> achievements = GameAchievements();
  /// Scores count only once a verifier has replayed the round that reached them (the service's
  /// purpose); off, a submission counts at once as sent (a private server, tests of the rest).
  bool checkRounds = true;
  /// The largest round a submission may carry.
  size_t maxRoundBytes = 4u << 20;
  /// How many of a leaderboard's top entries keep their round (a ghost, a replay to watch).
  int keptRounds = 10;
  /// How long a submission's state is kept for its player to ask.
  int64_t submissionSeconds = 7 * 24 * 3600;
};

class Service {
 public:
  explicit Service(ServiceSettings settings);
  ApiResponse Handle(const ApiRequest& request) const;
  const ServiceSettings& Settings() const { return settings; }

 private:
  ServiceSettings settings;
  uint64_t id = 0;  // tells this service's per-thread connections from an earlier one's
};

// Limits of what a request may carry; docs/online.md repeats them.
inline constexpr size_t kMaxNameCodePoints = 24;
inline constexpr size_t kMaxNameBytes = 96;
inline constexpr size_t kMaxBoardNameBytes = 64;
inline constexpr size_t kMaxWriteIdBytes = 64;
inline constexpr size_t kMaxExtraBytes = 2048;
inline constexpr int kMaxReadLimit = 100;
/// Scores are kept as a sorted set's doubles: whole numbers up to 2^53 are exact.
inline constexpr int64_t kMaxScore = int64_t{1} << 53;

/// Why a display name is refused, or empty when it is fine: valid UTF-8, 1 to 24 characters,
/// no control or direction-changing characters, not only spaces.
std::string CheckName(const std::string& name);

}  // namespace croquet::server
