// The online platform stand-in: leaderboards and achievements of one local user, kept in a
// SQLite file, with no network. It behaves like a vendor's platform SDK: every request returns at
// once and is answered later, in order, on the platform's own reply thread, by calling the
// request's callback with a reply (an error flag and text, or the data).
//
// On the game's online service (Connect) writes only join the backend's durable outbox, while a
// read may wait for the network (a cut network: up to its time-out). Writes are then made and
// answered on a thread of their own, in order among themselves, as soon as they are requested:
// a read under way never holds a write back from the outbox, and a write's reply may come
// before that of a read requested earlier. Reads keep their order on the reply thread. On the
// stand-in every request keeps the one order (a read sees the writes requested before it).
//
//   auto platform = engine::OnlinePlatform::Open(dataDir + "/" + engine::OnlinePlatform::kDefaultFileName);
//   if (!platform->IsInitialized()) platform->Initialize();
//   platform->WriteLeaderboardEntry("level_3", 41250, {}, false, [](engine::PlatformReply<bool> r) {
//     ...  // reply thread
//   });
//
// Requests made before Initialize are answered with an error. Replies run on the reply thread
// (a write's on the online service: on the writes' thread): a callback must not block on another
// reply. Destruction makes and answers the writes still queued first, then lets the network
// backend deliver for a moment (NetworkPlatform::Close), then answers the reads, and joins.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Result.h"
#include "engine/net/OnlineTypes.h"

namespace engine {

class NetworkPlatform;
class PlatformBackend;
class PlatformDatabase;
class Worker;
struct NetworkPlatformSettings;

/// The game's six achievements as configured on the service: "level_completed_with_3_stars"
/// (simple) and "finish_N_rounds" for N = 5, 15, 50, 100, 250 (count achievements, target N).
std::vector<AchievementDefinition> DefaultAchievementDefinitions();

struct OnlinePlatformSettings {
  /// The local user. When absent: the user the file was last used with, else the defaults.
  std::optional<uint64_t> UserID;
  std::optional<std::string> DisplayName;
  /// The achievements configured for this application on the service.
  std::vector<AchievementDefinition> Achievements = DefaultAchievementDefinitions();
};

class OnlinePlatform {
 public:
  static constexpr uint64_t kDefaultUserID = 100000000000001ull;
  static constexpr const char* kDefaultDisplayName = "Player";
  /// File name the game uses inside its data directory.
  static constexpr const char* kDefaultFileName = "online-platform.sqlite";

  using Settings = OnlinePlatformSettings;

  /// Opens the stand-in's data at `path` (":memory:" for none on disk); see PlatformDatabase for
  /// how a damaged file is handled. Fails only when no database can be made.
  static Result<std::unique_ptr<OnlinePlatform>> Open(const std::string& path, Settings settings = {});
  /// The same platform on the game's online service instead (NetworkPlatform): leaderboards
  /// shared with every player there. The local user is the service's player, as last known.
  static Result<std::unique_ptr<OnlinePlatform>> Connect(NetworkPlatformSettings settings);
  ~OnlinePlatform();
  OnlinePlatform(const OnlinePlatform&) = delete;
  OnlinePlatform& operator=(const OnlinePlatform&) = delete;

  /// Whether Initialize has run for this instance (the process's platform session).
  bool IsInitialized() const { return initialized.load(std::memory_order_acquire); }
  void Initialize() { initialized.store(true, std::memory_order_release); }
  const OnlineUser& LocalUser() const { return localUser; }
  /// The stand-in's file; empty on the online service.
  const std::string& FilePath() const;
  /// The network backend when connected to the online service, else null.
  NetworkPlatform* Network() const { return network; }

  template <class T>
  using Callback = std::function<void(PlatformReply<T>)>;

