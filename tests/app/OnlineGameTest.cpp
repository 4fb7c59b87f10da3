// The game on the online service, as players meet it: real game processes (the bot plays them
// from the default start through the menus and the hands) against a real croquet-server on a
// real Redis, with the server killed and the network cut while they play; and the game without
// --online, on the stand-in file as before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/NetworkPlatform.h"
#include "engine/net/OnlinePlatform.h"
#include "engine/net/TaskDispatcher.h"
#include "engine/scene/World.h"
#include "online/OculusLeaderboard.h"
#include "tests/support/CutProxy.h"
#include "tests/support/LocalService.h"
#include "tests/support/OnlineFixture.h"

namespace {

namespace fs = std::filesystem;

// One run of the croquet program; `onLine` sees each line it prints, on a thread of its own.
class GameRun {
 public:
  GameRun(const std::vector<std::string>& args, const fs::path& log, std::function<void(const std::string&)> onLine) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      FILE* err = std::fopen(log.c_str(), "w");
      if (err) ::dup2(::fileno(err), 2);
      ::close(out[0]);
      std::vector<char*> argv{const_cast<char*>(CROQUET_PROGRAM)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    reader = std::thread([fd = out[0], onLine = std::move(onLine)] {
      std::string line;
      char c;
      while (::read(fd, &c, 1) == 1) {
        if (c != '\n') {
          line += c;
          continue;
        }
        if (onLine) onLine(line);
        line.clear();
      }
      ::close(fd);
    });
  }
  ~GameRun() {
    if (pid > 0 && !waited) {
      ::kill(pid, SIGKILL);
      Wait();
    }
  }
  /// The exit status, or -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    waited = true;
    if (reader.joinable()) reader.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid = -1;
  bool waited = false;
  std::thread reader;
};

// Whether the game itself delivered writes once the service answered again, before it quit.
bool DeliveredAfterOutage(const fs::path& data) {
  std::ifstream in(data / "croquet.log");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find("cannot take writes now") != std::string::npos && text.find("answers again") != std::string::npos;
}

// How many levels the game finished (its finish flow, which submits the score and adds to the
// counters), from its log.
int FinishFlows(const fs::path& log) {
  std::ifstream in(log);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find("Gamemanager: Finished Level with Stats:") != std::string::npos;
  return n;
}

// A line of the bot's for a finished course (the tutorial only passes; the bot may play a course
// again for stars).
bool IsFinishedCourse(const std::string& line) { return line.find("\"result\":\"finished\"") != std::string::npos; }

// The bot finishes a course about every tenth of a second, many times faster than a person: the
// service's limit per player is raised for it, so that a backlog after an outage drains quickly.
tests::LocalServiceOptions BotService() {
  tests::LocalServiceOptions o;
  o.serverArgs = {"--rate-limit", "2000"};
  return o;
}

struct OnlineGameTest : online_test::OnlineFixture {
  void SetUp() override {
    if (tests::RedisServerProgram().empty()) GTEST_SKIP() << "redis-server is not installed (scripts/install-deps.sh)";
  }

  std::vector<std::string> PlayArgs(const fs::path& data, const std::string& url, const std::string& name, int rounds = 1) {
    return {"--headless", "--autoplay",    "2", "--rounds", std::to_string(rounds), "--data-dir", data.string(), "--online",
            url,          "--player-name", name};
  }

  // The player of `data` as the game meets the service: its platform (its account, its outbox).
  std::unique_ptr<engine::OnlinePlatform> Player(const fs::path& data, const std::string& url, const std::string& name) {
    engine::NetworkPlatformSettings s;
    s.Url = url;
    s.DataDir = data.string();
    s.PlayerName = name;
    auto p = engine::OnlinePlatform::Connect(s);
    EXPECT_TRUE(p) << p.ErrorMessage();
    return p ? std::move(p.Value()) : nullptr;
  }

