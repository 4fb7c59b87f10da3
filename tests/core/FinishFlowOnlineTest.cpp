#include "tests/core/CoreFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "engine/net/NetworkPlatform.h"
#include "engine/net/OnlinePlatform.h"
#include "engine/net/Outbox.h"
#include "engine/net/TaskDispatcher.h"

using engine::PlatformRequest;

namespace {

struct FinishFlowOnlineTest : CoreFixture {
  FinishFlowOnlineTest() : CoreFixture("oculus display") {}
  engine::OnlinePlatform& Platform() { return *session.Platform(); }

  /// Frames until `count` requests have been made since `from` (each step of the flow waits for
  /// the reply to the one before, which arrives on other threads), or two seconds have passed.
  void Settle(size_t from = 0, size_t count = 0) {
    auto& dispatcher = engine::TaskDispatcher::For(*world);
    for (int i = 0; i < 200; ++i) {
      Platform().WaitUntilIdle();
      dispatcher.WaitForWork(std::chrono::milliseconds(10));
      Frames(1);
      if (count && Platform().RequestLog().size() >= from + count) break;
    }
    Platform().WaitUntilIdle();
    Frames(2);
  }
  std::vector<engine::PlatformRequestRecord> Requests(size_t from) {
    auto all = Platform().RequestLog();
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
  }
  void Finish(int goals) {
    Level::Level& level = Play(1);
    PassParts(level, goals, false);
    level.SetTimePlayed(10.0f);
    level.FinishLevel(false);
  }
};

const char* kCounters[] = {"finish_5_rounds", "finish_15_rounds", "finish_50_rounds", "finish_100_rounds", "finish_250_rounds"};

}  // namespace

TEST_F(FinishFlowOnlineTest, TwoStarsSubmitTheScoreThenCountFiveRoundsInOrder) {
  ASSERT_TRUE(gm->Leaderboard);
  ASSERT_TRUE(gm->Achievement);
  Settle(0, 2);  // the achievement table: definitions, then progress
  size_t before = Platform().RequestLog().size();
  Finish(5);
  ASSERT_EQ(completed->Result.Stars, 2);
  Settle(before, 6);
  auto log = Requests(before);
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].Kind, PlatformRequest::SubmitRound) << "the score goes with the round that reached it";
  EXPECT_EQ(log[0].Name, "level_course_b");
  EXPECT_EQ(log[0].Amount, completed->Result.TotalPoints);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(log[1 + i].Kind, PlatformRequest::AddAchievementCount);
    EXPECT_EQ(log[1 + i].Name, kCounters[i]);
    EXPECT_EQ(log[1 + i].Amount, 1);
  }
}

TEST_F(FinishFlowOnlineTest, ThreeStarsUnlockFirst) {
  Settle(0, 2);
  size_t before = Platform().RequestLog().size();
  Finish(6);
  ASSERT_EQ(completed->Result.Stars, 3);
  Settle(before, 7);
  auto log = Requests(before);
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[1].Kind, PlatformRequest::UnlockAchievement);
  EXPECT_EQ(log[1].Name, "level_completed_with_3_stars");
  EXPECT_EQ(log[2].Name, "finish_5_rounds");
}

TEST_F(FinishFlowOnlineTest, ALostLevelStillSubmitsZeroAndCounts) {
  Settle(0, 2);
  size_t before = Platform().RequestLog().size();
  Level::Level& level = Play(1);
  level.FinishLevel(true);
  Settle(before, 6);
  auto log = Requests(before);
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].Amount, 0);
}

namespace {
using FinishFlowOffline = CoreFixture;  // a desktop display
}

TEST_F(FinishFlowOffline, OtherDisplaysSubmitNothingAndUnlockNothing) {
  EXPECT_FALSE(gm->Leaderboard);
  EXPECT_FALSE(gm->Achievement);
  size_t before = session.Platform()->RequestLog().size();
  Level::Level& level = Play(1);
  PassParts(level, 6, false);
  level.FinishLevel(false);
  Frames(30);
  EXPECT_GT(gm->Coins(), 0) << "coins are still banked";
  EXPECT_EQ(menu->GetActivePanel(), completed) << "the result is still shown";
  EXPECT_EQ(session.Platform()->RequestLog().size(), before);
}

