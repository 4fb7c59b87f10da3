#include "online/OculusLeaderboard.h"

#include <utility>

#include "engine/base/Log.h"
#include "engine/net/Worker.h"

namespace Leaderboard {

// Shared with the operations under way, which may outlive the service.
struct OculusLeaderboard::Backend {
  // A constructor rather than aggregate initialisation: make_shared with parentheses needs one
  // on clang before 16.
  Backend(engine::OnlinePlatform* p, std::shared_ptr<engine::DispatchQueue> q) : platform(p), queue(std::move(q)) {}
  engine::OnlinePlatform* platform;
  std::shared_ptr<engine::DispatchQueue> queue;
  engine::Worker worker{"leaderboard"};
};

namespace {

using Backend = OculusLeaderboard::Backend;
using PlatformEntries = OculusLeaderboard::PlatformEntries;
using engine::LeaderboardFilter;
using engine::LeaderboardStartAt;
using engine::Task;

std::string BoardName(const std::string& levelID) { return "level_" + levelID; }

// The operations are task coroutines taking everything by value: they run across frames.

Task<std::optional<PlatformEntries>> RequestEntries(const std::shared_ptr<Backend>& b, std::string name, int limit,
                                                    LeaderboardFilter filter, LeaderboardStartAt startAt) {
  engine::TaskCompletionSource<std::optional<PlatformEntries>> done(b->queue);
  engine::OnlinePlatform* platform = b->platform;
  b->worker.Post([platform, done, name = std::move(name), limit, filter, startAt]() mutable {
    platform->GetLeaderboardEntries(std::move(name), limit, filter, startAt,
                                    [done](engine::PlatformReply<PlatformEntries> reply) {
                                      // The error flag is not looked at: a failed read has no list.
                                      done.SetResult(std::move(reply.Data));
                                    });
  });
  return done.GetTask();
}

Task<PlatformEntries> EntryList(std::shared_ptr<Backend> b, std::string levelID, int limit, View view) {
  PlatformEntries result;
  const std::string name = BoardName(levelID);
  std::optional<uint64_t> topUser;
  if (view == View::Combined) {
    std::optional<PlatformEntries> first =
        co_await RequestEntries(b, name, 2, LeaderboardFilter::AllPlayers, LeaderboardStartAt::Top);
    if (first && !first->empty()) {
      topUser = first->front().User.ID;
      result.push_back(first->front());
    }
  }
  const int secondLimit = view == View::Combined ? limit - 2 : limit;
  const LeaderboardStartAt startAt = view == View::Top ? LeaderboardStartAt::Top : LeaderboardStartAt::CenteredOnViewer;
  std::optional<PlatformEntries> second =
      co_await RequestEntries(b, name, secondLimit, LeaderboardFilter::AllPlayers, startAt);
  if (second) {
    for (engine::LeaderboardEntry& e : *second) {
      if (topUser && e.User.ID == *topUser) continue;
      result.push_back(std::move(e));
    }
  }
  co_return std::move(result);
}

Task<std::vector<Entry>> Entries(std::shared_ptr<Backend> b, std::string levelID, int limit, View view) {
  PlatformEntries list = co_await EntryList(b, std::move(levelID), limit, view);
  std::vector<Entry> entries;
  entries.reserve(list.size());
  for (const engine::LeaderboardEntry& e : list)
    entries.push_back(Entry{std::to_string(e.User.ID), e.User.DisplayName, e.Rank, e.Score});
  co_return std::move(entries);
}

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
  if (!platform.IsInitialized()) platform.Initialize();
}

OculusLeaderboard::~OculusLeaderboard() { backend->worker.Stop(); }

Task<std::optional<PlatformEntries>> OculusLeaderboard::TGetEntries(const std::string& leaderboardName, int limit,
                                                                     LeaderboardFilter filter,
                                                                     LeaderboardStartAt startAt) {
  return RequestEntries(backend, leaderboardName, limit, filter, startAt);
}

Task<PlatformEntries> OculusLeaderboard::GetLeaderboardEntryList(const std::string& levelID, int limit, View view) {
  return EntryList(backend, levelID, limit, view);
}

Task<std::vector<Entry>> OculusLeaderboard::GetEntries(const std::string& levelID, int limit, View view) {
  return Entries(backend, levelID, limit, view);
}

Task<void> OculusLeaderboard::ShowLeaderboard(const std::string& levelID, int limit) {
  return Show(backend, levelID, limit);
}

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

}  // namespace Leaderboard
