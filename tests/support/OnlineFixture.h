// A world with a task dispatcher and an online platform stand-in in a temporary folder, for the
// online services' tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/net/OnlinePlatform.h"
#include "engine/net/TaskDispatcher.h"
#include "engine/scene/World.h"

namespace online_test {

/// Collects log lines (from any thread) while alive; keeps the console quiet.
class LogCapture {
 public:
  LogCapture() {
    engine::Log::SetConsoleEnabled(false);
    sink = engine::Log::AddSink([this](engine::LogLevel level, std::string_view text) {
      std::lock_guard lock(mutex);
      lines.push_back({level, std::string(text)});
    });
  }
  ~LogCapture() {
    engine::Log::RemoveSink(sink);
    engine::Log::SetConsoleEnabled(true);
  }
  std::vector<std::string> Lines(engine::LogLevel level) const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.level == level) out.push_back(l.text);
    return out;
  }
  int Count(engine::LogLevel level, const std::string& text) const {
    int n = 0;
    for (const auto& l : Lines(level)) n += l == text ? 1 : 0;
    return n;
  }

 private:
  struct Line {
    engine::LogLevel level;
    std::string text;
  };
  mutable std::mutex mutex;
  std::vector<Line> lines;
  int sink = 0;
};

struct OnlineFixture : ::testing::Test {
  LogCapture log;
  std::filesystem::path dir;
  engine::World world;
  engine::TaskDispatcher& dispatcher = engine::TaskDispatcher::For(world);
  std::unique_ptr<engine::OnlinePlatform> platform;

  OnlineFixture() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("croquet-online-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(dir);
    auto opened = engine::OnlinePlatform::Open((dir / engine::OnlinePlatform::kDefaultFileName).string());
    if (!opened) ADD_FAILURE() << opened.ErrorMessage();
    else platform = std::move(opened.Value());
  }
  ~OnlineFixture() override {
    platform.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  /// Runs frames (sleeping a little between them, as replies come from other threads) until
  /// `done()` holds; fails the test after a generous deadline instead of hanging.
  template <class Predicate>
  bool RunFramesUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "timed out waiting for the online platform";
        return false;
      }
      world.RunFrame(1.0 / 90.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  /// The value of `task` once it has completed, frames running meanwhile.
  template <class T>
  T Await(const engine::Task<T>& task) {
    RunFramesUntil([&] { return task.IsCompleted(); });
    if constexpr (!std::is_void_v<T>) return task.Result();
    else task.Result();
  }

  void Seed(const std::string& board, uint64_t id, const std::string& name, int64_t score) {
    ASSERT_TRUE(platform->SeedLeaderboardEntry(board, {id, name}, score, 1000));
  }
  uint64_t Me() const { return platform->LocalUser().ID; }
};

}  // namespace online_test