  // What the level panel of that player shows of course 02, in `view`: "rank name" lines.
  std::vector<std::string> Board(engine::OnlinePlatform& player, Leaderboard::View view) {
    Leaderboard::OculusLeaderboard board(player, dispatcher);
    std::vector<std::string> out;
    for (const Leaderboard::Entry& e : Await(board.GetEntries("02", 10, view)))
      out.push_back(std::to_string(e.Rank) + " " + e.PlayerName);
    return out;
  }

  // The count of one achievement on the service, for that player.
  uint64_t Count(engine::OnlinePlatform& player, const std::string& name) {
    std::optional<std::vector<engine::AchievementProgress>> progress;
    std::atomic<bool> done{false};
    player.Initialize();
    player.GetAllAchievementProgress([&](engine::PlatformReply<std::vector<engine::AchievementProgress>> r) {
      progress = std::move(r.Data);
      done = true;
    });
    player.WaitUntilIdle();
    EXPECT_TRUE(progress.has_value());
    for (const auto& p : progress.value_or(std::vector<engine::AchievementProgress>{}))
      if (p.Name == name) return p.Count;
    return 0;
  }

  void ExpectDeliveredOnce(const fs::path& data, const std::string& url, const std::string& name, int finished) {
    std::unique_ptr<engine::OnlinePlatform> player = Player(data, url, name);
    ASSERT_TRUE(player);
    std::printf("%zu write(s) were still queued when the game quit\n", player->Network()->QueuedWrites());
    // What the game could not send before it quit goes now, from its own outbox.
    EXPECT_TRUE(player->Network()->WaitUntilDelivered(60000)) << player->Network()->QueuedWrites() << " still queued";
    ASSERT_GT(finished, 0);
    // Each finished level adds one to each counter, the five one after another, each awaiting
    // the one before; the bot quits as soon as its last course is over, and the game makes what
    // that course's chain has left as it quits. A write made twice would count more than the
    // courses; one lost, fewer.
    for (const char* counter :
         {"finish_5_rounds", "finish_15_rounds", "finish_50_rounds", "finish_100_rounds", "finish_250_rounds"})
      EXPECT_EQ(Count(*player, counter), static_cast<uint64_t>(finished)) << counter << ": each finished course once";
    EXPECT_EQ(Board(*player, Leaderboard::View::Top), (std::vector<std::string>{"1 " + name}));
  }
};

TEST_F(OnlineGameTest, TwoGamesOnOneServerSeeEachOtherWithRanksInEveryView) {
  tests::LocalService service;
  ASSERT_EQ(service.Start(), "");
  const fs::path ann = dir / "ann", bea = dir / "bea";
  {
    GameRun a(PlayArgs(ann, service.Url(), "Ann"), dir / "ann.log", nullptr);
    GameRun b(PlayArgs(bea, service.Url(), "Bea"), dir / "bea.log", nullptr);
    ASSERT_EQ(a.Wait(), 0);
    ASSERT_EQ(b.Wait(), 0);
  }
  // The bot plays the same strokes in both games: one score, ranked by the earlier entry.
  for (const auto& [data, name] : {std::pair{ann, "Ann"}, std::pair{bea, "Bea"}}) {
    std::unique_ptr<engine::OnlinePlatform> player = Player(data, service.Url(), name);
    ASSERT_TRUE(player);
    for (Leaderboard::View view : {Leaderboard::View::Combined, Leaderboard::View::Top, Leaderboard::View::Surrounding}) {
      std::vector<std::string> rows = Board(*player, view);
      ASSERT_EQ(rows.size(), 2u) << name << " in view " << static_cast<int>(view);
      EXPECT_EQ(rows[0].substr(0, 2), "1 ");
      EXPECT_EQ(rows[1].substr(0, 2), "2 ");
      std::sort(rows.begin(), rows.end(), [](const std::string& x, const std::string& y) { return x.substr(2) < y.substr(2); });
      EXPECT_EQ(rows[0].substr(2) + rows[1].substr(2), "AnnBea") << name << " in view " << static_cast<int>(view);
    }
  }
}

TEST_F(OnlineGameTest, AServerKilledDuringPlayGetsTheQueuedWritesAfterItsRestartEachOnce) {
  tests::LocalService service(BotService());
  ASSERT_EQ(service.Start(), "");
  const fs::path data = dir / "ann";
  std::atomic<int> finished{0};
  std::atomic<bool> killed{false}, restarted{false};
  {
    GameRun game(PlayArgs(data, service.Url(), "Ann", 30), dir / "ann.log", [&](const std::string& line) {
      if (!IsFinishedCourse(line)) return;
      const int n = ++finished;
      if (n == 1) {
        service.KillServer(0);
        killed = true;
      } else if (n == 15) {
        restarted = service.StartServer(0).empty();
      }
    });
    EXPECT_EQ(game.Wait(), 0) << "the game stopped playing; see " << (dir / "ann.log");
  }
  ASSERT_TRUE(killed);
  ASSERT_TRUE(restarted);
  EXPECT_GT(finished, 15) << "the game played on after the restart";
  EXPECT_TRUE(DeliveredAfterOutage(data));
  ExpectDeliveredOnce(data, service.Url(), "Ann", FinishFlows(dir / "ann.log"));
}

TEST_F(OnlineGameTest, TheNetworkCutDuringPlayDelaysTheWritesAndLosesNoneOrDoublesAny) {
  // A minute's cut: CROQUET_NETWORK_CUT_SECONDS=60 (docs/online.md); a few seconds in the suite,
  // but longer than the game's read timeout (5 s): a delivery under way when the cut begins
  // waits that long for its answer, so a shorter cut can end before any write has failed.
  const char* env = std::getenv("CROQUET_NETWORK_CUT_SECONDS");
  const int cutSeconds = env ? std::max(1, std::atoi(env)) : 7;
  tests::LocalService service(BotService());
  ASSERT_EQ(service.Start(), "");
  tests::CutProxy network(service.Port());
  const fs::path data = dir / "ann";
  std::atomic<int> finished{0}, finishedAtHeal{0};
  std::thread cutter;
  {
    // Enough rounds that the game is still playing when the cut ends.
    const int rounds = 40 + 25 * cutSeconds;
    GameRun game(PlayArgs(data, network.Url(), "Ann", rounds), dir / "ann.log", [&](const std::string& line) {
      if (IsFinishedCourse(line) && ++finished == 1) {
        network.Cut(true);
        cutter = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::seconds(cutSeconds));
          finishedAtHeal = finished.load();
          network.Cut(false);
        });
      }
    });
    EXPECT_EQ(game.Wait(), 0) << "the game stopped playing; see " << (dir / "ann.log");
  }
  EXPECT_GT(finishedAtHeal, 1) << "the game played on during the cut";
  EXPECT_GT(finished, finishedAtHeal) << "the game played on after the cut";
  ASSERT_TRUE(cutter.joinable());
  cutter.join();
  EXPECT_TRUE(DeliveredAfterOutage(data));
  ExpectDeliveredOnce(data, network.Url(), "Ann", FinishFlows(dir / "ann.log"));
}

TEST_F(OnlineGameTest, WithoutOnlineTheGameKeepsItsLeaderboardInTheStandInFile) {
  const fs::path data = dir / "local";
  {
    GameRun game({"--headless", "--autoplay", "2", "--data-dir", data.string()}, dir / "local.log", nullptr);
    ASSERT_EQ(game.Wait(), 0);
  }
  EXPECT_FALSE(fs::exists(data / engine::NetworkPlatform::kAccountFileName));
  EXPECT_FALSE(fs::exists(data / engine::Outbox::kDefaultFileName));
  auto local = engine::OnlinePlatform::Open((data / engine::OnlinePlatform::kDefaultFileName).string());
  ASSERT_TRUE(local);
  EXPECT_EQ(Board(*local.Value(), Leaderboard::View::Top), (std::vector<std::string>{"1 Player"}));
}

}  // namespace
