// The online platform over the network: the game's online service (croquet-server) answers
// leaderboard and achievement requests shared with every other player on it.
//
// Reads go to the service at once (from the platform's reply thread, never the frame) and fail
// when it cannot be reached. Writes go into a durable outbox first (Outbox) and are answered as
// made; a thread of their own delivers them in order, again with backoff while the service is
// down, the network is cut or the service answers 5xx, so a killed game loses none of them and
// the service applies each once (each carries its own write id).
//
// The player registers on first use and keeps the token the service gave out in
// <data dir>/online-account.json (readable by the owner only), one account per service URL.
// Plain http:// is accepted for the loopback address only; https:// checks the service's
// certificate (against `CaFile`, or the system's certificates) and its host name.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Result.h"
#include "engine/net/Outbox.h"
#include "engine/net/PlatformBackend.h"

namespace engine {

struct NetworkPlatformSettings {
  /// "https://host[:port]", or "http://127.0.0.1:port" for a service on this machine.
  std::string Url;
  /// Where the account file and the outbox live; empty keeps both in memory (tests).
  std::string DataDir;
  /// The name registered for a new account, and given to an existing one that has another.
  std::string PlayerName = "Player";
  /// PEM certificates to trust for https; empty uses the system's.
  std::string CaFile;
  int ConnectTimeoutMs = 2000;
  int ReadTimeoutMs = 5000;
  /// Delivery retries wait this long at first, twice as long after each failure, up to the most.
  int RetryFirstMs = 500;
  int RetryMostMs = 15000;
  /// How long quitting waits for queued writes while the service answers.
  int QuitWaitMs = 3000;
  /// After a read got no answer, reads fail at once for this long.
  int ReadPauseMs = 2000;
};

class NetworkPlatform : public PlatformBackend {
 public:
  static constexpr const char* kAccountFileName = "online-account.json";

  /// Checks the URL, reads the account and the outbox, and starts delivering. Makes no request:
  /// the service may be down at start.
  static Result<std::unique_ptr<NetworkPlatform>> Open(NetworkPlatformSettings settings);
  ~NetworkPlatform() override;

  /// Lets queued writes go out for a moment (QuitWaitMs) while the service answers, then makes
  /// every request under way or still to come fail at once. Called first when the platform
  /// closes, so that the reply thread's queue drains quickly even while the network is cut.
  void Close();
  /// The player as the account file knows them (ID 0 before the first registration).
  OnlineUser KnownUser() const;
  /// Writes not yet answered by the service.
  size_t QueuedWrites() const { return outbox->Size(); }
  /// Blocks until the outbox is empty or `ms` have passed (tests); true when it is empty.
  bool WaitUntilDelivered(int ms);

  /// Writes go into the outbox; reads and writes may come from two threads at once.
  bool QueuesWrites() const override { return true; }
  Result<std::vector<LeaderboardEntry>> ReadEntries(const std::string& board, int limit, LeaderboardStartAt startAt,
                                                    uint64_t viewer) override;
  Result<bool> WriteEntry(const std::string& board, uint64_t user, int64_t score, const std::vector<uint8_t>& extra,
                          bool forceUpdate, int64_t now) override;
  Result<std::vector<AchievementDefinition>> Definitions() override;
  Result<std::vector<AchievementProgress>> Progress(uint64_t user) override;
  /// Queues the score with its round: the round goes into a file next to the outbox (folder
  /// online-rounds), and once the service has it the backend asks after its check until decided.
  Result<bool> WriteRound(const std::string& board, uint64_t user, int64_t score, const std::string& round, int64_t now) override;
  Result<std::optional<std::string>> ReadRound(const std::string& board, uint64_t user) override;
  std::optional<RoundSubmission> LatestSubmission(const std::string& board) const override;
  Result<bool> Unlock(uint64_t user, const std::string& name, int64_t now) override;
  Result<bool> AddCount(uint64_t user, const std::string& name, uint64_t amount, int64_t now) override;

  class Connection;
  struct Account {
    std::string PlayerID;
    std::string Name;
    std::string Token;
  };

 private:
  explicit NetworkPlatform(NetworkPlatformSettings settings);
  struct Answer;
  // A request as this player; registers first when there is no account yet.
  Answer Read(const std::string& path);
  // The array `field` of what `path` answers, each object of it converted.
  template <class T, class Convert>
  Result<std::vector<T>> ReadList(const std::string& path, const char* field, Convert convert);
  Answer Call(Connection& connection, const std::string& method, const std::string& path, const std::string& body,
              const char* contentType = "application/json");
  Result<Account> EnsureAccount(Connection& connection);
  Result<void> SaveAccount(const Account& account);
  Result<bool> Queue(std::string path, std::string body, std::string bodyFile = {});
  void DeliveryLoop();
  // Checked scores: a submission the service took is asked after until it is decided.
  struct Watched {
    std::string Board, Submission;
    int64_t Score = 0;
    std::chrono::steady_clock::time_point Next, Until;
  };
  void Watch(const OutboxItem& item, const Answer& answer);
  /// Asks after the submissions whose time has come; the time the next one is due.
  std::chrono::steady_clock::time_point AskAfterSubmissions();
  std::string RoundsFolder() const;

  NetworkPlatformSettings settings;
  std::unique_ptr<Outbox> outbox;
  std::unique_ptr<Connection> replies;   // used by the reply thread
  std::unique_ptr<Connection> delivery;  // used by the delivery thread

  mutable std::mutex accountMutex;
  std::optional<Account> account;
  bool nameChecked = false;  // whether the account's name was compared with PlayerName this run

  std::mutex wakeMutex;
  std::condition_variable wake;
  std::condition_variable delivered;  // after each delivery and each failed attempt
  bool stopping = false;
  bool outage = false;  // the last delivery failed
  bool quitting = false;
  int attemptsSinceQuit = 0;
  std::chrono::steady_clock::time_point readsPausedUntil;  // reply thread only
  bool queuedMore = false;
  std::vector<Watched> watched;  // the delivery thread's
  mutable std::mutex submissionsMutex;
  std::map<std::string, RoundSubmission> submissions;  // the latest a board
  std::thread deliveryThread;
};

}  // namespace engine
