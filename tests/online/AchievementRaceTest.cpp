// Built with ThreadSanitizer (see CMakeLists.txt): the achievement table is written by the
// platform's reply thread while the service's worker and other threads read it. Any report ends
// the process with status 66, which fails the test.
#if !defined(__SANITIZE_THREAD__)
#error "this test only means something when compiled with -fsanitize=thread"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/net/OnlinePlatform.h"
#include "engine/net/TaskDispatcher.h"
#include "engine/scene/World.h"
#include "online/OculusAchievement.h"

namespace {

const std::vector<std::string> kNames = {"level_completed_with_3_stars",
                                         "finish_5_rounds",
                                         "finish_15_rounds",
                                         "finish_50_rounds",
                                         "finish_100_rounds",
                                         "finish_250_rounds"};

// Reads every field, so that a copy racing with a writer would be seen.
size_t Touch(const Achievement::AchievementTable& table) {
  size_t sum = 0;
  for (const auto& [name, a] : table)
    sum += name.size() + a.ID.size() + (a.IsUnlocked ? 1 : 0) + a.Count +
           static_cast<size_t>(a.UnlockTime.time_since_epoch().count() & 1);
  return sum;
}

}  // namespace

TEST(AchievementRace, RepliesAndReadersShareTheTableWithoutADataRace) {
  engine::Log::SetConsoleEnabled(false);  // unlocks made before the definitions warn, by design
  engine::World world;
  engine::TaskDispatcher& dispatcher = engine::TaskDispatcher::For(world);

  for (int round = 0; round < 8; ++round) {
    // A fresh platform each round, so that every round has definitions, progress and unlock
    // replies writing the table while it is being read.
    auto opened = engine::OnlinePlatform::Open(":memory:");
    ASSERT_TRUE(opened) << opened.ErrorMessage();
    engine::OnlinePlatform& platform = *opened.Value();
    ASSERT_TRUE(platform.SeedAchievementProgress({"finish_5_rounds", 2, false, 0}));
    Achievement::OculusAchievement service(platform, dispatcher);

    std::atomic<bool> stop{false};
    std::atomic<size_t> touched{0};
    std::thread reader([&] {
      while (!stop.load()) {
        engine::Task<Achievement::AchievementTable> table = service.GetAchievements();
        engine::Task<bool> unlocked = service.IsAchievementUnlocked(kNames[touched % kNames.size()]);
        while (!table.IsCompleted() || !unlocked.IsCompleted()) std::this_thread::yield();
        touched += Touch(table.Result()) + (unlocked.Result() ? 1 : 0);
      }
    });

    std::vector<engine::Task<bool>> unlocks;
    size_t seenOnMain = 0;
    bool allUnlocked = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!allUnlocked && std::chrono::steady_clock::now() < deadline) {
      for (const std::string& name : kNames) unlocks.push_back(service.UnlockAchievement(name));
      engine::Task<Achievement::AchievementTable> table = service.GetAchievements();
      bool continued = false;
      table.Then([&](const engine::Task<Achievement::AchievementTable>& t) {
        seenOnMain += Touch(t.Result());
        continued = true;
      });
      // Paced on its own request, so that the main thread cannot outrun the service's worker.
      while (!continued && std::chrono::steady_clock::now() < deadline) {
        world.RunFrame(1.0 / 90.0);
        std::this_thread::yield();
      }
      if (!continued) break;
      const Achievement::AchievementTable& t = table.Result();
      allUnlocked = t.size() == kNames.size();
      for (const auto& [name, a] : t) allUnlocked = allUnlocked && a.IsUnlocked;
    }
    // On a loaded machine the main thread can get every unlock through before the reader has
    // run once: let it read at least one table before it stops.
    while (touched.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_TRUE(allUnlocked) << "round " << round;
    EXPECT_GT(touched.load(), 0u);
    EXPECT_GT(seenOnMain, 0u);
    for (auto& u : unlocks) {
      while (!u.IsCompleted()) std::this_thread::yield();
    }
    world.RunFrame(1.0 / 90.0);
  }
  engine::Log::SetConsoleEnabled(true);
}