// Quitting right after a course: the game ends in the frame its result shows, before any reply
// to the course's writes has come back. The policy awaits each write before the next, so the
// writes still to come are made as the game manager goes, and kept before the platform closes.
namespace {

std::string QuitDataDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("croquet-quit-" + std::to_string(::getpid()) + "-" + info->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

// A base before CoreFixture: the folder is there when the session is made.
struct QuitDataFolder {
  std::string dataDir = QuitDataDir();
  ~QuitDataFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }
};

struct FinishFlowQuitTest : QuitDataFolder, CoreFixture {
  explicit FinishFlowQuitTest(std::string url = {})
      : CoreFixture("oculus display", [&](app::SessionOptions& o) {
          o.dataDir = dataDir;
          o.online.url = url;
        }) {}

  /// Frames until the achievement table has its definitions and progress (an unlock before
  /// them is refused), as a player who has been in the lobby for a moment.
  void WaitForTheAchievementTable() {
    auto& dispatcher = engine::TaskDispatcher::For(*world);
    for (int i = 0; i < 50; ++i) {
      session.Platform()->WaitUntilIdle();
      dispatcher.WaitForWork(std::chrono::milliseconds(10));
      Frames(1);
    }
  }
  /// Finishes course_b with `goals` goals and quits in the same frame; the result's points.
  int64_t FinishAndQuit(int goals) {
    Level::Level& level = Play(1);
    PassParts(level, goals, false);
    level.SetTimePlayed(10.0f);
    level.FinishLevel(false);
    const int64_t points = completed->Result.TotalPoints;
    EXPECT_EQ(completed->Result.Stars, goals == kGoals ? 3 : 2);
    Quit();
    return points;
  }
};

}  // namespace

TEST_F(FinishFlowQuitTest, OnTheStandInTheScoreTheUnlockAndEveryCounterAreKept) {
  WaitForTheAchievementTable();
  const int64_t points = FinishAndQuit(kGoals);

  auto opened = engine::OnlinePlatform::Open((std::filesystem::path(dataDir) / engine::OnlinePlatform::kDefaultFileName).string());
  ASSERT_TRUE(opened) << opened.ErrorMessage();
  engine::OnlinePlatform& platform = *opened.Value();
  platform.Initialize();
  std::optional<std::vector<engine::LeaderboardEntry>> entries;
  std::optional<std::vector<engine::AchievementProgress>> progress;
  platform.GetLeaderboardEntries("level_course_b", 10, engine::LeaderboardFilter::AllPlayers, engine::LeaderboardStartAt::Top,
                                 [&](auto r) { entries = std::move(r.Data); });
  platform.GetAllAchievementProgress([&](auto r) { progress = std::move(r.Data); });
  platform.WaitUntilIdle();
  ASSERT_TRUE(entries && progress);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].Score, points);
  std::map<std::string, engine::AchievementProgress> byName;
  for (const auto& p : *progress) byName[p.Name] = p;
  EXPECT_TRUE(byName["level_completed_with_3_stars"].IsUnlocked);
  for (const char* counter : kCounters) EXPECT_EQ(byName[counter].Count, 1u) << counter;
}

namespace {
// A service that does not answer: a loopback port nobody listens on.
std::string NobodyListening() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return "http://127.0.0.1:" + std::to_string(port);
}
struct FinishFlowQuitOfflineTest : FinishFlowQuitTest {
  FinishFlowQuitOfflineTest() : FinishFlowQuitTest(NobodyListening()) {}
};
}  // namespace

TEST_F(FinishFlowQuitOfflineTest, OfflineTheRoundTheUnlockAndEveryCounterWaitInTheOutboxInOrder) {
  ASSERT_TRUE(session.Platform() && session.Platform()->Network());
  // Three stars: offline the achievement table never gets its definitions, and the unlock goes
  // to the outbox all the same.
  FinishAndQuit(kGoals);

  auto box = engine::Outbox::Open((std::filesystem::path(dataDir) / engine::Outbox::kDefaultFileName).string());
  ASSERT_TRUE(box) << box.ErrorMessage();
  // The round goes from the leaderboard's worker, which compresses it first: it may come before
  // or after the achievements, which keep the policy's order.
  std::vector<std::string> achievements;
  int rounds = 0;
  for (const engine::OutboxItem& item : box.Value()->Items()) {
    if (item.Path.rfind("/v1/leaderboards/level_course_b/submissions?", 0) == 0 && !item.BodyFile.empty()) ++rounds;
    else achievements.push_back(item.Path);
  }
  EXPECT_EQ(rounds, 1) << "the round waits beside the outbox";
  ASSERT_EQ(achievements.size(), 6u);
  EXPECT_EQ(achievements[0], "/v1/me/achievements/level_completed_with_3_stars/unlock");
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(achievements[1 + i], "/v1/me/achievements/" + std::string(kCounters[i]) + "/count");
}
