/*
 * Turns each leaderboard call into a job on one worker, which issues the platform request and
 * leaves a callback to complete the caller's task. Reads of entries funnel through Request;
 * CollectEntries chains one or two of them, and a finishing function shapes the result. Score and
 * round writes, and round downloads, post their own jobs in the same pattern. Operations hold the
 * Backend or copies of its pointers instead of the service object, so a late reply never needs the
 * service itself.
 */
#include "online/OculusLeaderboard.h"

#include <functional>
#include <utility>

#include "core/Round.h"
#include "engine/base/Log.h"
#include "engine/net/Worker.h"

namespace Leaderboard {

// Shared with the operations under way, which may outlive the service.
struct OculusLeaderboard::Backend {
  // A constructor rather than aggregate initialisation: make_shared with parentheses needs one
  // on clang before 16.
  Backend(engine::OnlinePlatform* p, std::shared_ptr<engine::DispatchQueue> q) : platform(p), queue(std::move(q)) {}
  // Not owned; the caller keeps the platform alive longer than the service.
  engine::OnlinePlatform* platform;
  std::shared_ptr<engine::DispatchQueue> queue;
  // Declared last, so it is destroyed first, while the members above still exist.
  engine::Worker worker{"leaderboard"};
};

namespace {

using Backend = OculusLeaderboard::Backend;
using PlatformEntries = OculusLeaderboard::PlatformEntries;
using engine::LeaderboardFilter;
using engine::LeaderboardStartAt;
using engine::Task;

// Maps a level to its board: level "7" is stored under "level_7". TGetEntries bypasses this and
// takes a complete board name.
std::string BoardName(const std::string& levelID) { return "level_" + levelID; }

using Reply = std::function<void(std::optional<PlatformEntries>)>;

// Issues one read request from the service's worker; `onReply` gets the list the reply carries
// (none when the request failed: the error flag is not looked at), on the platform's reply
// thread. Once the service is gone the request is not made and `onReply` is dropped unrun.
void Request(const std::shared_ptr<Backend>& b, std::string name, int limit, LeaderboardFilter filter, LeaderboardStartAt startAt,
             Reply onReply) {
  // Only the bare pointer is copied, so this job adds no share of its own in the Backend that owns
  // the worker running it.
  engine::OnlinePlatform* platform = b->platform;
  b->worker.Post([platform, name = std::move(name), limit, filter, startAt, onReply = std::move(onReply)]() mutable {
    platform->GetLeaderboardEntries(std::move(name), limit, filter, startAt,
                                    [onReply](engine::PlatformReply<PlatformEntries> reply) { onReply(std::move(reply.Data)); });
  });
}

// Bridges the callback form to a task: the callback keeps a copy of the completion source, which
// finishes the task returned here. A failed request gives an empty optional, which callers can
// tell apart from an empty list.
Task<std::optional<PlatformEntries>> RequestEntries(const std::shared_ptr<Backend>& b, std::string name, int limit,
                                                    LeaderboardFilter filter, LeaderboardStartAt startAt) {
  engine::TaskCompletionSource<std::optional<PlatformEntries>> done(b->queue);
  Request(b, std::move(name), limit, filter, startAt,
          [done](std::optional<PlatformEntries> list) { done.SetResult(std::move(list)); });
  return done.GetTask();
}

// The platform entries of one view, completed as `finish(entries)`. Everything between the
// first request and the finished list happens off the main thread: the second request is made
// from the first one's reply, one after the other, never both at once. A reply that arrives
// while a course is played (the panel that asked is long gone) then costs its frame no more
// than the hand-over of the list.
template <class T, class Finish>
Task<T> CollectEntries(const std::shared_ptr<Backend>& b, const std::string& levelID, int limit, View view, Finish finish) {
  engine::TaskCompletionSource<T> done(b->queue);
  const std::string name = BoardName(levelID);
  // Combined spends 2 of the limit on the first request: a limit of 10 asks for 2 entries from the
  // top, then 8 around the player. The other views spend the whole limit on their single request.
  const int secondLimit = view == View::Combined ? limit - 2 : limit;
  const LeaderboardStartAt startAt = view == View::Top ? LeaderboardStartAt::Top : LeaderboardStartAt::CenteredOnViewer;
  // Issues the last request of every view and completes the task from its reply. It captures by
  // value because for Combined it runs after CollectEntries has returned. `result` holds what is
  // already collected, and the new entries are appended behind it.
  auto second = [b, name, secondLimit, startAt, done, finish](std::optional<uint64_t> topUser, PlatformEntries result) {
    Request(b, name, secondLimit, LeaderboardFilter::AllPlayers, startAt,
            [topUser, result = std::move(result), done, finish](std::optional<PlatformEntries> list) mutable {
              // An exception from collecting or from `finish` is passed to the awaiting caller
              // instead of escaping into the platform's reply thread.
              try {
                // A failed request adds nothing and is not reported as an error: Combined still
                // yields the leader if it has one, and the other views yield an empty list.
                if (list) {
                  for (engine::LeaderboardEntry& e : *list) {
                    // The leader already stands at the front. With leader 7 and neighbours 5, 7, 9
                    // the result is 7, 5, 9. Without a leader nothing is filtered.
                    if (topUser && e.User.ID == *topUser) continue;
                    result.push_back(std::move(e));
                  }
                }
                done.SetResult(finish(std::move(result)));
              } catch (...) {
                done.SetException(std::current_exception());
              }
            });
  };
  // Top and Surrounding need no leader, so they go straight to the single request with an empty
  // starting list.
  if (view != View::Combined) {
    second(std::nullopt, {});
    return done.GetTask();
  }
  Request(b, name, 2, LeaderboardFilter::AllPlayers, LeaderboardStartAt::Top, [second, done](std::optional<PlatformEntries> first) {
    try {
      PlatformEntries result;
      std::optional<uint64_t> topUser;
      // When the first request fails or the board is empty, `topUser` stays unset and the second
      // request still goes out, so the view falls back to the player's neighbourhood alone.
      if (first && !first->empty()) {
        topUser = first->front().User.ID;
        // Only the first entry is kept, even when the reply brings two.
        result.push_back(first->front());
      }
      second(topUser, std::move(result));
    } catch (...) {
      // Covers failures before the second request is handed over; without it the caller's task
      // would not receive the exception.
      done.SetException(std::current_exception());
    }
  });
  return done.GetTask();
}

Task<PlatformEntries> EntryList(const std::shared_ptr<Backend>& b, const std::string& levelID, int limit, View view) {
  return CollectEntries<PlatformEntries>(b, levelID, limit, view, [](PlatformEntries list) { return list; });
}

// Converts to the service's own entry type inside the finishing step, hence on the reply thread.
// The user ID becomes decimal text, 42 to "42", which GetRound parses back into a number.
Task<std::vector<Entry>> Entries(const std::shared_ptr<Backend>& b, const std::string& levelID, int limit, View view) {
  return CollectEntries<std::vector<Entry>>(b, levelID, limit, view, [](const PlatformEntries& list) {
    std::vector<Entry> entries;
    entries.reserve(list.size());
    for (const engine::LeaderboardEntry& e : list)
      entries.push_back(Entry{std::to_string(e.User.ID), e.User.DisplayName, e.Rank, e.Score, e.HasRound});
    return entries;
  });
}

// A coroutine that takes its parameters by value: they live in its frame across the co_await,
// whereas references could dangle once the caller has returned.
Task<void> Show(std::shared_ptr<Backend> b, std::string levelID, int limit) {
  std::vector<Entry> entries = co_await Entries(b, levelID, limit, View::Combined);
  const std::string rule(33, '-');
  engine::Log::Info(rule);
  engine::Log::Info("Leaderboard: " + levelID);
  for (const Entry& e : entries)
    engine::Log::Info(std::to_string(e.Rank) + ". " + e.PlayerName + " Score: " + std::to_string(e.Score));
  engine::Log::Info(rule);
}

}  // namespace

OculusLeaderboard::OculusLeaderboard(engine::OnlinePlatform& platform, engine::TaskDispatcher& dispatcher)
    : backend(std::make_shared<Backend>(&platform, dispatcher.Queue())) {
  // Done before any request can be posted, since the worker has no jobs until a method is called.
  if (!platform.IsInitialized()) platform.Initialize();
}

// The explicit stop is needed because a pending operation may still share the Backend, so dropping
// this reference need not destroy the worker.
OculusLeaderboard::~OculusLeaderboard() { backend->worker.Stop(); }

// Idle means issued, not answered: the second request of a combined view is posted only when the
// first reply arrives, possibly after this returns.
void OculusLeaderboard::WaitUntilIdle() { backend->worker.WaitUntilIdle(); }

Task<std::optional<PlatformEntries>> OculusLeaderboard::TGetEntries(const std::string& leaderboardName, int limit,
                                                                    LeaderboardFilter filter, LeaderboardStartAt startAt) {
  return RequestEntries(backend, leaderboardName, limit, filter, startAt);
}

Task<PlatformEntries> OculusLeaderboard::GetLeaderboardEntryList(const std::string& levelID, int limit, View view) {
  return EntryList(backend, levelID, limit, view);
}

Task<std::vector<Entry>> OculusLeaderboard::GetEntries(const std::string& levelID, int limit, View view) {
  return Entries(backend, levelID, limit, view);
}

Task<void> OculusLeaderboard::ShowLeaderboard(const std::string& levelID, int limit) { return Show(backend, levelID, limit); }

// The result tells whether the platform reported an error; the error is logged and gives false,
// and the value carried by the reply is not consulted.
Task<bool> OculusLeaderboard::SubmitScore(const std::string& levelID, int score) {
  engine::TaskCompletionSource<bool> done(backend->queue);
  engine::OnlinePlatform* platform = backend->platform;
  backend->worker.Post([platform, done, name = BoardName(levelID), score]() mutable {
    platform->WriteLeaderboardEntry(std::move(name), static_cast<int64_t>(score), {}, /*forceUpdate=*/false,
                                    [done](engine::PlatformReply<bool> reply) {
                                      if (reply.IsError) engine::Log::Error(reply.Error.Message);
                                      done.SetResult(!reply.IsError);
                                    });
  });
  return done.GetTask();
}

Task<bool> OculusLeaderboard::SubmitRound(const std::string& levelID, int score, std::shared_ptr<const ::Level::Round> round) {
  // Without a round the score is still submitted, just with nothing attached.
  if (!round) return SubmitScore(levelID, score);
  engine::TaskCompletionSource<bool> done(backend->queue);
  engine::OnlinePlatform* platform = backend->platform;
  // Capturing the shared pointer keeps the round alive until the worker has encoded it, even if
  // the caller lets go at once.
  backend->worker.Post([platform, done, name = BoardName(levelID), score, round]() mutable {
    // Compressing takes a while: here on the service's worker, never in a frame.
    auto file = std::make_shared<const std::string>(round->Encode(/*withTrack=*/false));
    platform->WriteLeaderboardRound(std::move(name), static_cast<int64_t>(score), std::move(file),
                                    [done](engine::PlatformReply<bool> reply) {
                                      if (reply.IsError) engine::Log::Error(reply.Error.Message);
                                      done.SetResult(!reply.IsError);
                                    });
  });
  return done.GetTask();
}

// Yields null whenever no readable round comes back, so callers need only one check. Failures
// reach the log, not the caller.
Task<std::shared_ptr<const ::Level::Round>> OculusLeaderboard::GetRound(const std::string& levelID, const std::string& playerID) {
  engine::TaskCompletionSource<std::shared_ptr<const ::Level::Round>> done(backend->queue);
  engine::OnlinePlatform* platform = backend->platform;
  uint64_t user = 0;
  // std::stoull throws on text that does not start with a number or is out of range; `user` then
  // stays 0 and the request is still made, so the task completes through the usual path.
  try {
    user = std::stoull(playerID);
  } catch (...) {
  }
  backend->worker.Post([platform, done, name = BoardName(levelID), user]() mutable {
    platform->GetLeaderboardRound(std::move(name), user, [done](engine::PlatformReply<std::string> reply) {
      // Read on the platform's reply thread: a round is outside input, checked whole here.
      std::shared_ptr<const ::Level::Round> round;
      // Undecodable data and a reported error are each logged; a reply with neither data nor error
      // gives null silently.
      if (reply.Data) {
        if (auto r = ::Level::Round::Decode(*reply.Data)) round = std::make_shared<const ::Level::Round>(std::move(r.Value()));
        else engine::Log::Warning("A leaderboard entry's round cannot be read: " + r.ErrorMessage());
      } else if (reply.IsError) {
        engine::Log::Warning("A leaderboard entry's round cannot be fetched: " + reply.Error.Message);
      }
      done.SetResult(std::move(round));
    });
  });
  return done.GetTask();
}

// Asks the platform directly on the calling thread, without the worker, because the answer is
// returned at once and not as a task.
std::optional<engine::RoundSubmission> OculusLeaderboard::LatestSubmission(const std::string& levelID) const {
  return backend->platform->LatestSubmission(BoardName(levelID));
}

}  // namespace Leaderboard