  // Requests: thread-safe; each callback runs once, on the reply thread (see above for writes on
  // the online service).
  /// Up to `limit` entries by rank, from the top or centred on the local user (no entries when
  /// the user has none). A failed read carries no list.
  void GetLeaderboardEntries(std::string leaderboard, int limit, LeaderboardFilter filter, LeaderboardStartAt startAt,
                             Callback<std::vector<LeaderboardEntry>> onReply);
  /// Keeps `score` only when it beats the user's stored one, unless `forceUpdate`. Data: whether
  /// the stored entry changed.
  void WriteLeaderboardEntry(std::string leaderboard, int64_t score, std::vector<uint8_t> extraData, bool forceUpdate,
                             Callback<bool> onReply);
  /// As WriteLeaderboardEntry, with the round file that reached the score: a service that
  /// checks scores counts it once it has replayed the round (LatestSubmission says how it went).
  void WriteLeaderboardRound(std::string leaderboard, int64_t score, std::shared_ptr<const std::string> round,
                             Callback<bool> onReply);
  /// The round file a user's entry keeps (the top entries of a service that checks scores); no
  /// data when it keeps none.
  void GetLeaderboardRound(std::string leaderboard, uint64_t user, Callback<std::string> onReply);
  /// What the service said last of the local user's round on `leaderboard`; thread-safe.
  std::optional<RoundSubmission> LatestSubmission(const std::string& leaderboard) const;
  void GetAllAchievementDefinitions(Callback<std::vector<AchievementDefinition>> onReply);
  void GetAllAchievementProgress(Callback<std::vector<AchievementProgress>> onReply);
  /// Data: whether this request unlocked it (false when it was unlocked already).
  void UnlockAchievement(std::string name, Callback<bool> onReply);
  /// Data: whether this request made the count reach the target.
  void AddAchievementCount(std::string name, uint64_t count, Callback<bool> onReply);

  // Test and tool hooks.
  /// After `after` more requests of `kind` have gone through, the next `count` fail with
  /// `errorText` (and carry no data). Injections of one kind apply in the order they were made.
  void FailNext(PlatformRequest kind, int count, std::string errorText = "simulated online platform failure", int after = 0);
  /// The next `count` replies of `kind` carry no data although they report no error.
  void OmitDataNext(PlatformRequest kind, int count);
  /// While held, the reply thread answers nothing (requests queue up). Release before waiting.
  void HoldReplies(bool hold);
  /// Blocks until every request issued so far has been answered and its callback has returned.
  void WaitUntilIdle();
  /// Every request of `kind` since the platform opened.
  size_t RequestCount(PlatformRequest kind) const;
  /// The latest requests, oldest first: at most kRequestLogLength, so that a long session does
  /// not pile them up (the game asks for a few with every course it finishes).
  std::vector<PlatformRequestRecord> RequestLog() const;
  static constexpr size_t kRequestLogLength = 1024;
  /// Stores an entry for any user as it stands (no better-score rule), at once. The seeding hooks
  /// work on the stand-in only.
  Result<void> SeedLeaderboardEntry(const std::string& leaderboard, const OnlineUser& user, int64_t score, int64_t timestamp);
  /// Overwrites the local user's progress on `progress.Name`, at once.
  Result<void> SeedAchievementProgress(const AchievementProgress& progress);

 private:
  enum class Injection : uint8_t { None, Fail, OmitData };
  struct Injected {
    Injection mode = Injection::None;
    std::string text;
  };
  struct PendingFailure {
    Injection mode;
    int remaining;
    std::string text;
  };

  OnlinePlatform() = default;
  void StartReplies();
  // Records the request and takes the failure injected for it, if any.
  Injected Issue(PlatformRequestRecord record);
  // Queues `answer` for the reply thread; answers with a shut-down error when it has stopped.
  enum class Lane : uint8_t { Read, Write };
  template <class T>
  void Enqueue(Lane lane, Injected injected, std::function<PlatformReply<T>()> answer, Callback<T> onReply);
  void WaitWhileHeld();

  OnlineUser localUser;
  std::atomic<bool> initialized{false};

  std::mutex dbMutex;  // the stand-in's file, used by the reply thread and the seeding hooks
  std::unique_ptr<PlatformBackend> backend;
  PlatformDatabase* db = nullptr;      // the backend when it is the stand-in's file
  NetworkPlatform* network = nullptr;  // the backend when it is the online service

  mutable std::mutex stateMutex;  // counts, log, injected failures, hold
  std::condition_variable released;
  std::array<size_t, kPlatformRequestKinds> counts{};
  std::vector<PlatformRequestRecord> log;  // a ring once full: the next record goes to logged % length
  size_t logged = 0;
  std::deque<PendingFailure> failures[kPlatformRequestKinds];
  bool held = false;

  // Last members: stopped first, while the rest still exists.
  std::unique_ptr<Worker> replies;
  std::unique_ptr<Worker> writes;  // a backend's that QueuesWrites; else writes go to replies
};

}  // namespace engine
