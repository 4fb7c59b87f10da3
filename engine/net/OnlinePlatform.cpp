/*
 * Each public request here passes through the same two steps: Issue records it and picks the
 * failure injected for it, then Enqueue wraps the backend call in a job and posts it to a worker.
 * The job builds a PlatformReply from the backend's Result and hands it to the caller's callback
 * on that worker's thread. Open and Connect differ only in the backend they install, and both
 * start the workers last, once everything the jobs use is in place. stateMutex guards the counts,
 * log, injections and hold flag, while dbMutex separately serialises use of the database file
 * between jobs and the seeding hooks.
 */
#include "engine/net/OnlinePlatform.h"

#include <ctime>
#include <utility>

#include "engine/net/NetworkPlatform.h"
#include "engine/net/PlatformDatabase.h"
#include "engine/net/Worker.h"

namespace engine {
namespace {

enum ErrorCode : int { kNotInitialized = 1, kInjected = 2, kRejected = 3, kShutDown = 4 };

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

template <class T>
PlatformReply<T> Failure(int code, std::string text) {
  PlatformReply<T> r;
  r.IsError = true;
  r.Error = PlatformError{code, std::move(text)};
  return r;
}

// A failed Result becomes an error reply with kRejected and the backend's own text. A successful
// one has its value moved out, so a long list is not copied.
template <class T>
PlatformReply<T> FromResult(Result<T> result) {
  if (!result) return Failure<T>(kRejected, result.ErrorMessage());
  PlatformReply<T> r;
  r.Data = std::move(result.Value());
  return r;
}

// Relies on the enum values running from 0 without gaps: the result indexes counts and failures,
// both sized by kPlatformRequestKinds, so a new kind needs that constant raised too.
size_t Index(PlatformRequest kind) { return static_cast<size_t>(kind); }

}  // namespace

std::vector<AchievementDefinition> DefaultAchievementDefinitions() {
  std::vector<AchievementDefinition> defs;
  defs.push_back({"level_completed_with_3_stars", AchievementType::Simple, 1});
  // The target is also part of the name: n = 5 gives "finish_5_rounds", which unlocks at a count
  // of 5.
  for (uint64_t n : {5, 15, 50, 100, 250}) defs.push_back({"finish_" + std::to_string(n) + "_rounds", AchievementType::Count, n});
  return defs;
}

Result<std::unique_ptr<OnlinePlatform>> OnlinePlatform::Open(const std::string& path, Settings settings) {
  auto db = PlatformDatabase::Open(path);
  if (!db) return Error{db.ErrorMessage()};
  std::unique_ptr<OnlinePlatform> platform(new OnlinePlatform());
  // The raw pointer is taken before ownership moves into backend. It gives access to calls that
  // only the database has, and stays valid as long as backend does.
  platform->db = db.Value().get();
  platform->backend = std::move(db.Value());
  std::optional<OnlineUser> stored = platform->db->LocalUser();
  // An ID in the settings wins over the one stored in the file, which wins over the default.
  platform->localUser.ID = settings.UserID.value_or(stored ? stored->ID : kDefaultUserID);
  // The stored name counts only for the stored ID. With {7, "Ann"} in the file and UserID 8 given
  // without a name, the user becomes "Player", not "Ann".
  platform->localUser.DisplayName = settings.DisplayName.value_or(
      stored && stored->ID == platform->localUser.ID ? stored->DisplayName : std::string(kDefaultDisplayName));
  // Written back so that the next Open without settings finds this user again.
  if (auto r = platform->db->SetLocalUser(platform->localUser); !r) return Error{r.ErrorMessage()};
  if (auto r = platform->db->DefineAchievements(settings.Achievements); !r) return Error{r.ErrorMessage()};
  platform->StartReplies();
  return platform;
}

Result<std::unique_ptr<OnlinePlatform>> OnlinePlatform::Connect(NetworkPlatformSettings settings) {
  auto net = NetworkPlatform::Open(std::move(settings));
  if (!net) return Error{net.ErrorMessage()};
  std::unique_ptr<OnlinePlatform> platform(new OnlinePlatform());
  platform->network = net.Value().get();
  // Set before the workers start and not changed afterwards, so requests can read localUser
  // without a lock.
  platform->localUser = platform->network->KnownUser();
  platform->backend = std::move(net.Value());
  platform->StartReplies();
  return platform;
}

// Needs backend to be set, because the backend decides whether there is a second worker. Without
// one, writes stays null and Enqueue sends both lanes to replies.
void OnlinePlatform::StartReplies() {
  replies = std::make_unique<Worker>("online-replies");
  if (backend->QueuesWrites()) writes = std::make_unique<Worker>("online-writes");
}

OnlinePlatform::~OnlinePlatform() {
  // A worker may be blocked in WaitWhileHeld; unless the hold is lifted first, stopping it below
  // would wait forever. The null checks that follow cover an instance dropped by Open before its
  // workers existed.
  HoldReplies(false);
  // The writes still queued go into the outbox first (the disk only), so that the moment Close
  // gives the delivery covers them too; reads under way give up once it has closed.
  if (writes) writes->Stop();
  if (network) network->Close();
  if (replies) replies->Stop();  // answers everything still queued, with the database open
}

const std::string& OnlinePlatform::FilePath() const {
  // Static, so that the returned reference outlives the call.
  static const std::string none;
  return db ? db->FilePath() : none;
}

// Decides the injection when the request is made, not when it is answered, so failures follow the
// order of issue even if the two workers answer in another order.
OnlinePlatform::Injected OnlinePlatform::Issue(PlatformRequestRecord record) {
  std::lock_guard lock(stateMutex);
  size_t k = Index(record.Kind);
  ++counts[k];
  // Grows up to kRequestLogLength, then overwrites the oldest record: the 1025th request finds
  // logged at 1024 and goes to slot 0.
  if (log.size() < kRequestLogLength) log.push_back(std::move(record));
  else log[logged % kRequestLogLength] = std::move(record);
  ++logged;
  Injected injected;
  // Only the front injection applies, and each request uses up one of its remaining turns. An
  // entry with mode None lets its requests through and merely delays the ones queued behind it.
  if (!failures[k].empty()) {
    PendingFailure& f = failures[k].front();
    injected.mode = f.mode;
    injected.text = f.text;
    if (--f.remaining <= 0) failures[k].pop_front();
  }
  return injected;
}

// Runs `answer` on the worker of the lane and passes its reply to `onReply`. A request that is not
// ready or has an injected failure gets its error reply without the backend being called.
template <class T>
void OnlinePlatform::Enqueue(Lane lane, Injected injected, std::function<PlatformReply<T>()> answer, Callback<T> onReply) {
  // Whether the session is initialised is decided when the request is made, as a real SDK does.
  const bool ready = IsInitialized();
  // onReply is copied into the job, not moved, because the refusal path at the end still needs it.
  auto job = [this, ready, injected = std::move(injected), answer = std::move(answer), onReply]() {
    // Waits before dbMutex is taken, so the seeding hooks can still change the file while replies
    // are held.
    WaitWhileHeld();
    PlatformReply<T> reply;
    if (!ready) {
      reply = Failure<T>(kNotInitialized, "the online platform is not initialised");
    } else if (injected.mode == Injection::Fail) {
      reply = Failure<T>(kInjected, injected.text);
    } else {
      {
        // The stand-in's file is shared with the seeding hooks; the network backend takes its
        // reads and writes from both threads at once.
        std::unique_lock lock(dbMutex, std::defer_lock);
        if (db) lock.lock();
        reply = answer();
      }
      // The backend has already done the work here: a write with OmitData takes effect, and only
      // its result is dropped from the reply.
      if (injected.mode == Injection::OmitData) reply.Data.reset();
    }
    // Called with dbMutex released, so a callback may use the seeding hooks without deadlocking.
    onReply(std::move(reply));
  };
  Worker& worker = lane == Lane::Write && writes ? *writes : *replies;
  // When the worker no longer takes jobs, the callback runs right here, on the caller's thread.
  if (!worker.Post(std::move(job))) onReply(Failure<T>(kShutDown, "the online platform has shut down"));
}

void OnlinePlatform::GetLeaderboardEntries(std::string leaderboard, int limit, LeaderboardFilter, LeaderboardStartAt startAt,
                                           Callback<std::vector<LeaderboardEntry>> onReply) {
  // Issue gets its own copy of the name, so this must come before the lambda moves `leaderboard`
  // away.
  Injected injected = Issue({PlatformRequest::ReadEntries, leaderboard, limit, startAt});
  uint64_t viewer = localUser.ID;
  Enqueue<std::vector<LeaderboardEntry>>(
      Lane::Read, std::move(injected),
      [this, leaderboard = std::move(leaderboard), limit, startAt, viewer] {
        return FromResult(backend->ReadEntries(leaderboard, limit, startAt, viewer));
      },
      std::move(onReply));
}

void OnlinePlatform::WriteLeaderboardRound(std::string leaderboard, int64_t score, std::shared_ptr<const std::string> round,
                                           Callback<bool> onReply) {
  Injected injected = Issue({PlatformRequest::SubmitRound, leaderboard, score, LeaderboardStartAt::Top});
  uint64_t user = localUser.ID;
  Enqueue<bool>(
      Lane::Write, std::move(injected),
      [this, leaderboard = std::move(leaderboard), score, round = std::move(round), user] {
        // A null round is passed on as an empty string. Now() is read when the job runs, so time
        // spent queued or held counts into the timestamp.
        return FromResult(backend->WriteRound(leaderboard, user, score, round ? *round : std::string(), Now()));
      },
      std::move(onReply));
}

void OnlinePlatform::GetLeaderboardRound(std::string leaderboard, uint64_t user, Callback<std::string> onReply) {
  Injected injected = Issue({PlatformRequest::ReadRound, leaderboard, static_cast<int64_t>(user), LeaderboardStartAt::Top});
  Enqueue<std::string>(
      Lane::Read, std::move(injected),
      [this, leaderboard = std::move(leaderboard), user] {
        Result<std::optional<std::string>> r = backend->ReadRound(leaderboard, user);
        PlatformReply<std::string> reply;
        // Three outcomes: a backend error sets IsError, a kept round fills Data, and an entry
        // without a round leaves Data empty with no error.
        if (!r) {
          reply.IsError = true;
          reply.Error = PlatformError{1, r.ErrorMessage()};
        } else if (r.Value()) {
          reply.Data = std::move(*r.Value());
        }
        return reply;
      },
      std::move(onReply));
}

// Asks the backend directly on the caller's thread: it is not queued, counted or logged, and a
// hold does not delay it.
std::optional<RoundSubmission> OnlinePlatform::LatestSubmission(const std::string& leaderboard) const {
  return backend ? backend->LatestSubmission(leaderboard) : std::nullopt;
}

void OnlinePlatform::WriteLeaderboardEntry(std::string leaderboard, int64_t score, std::vector<uint8_t> extraData, bool forceUpdate,
                                           Callback<bool> onReply) {
  Injected injected = Issue({PlatformRequest::WriteEntry, leaderboard, score, LeaderboardStartAt::Top});
  uint64_t user = localUser.ID;
  Enqueue<bool>(
      Lane::Write, std::move(injected),
      [this, leaderboard = std::move(leaderboard), score, extra = std::move(extraData), forceUpdate, user] {
        return FromResult(backend->WriteEntry(leaderboard, user, score, extra, forceUpdate, Now()));
      },
      std::move(onReply));
}

void OnlinePlatform::GetAllAchievementDefinitions(Callback<std::vector<AchievementDefinition>> onReply) {
  Injected injected = Issue({PlatformRequest::AchievementDefinitions, "", 0, LeaderboardStartAt::Top});
  Enqueue<std::vector<AchievementDefinition>>(
      Lane::Read, std::move(injected), [this] { return FromResult(backend->Definitions()); }, std::move(onReply));
}

void OnlinePlatform::GetAllAchievementProgress(Callback<std::vector<AchievementProgress>> onReply) {
  Injected injected = Issue({PlatformRequest::AchievementProgress, "", 0, LeaderboardStartAt::Top});
  uint64_t user = localUser.ID;
  Enqueue<std::vector<AchievementProgress>>(
      Lane::Read, std::move(injected), [this, user] { return FromResult(backend->Progress(user)); }, std::move(onReply));
}

void OnlinePlatform::UnlockAchievement(std::string name, Callback<bool> onReply) {
  Injected injected = Issue({PlatformRequest::UnlockAchievement, name, 0, LeaderboardStartAt::Top});
  uint64_t user = localUser.ID;
  Enqueue<bool>(
      Lane::Write, std::move(injected),
      [this, name = std::move(name), user] { return FromResult(backend->Unlock(user, name, Now())); }, std::move(onReply));
}

void OnlinePlatform::AddAchievementCount(std::string name, uint64_t count, Callback<bool> onReply) {
  // The cast affects the logged amount only; the backend receives the unsigned count.
  Injected injected = Issue({PlatformRequest::AddAchievementCount, name, static_cast<int64_t>(count), LeaderboardStartAt::Top});
  uint64_t user = localUser.ID;
  Enqueue<bool>(
      Lane::Write, std::move(injected),
      [this, name = std::move(name), count, user] { return FromResult(backend->AddCount(user, name, count, Now())); },
      std::move(onReply));
}

void OnlinePlatform::FailNext(PlatformRequest kind, int count, std::string errorText, int after) {
  // Issue applies an entry before counting it down, so one queued with a count of 0 would still
  // hit one request.
  if (count <= 0) return;
  std::lock_guard lock(stateMutex);
  // With after = 3 and count = 2, this queues {None, 3} and then {Fail, 2}: three requests pass,
  // and the fourth and fifth fail. Injections already queued for the kind run out first.
  if (after > 0) failures[Index(kind)].push_back({Injection::None, after, ""});
  failures[Index(kind)].push_back({Injection::Fail, count, std::move(errorText)});
}

void OnlinePlatform::OmitDataNext(PlatformRequest kind, int count) {
  if (count <= 0) return;
  std::lock_guard lock(stateMutex);
  failures[Index(kind)].push_back({Injection::OmitData, count, ""});
}

void OnlinePlatform::HoldReplies(bool hold) {
  std::lock_guard lock(stateMutex);
  held = hold;
  // Both workers may be waiting, hence notify_all.
  if (!hold) released.notify_all();
}

void OnlinePlatform::WaitWhileHeld() {
  std::unique_lock lock(stateMutex);
  // The wait gives up stateMutex while it sleeps, so new requests can still be issued during a
  // hold.
  released.wait(lock, [&] { return !held; });
}

void OnlinePlatform::WaitUntilIdle() {
  // A reply may request more, on either thread.
  for (int pass = 0; pass < 2; ++pass) {
    // Draining writes first lets the same pass catch a read requested by a write's callback; the
    // second pass catches a write requested by a read's callback.
    if (writes) writes->WaitUntilIdle();
    replies->WaitUntilIdle();
  }
}

size_t OnlinePlatform::RequestCount(PlatformRequest kind) const {
  std::lock_guard lock(stateMutex);
  return counts[Index(kind)];
}

std::vector<PlatformRequestRecord> OnlinePlatform::RequestLog() const {
  std::lock_guard lock(stateMutex);
  if (log.size() < kRequestLogLength) return log;
  // In a full ring the next slot to be overwritten holds the oldest record. With logged = 1030
  // that is slot 6, so the result is slots 6 to 1023 followed by 0 to 5.
  const auto oldest = log.begin() + static_cast<std::ptrdiff_t>(logged % kRequestLogLength);
  std::vector<PlatformRequestRecord> out;
  out.reserve(log.size());
  out.insert(out.end(), oldest, log.end());
  out.insert(out.end(), log.begin(), oldest);
  return out;
}

// Runs on the caller's thread, past the queue, the counts and the injections; dbMutex keeps it
// apart from a job using the file. The `true` passed to WriteEntry is forceUpdate, which lets a
// lower score replace a higher one.
Result<void> OnlinePlatform::SeedLeaderboardEntry(const std::string& leaderboard, const OnlineUser& user, int64_t score,
                                                  int64_t timestamp) {
  if (!db) return Error{"seeding works on the online stand-in only"};
  std::lock_guard lock(dbMutex);
  if (auto r = db->PutUser(user); !r) return r;
  if (auto r = db->WriteEntry(leaderboard, user.ID, score, {}, true, timestamp); !r) return Error{r.ErrorMessage()};
  return {};
}

Result<void> OnlinePlatform::SeedAchievementProgress(const AchievementProgress& progress) {
  if (!db) return Error{"seeding works on the online stand-in only"};
  std::lock_guard lock(dbMutex);
  return db->SetProgress(localUser.ID, progress);
}

}  // namespace engine
