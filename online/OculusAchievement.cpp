#include "online/OculusAchievement.h"

#include <mutex>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/net/Worker.h"

namespace Achievement {

// Shared with the reply handlers and jobs under way, which may outlive the service.
struct OculusAchievement::Backend {
  // A constructor rather than aggregate initialisation: make_shared with parentheses needs one
  // on clang before 16.
  Backend(engine::OnlinePlatform* p, std::shared_ptr<engine::DispatchQueue> q) : platform(p), queue(std::move(q)) {}
  engine::OnlinePlatform* platform;
  std::shared_ptr<engine::DispatchQueue> queue;
  std::mutex tableMutex;
  AchievementTable achievements;  // guarded by tableMutex
  bool defined = false;           // the definitions have arrived; guarded by tableMutex
  engine::Worker worker{"achievements"};
};

namespace {

using Backend = OculusAchievement::Backend;

void OnProgress(const std::shared_ptr<Backend>& b, engine::PlatformReply<std::vector<engine::AchievementProgress>> reply) {
  if (!reply.Data) return;
  std::vector<std::string> lines;
  {
    std::lock_guard lock(b->tableMutex);
    for (const engine::AchievementProgress& p : *reply.Data) {
      auto it = b->achievements.find(p.Name);
      if (it == b->achievements.end()) continue;  // progress never creates entries
      it->second = Achievement{
          p.Name, p.IsUnlocked, p.Count,
          p.IsUnlocked ? std::chrono::system_clock::from_time_t(p.UnlockTime) : std::chrono::system_clock::time_point{}};
    }
    lines.reserve(b->achievements.size());
    // By the table's name: an entry without progress yet has no ID of its own.
    for (const auto& [name, a] : b->achievements) lines.push_back(name + " unlocked: " + (a.IsUnlocked ? "True" : "False"));
  }
  engine::Log::Info("achievements");
  for (const std::string& line : lines) engine::Log::Info(line);
}

void OnDefinitions(const std::shared_ptr<Backend>& b, engine::PlatformReply<std::vector<engine::AchievementDefinition>> reply) {
  if (!reply.Data) return;  // a failed request: the table stays empty, progress is not asked for
  {
    std::lock_guard lock(b->tableMutex);
    for (const engine::AchievementDefinition& d : *reply.Data) b->achievements[d.Name] = Achievement{};
    b->defined = true;
  }
  b->platform->GetAllAchievementProgress(
      [b](engine::PlatformReply<std::vector<engine::AchievementProgress>> r) { OnProgress(b, std::move(r)); });
}

}  // namespace

OculusAchievement::OculusAchievement(engine::OnlinePlatform& platform, engine::TaskDispatcher& dispatcher)
    : backend(std::make_shared<Backend>(&platform, dispatcher.Queue())) {
  if (!platform.IsInitialized()) platform.Initialize();
  backend->worker.Post([b = backend] {
    b->platform->GetAllAchievementDefinitions(
        [b](engine::PlatformReply<std::vector<engine::AchievementDefinition>> r) { OnDefinitions(b, std::move(r)); });
  });
}

OculusAchievement::~OculusAchievement() { backend->worker.Stop(); }

void OculusAchievement::WaitUntilIdle() { backend->worker.WaitUntilIdle(); }

engine::Task<AchievementTable> OculusAchievement::GetAchievements() {
  return backend->worker.Run(backend->queue, [b = backend] {
    std::lock_guard lock(b->tableMutex);
    return b->achievements;
  });
}

engine::Task<bool> OculusAchievement::IsAchievementUnlocked(const std::string& achievementID) {
  return backend->worker.Run(backend->queue, [b = backend, achievementID] {
    std::lock_guard lock(b->tableMutex);
    auto it = b->achievements.find(achievementID);
    return it != b->achievements.end() && it->second.IsUnlocked;
  });
}

engine::Task<bool> OculusAchievement::UnlockAchievement(const std::string& achievementID) {
  engine::TaskCompletionSource<bool> done(backend->queue);
  backend->worker.Post([b = backend, done, achievementID] {
    bool defined = false, found = false, unlocked = false;
    {
      std::lock_guard lock(b->tableMutex);
      auto it = b->achievements.find(achievementID);
      defined = b->defined;
      found = it != b->achievements.end();
      unlocked = found && it->second.IsUnlocked;
    }
    // Before the definitions have arrived (a game started offline never gets them) the table
    // cannot tell: the platform, which knows them, decides, so that the unlock is not lost.
    if (defined && !found) {
      engine::Log::Warning("Achievement " + achievementID + " not found.");
      done.SetResult(false);
      return;
    }
    if (unlocked) {
      done.SetResult(true);
      return;
    }
    b->platform->UnlockAchievement(achievementID, [b, done, achievementID](engine::PlatformReply<bool> reply) {
      if (reply.IsError) {
        engine::Log::Error(reply.Error.Message);
      } else {
        std::lock_guard lock(b->tableMutex);
        auto it = b->achievements.find(achievementID);
        if (it != b->achievements.end())
          it->second = Achievement{it->second.ID, true, it->second.Count, std::chrono::system_clock::now()};
      }
      done.SetResult(!reply.IsError);
    });
  });
  return done.GetTask();
}

engine::Task<bool> OculusAchievement::AddCount(const std::string& achievementID, uint64_t count) {
  engine::TaskCompletionSource<bool> done(backend->queue);
  backend->worker.Post([platform = backend->platform, done, achievementID, count] {
    platform->AddAchievementCount(achievementID, count, [done](engine::PlatformReply<bool> reply) {
      if (reply.IsError) engine::Log::Error(reply.Error.Message);
      done.SetResult(!reply.IsError);
    });
  });
  return done.GetTask();
}

}  // namespace Achievement
