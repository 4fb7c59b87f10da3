// The online platform's network backend on its own: which service URLs it takes, TLS with a
// checked certificate, and the outbox, which keeps every write through a killed game (also one
// killed while its reads wait on a cut network) and a damaged file and delivers each once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/net/NetworkPlatform.h"
#include "engine/net/OnlinePlatform.h"
#include "engine/net/Outbox.h"
#include "tests/support/CutProxy.h"
#include "tests/support/LocalService.h"
#include "tests/support/OnlineFixture.h"

namespace {

namespace fs = std::filesystem;

struct NetworkPlatformTest : online_test::OnlineFixture {
  engine::NetworkPlatformSettings Settings(const std::string& url) {
    engine::NetworkPlatformSettings s;
    s.Url = url;
    s.DataDir = (dir / "player").string();
    s.PlayerName = "Ann";
    s.RetryFirstMs = 50;
    s.RetryMostMs = 200;
    return s;
  }
  bool HaveRedis() { return !tests::RedisServerProgram().empty(); }
};

TEST_F(NetworkPlatformTest, TakesHttpsAnywhereAndPlainHttpOnTheLoopbackOnly) {
  const std::pair<const char*, bool> urls[] = {
      {"https://scores.example.org", true},
      {"https://scores.example.org:8443/", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost:8080", true},
      {"http://[::1]:8080", true},
      {"http://scores.example.org", false},
      {"http://10.0.0.7:8080", false},
      {"ftp://127.0.0.1", false},
      {"https://", false},
      {"https://host/path?x", false},
      {"127.0.0.1:8080", false},
  };
  for (const auto& [url, ok] : urls) {
    auto p = engine::NetworkPlatform::Open(Settings(url));
    EXPECT_EQ(static_cast<bool>(p), ok) << url << ": " << (p ? "" : p.ErrorMessage());
  }
  engine::NetworkPlatformSettings noDir = Settings("http://127.0.0.1:8080");
  noDir.DataDir.clear();
  EXPECT_FALSE(engine::NetworkPlatform::Open(noDir));
}

TEST_F(NetworkPlatformTest, OverTlsTheServiceCertificateIsCheckedBeforeAnythingIsSent) {
  if (!HaveRedis()) GTEST_SKIP() << "redis-server is not installed (scripts/install-deps.sh)";
  fs::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
      "-addext subjectAltName=DNS:localhost -keyout " +
      key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a certificate";
  tests::LocalServiceOptions options;
  options.certFile = cert;
  options.keyFile = key;
  tests::LocalService service(options);
  ASSERT_EQ(service.Start(), "");

  // A client that does not trust the certificate sends nothing: no player is registered.
  {
    auto p = engine::NetworkPlatform::Open(Settings(service.Url()));
    ASSERT_TRUE(p);
    auto read = p.Value()->ReadEntries("level_1", 10, engine::LeaderboardStartAt::Top, 0);
    ASSERT_FALSE(read);
    EXPECT_NE(read.ErrorMessage().find("certificate"), std::string::npos) << read.ErrorMessage();
    EXPECT_EQ(p.Value()->KnownUser().ID, 0u);
  }
  engine::NetworkPlatformSettings trusting = Settings(service.Url());
  trusting.CaFile = cert;
  auto p = engine::NetworkPlatform::Open(trusting);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p.Value()->WriteEntry("level_1", 0, 4200, {1, 2, 3}, false, 0));
  ASSERT_TRUE(p.Value()->WaitUntilDelivered(10000));
  auto read = p.Value()->ReadEntries("level_1", 10, engine::LeaderboardStartAt::Top, 0);
  ASSERT_TRUE(read) << read.ErrorMessage();
  ASSERT_EQ(read.Value().size(), 1u);
  EXPECT_EQ(read.Value()[0].Score, 4200);
  EXPECT_EQ(read.Value()[0].User.DisplayName, "Ann");
  EXPECT_EQ(read.Value()[0].ExtraData, (std::vector<uint8_t>{1, 2, 3}));

  // The server itself will not serve plain HTTP beyond the loopback address.
  const std::string plain = std::string(CROQUET_SERVER_PROGRAM) + " --listen 0.0.0.0 --port 0 2>/dev/null";
  const int status = std::system(plain.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST_F(NetworkPlatformTest, WritesMadeWhileTheServiceIsDownSurviveAKilledGameAndArriveOnce) {
  if (!HaveRedis()) GTEST_SKIP() << "redis-server is not installed (scripts/install-deps.sh)";
  tests::LocalService service;
  ASSERT_EQ(service.Start(), "");
  const std::string url = service.Url();
  service.KillServer(0);

  // A game process makes its writes with the service down, then is killed.
  const pid_t child = ::fork();
  if (child == 0) {
    auto p = engine::NetworkPlatform::Open(Settings(url));
    if (!p) ::_exit(3);
    p.Value()->WriteEntry("level_2", 0, 700, {}, false, 0);
    p.Value()->AddCount(0, "finish_5_rounds", 1, 0);
    p.Value()->AddCount(0, "finish_5_rounds", 1, 0);
    p.Value()->Unlock(0, "level_completed_with_3_stars", 0);
    ::kill(::getpid(), SIGKILL);
    ::_exit(4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not get as far as its writes";

  // A torn line at the end, as a crash in the middle of an append leaves it.
  const fs::path outbox = dir / "player" / engine::Outbox::kDefaultFileName;
  std::ofstream(outbox, std::ios::app) << R"({"put":99,"server":")" << url << R"(","meth)";

  ASSERT_EQ(service.StartServer(0), "");
  auto p = engine::NetworkPlatform::Open(Settings(url));
  ASSERT_TRUE(p) << p.ErrorMessage();
  EXPECT_EQ(log.Lines(engine::LogLevel::Warning).size(), 1u);
  ASSERT_TRUE(p.Value()->WaitUntilDelivered(10000)) << p.Value()->QueuedWrites() << " still queued";
  auto progress = p.Value()->Progress(0);
  ASSERT_TRUE(progress) << progress.ErrorMessage();
  std::map<std::string, engine::AchievementProgress> byName;
  for (const auto& a : progress.Value()) byName[a.Name] = a;
  EXPECT_EQ(byName["finish_5_rounds"].Count, 2u);
  EXPECT_TRUE(byName["level_completed_with_3_stars"].IsUnlocked);
  auto board = p.Value()->ReadEntries("level_2", 10, engine::LeaderboardStartAt::CenteredOnViewer, 0);
  ASSERT_TRUE(board);
  ASSERT_EQ(board.Value().size(), 1u);
  EXPECT_EQ(board.Value()[0].Score, 700);

  // Reopened, the outbox is empty: nothing goes twice.
  p = engine::NetworkPlatform::Open(Settings(url));
  ASSERT_TRUE(p);
  EXPECT_EQ(p.Value()->QueuedWrites(), 0u);
  progress = p.Value()->Progress(0);
  ASSERT_TRUE(progress);
  for (const auto& a : progress.Value())
    if (a.Name == "finish_5_rounds") {
      EXPECT_EQ(a.Count, 2u);
    }
}

TEST_F(NetworkPlatformTest, AWriteMadeWhileReadsHangOnACutNetworkIsKeptAtOnceAndSurvivesAKill) {
  if (!HaveRedis()) GTEST_SKIP() << "redis-server is not installed (scripts/install-deps.sh)";
  tests::LocalService service;
  ASSERT_EQ(service.Start(), "");
  tests::CutProxy network(service.Port());
  network.Cut(true);
  engine::NetworkPlatformSettings settings = Settings(network.Url());
  settings.ReadTimeoutMs = 60000;  // a read waits out the cut: the write must not wait for it

  // A game process on the cut network asks for three leaderboards (the level panel, the
  // achievement table), then finishes a course: a score and a counter. Each write's reply says
  // how many reads had been answered by then; after both it waits to be killed.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    auto connected = engine::OnlinePlatform::Connect(settings);
    if (!connected) ::_exit(3);
    engine::OnlinePlatform& p = *connected.Value();
    p.Initialize();
    std::atomic<int> readsAnswered{0};
    for (const char* board : {"level_4", "level_5", "level_6"})
      p.GetLeaderboardEntries(board, 10, engine::LeaderboardFilter::AllPlayers, engine::LeaderboardStartAt::Top,
                              [&](auto) { ++readsAnswered; });
    auto tell = [&](engine::PlatformReply<bool> r) {
      const char line[2] = {static_cast<char>(r.IsError ? 'E' : '0' + readsAnswered.load()), '\n'};
      if (::write(report[1], line, 2) != 2) ::_exit(5);
    };
    p.WriteLeaderboardEntry("level_4", 900, {}, false, tell);
    p.AddAchievementCount("finish_5_rounds", 1, tell);
    for (;;) ::pause();
  }
  ::close(report[1]);
  std::string told;
  for (char c; told.size() < 4;) {
    // A guard against a hang only: the reads wait a minute, the writes nothing.
    pollfd wait{report[0], POLLIN, 0};
    if (::poll(&wait, 1, 30000) != 1 || ::read(report[0], &c, 1) != 1) break;
    told += c;
  }
  ::close(report[0]);
  // In the outbox while the reads still wait, before the process is killed.
  std::ifstream in(dir / "player" / engine::Outbox::kDefaultFileName);
  const std::string outbox((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the game process ended before it was killed: " << status;
  EXPECT_EQ(told, "0\n0\n") << "each write answered while no read had been (0), after the reads, or with an error (E)";
  EXPECT_NE(outbox.find("/v1/leaderboards/level_4/entries"), std::string::npos) << outbox;
  EXPECT_NE(outbox.find("/v1/me/achievements/finish_5_rounds/count"), std::string::npos) << outbox;

  // The network back, the game started again on the same data: both writes arrive, once.
  network.Cut(false);
  for (int run = 0; run < 2; ++run) {
    auto p = engine::NetworkPlatform::Open(settings);
    ASSERT_TRUE(p) << p.ErrorMessage();
    if (run == 0) {
      ASSERT_EQ(p.Value()->QueuedWrites(), 2u);
    }
    ASSERT_TRUE(p.Value()->WaitUntilDelivered(20000)) << p.Value()->QueuedWrites() << " still queued";
    auto progress = p.Value()->Progress(0);
    ASSERT_TRUE(progress) << progress.ErrorMessage();
    for (const auto& a : progress.Value())
      if (a.Name == "finish_5_rounds") {
        EXPECT_EQ(a.Count, 1u) << "run " << run;
      }
    auto board = p.Value()->ReadEntries("level_4", 10, engine::LeaderboardStartAt::Top, 0);
    ASSERT_TRUE(board) << board.ErrorMessage();
    ASSERT_EQ(board.Value().size(), 1u);
    EXPECT_EQ(board.Value()[0].Score, 900);
  }
}

TEST_F(NetworkPlatformTest, AnOutboxOfGarbageKeepsWhatItCanReadAndSetsTheFileAside) {
  fs::create_directories(dir);
  const fs::path file = dir / "outbox.jsonl";
  std::ofstream(file) << R"({"put":1,"server":"s","method":"POST","path":"/a","body":"{}"})"
                      << "\n"
                      << "\x01\x02 not json at all\n"
                      << R"({"put":2,"server":"s","method":"POST","path":"/b","body":"{}"})"
                      << "\n"
                      << R"({"put":"three"})"
                      << "\n"
                      << R"({"done":1})"
                      << "\n";
  auto box = engine::Outbox::Open(file.string());
  ASSERT_TRUE(box) << box.ErrorMessage();
  EXPECT_EQ(box.Value()->Size(), 1u);
  ASSERT_TRUE(box.Value()->Front("s"));
  EXPECT_EQ(box.Value()->Front("s")->Path, "/b");
  ASSERT_EQ(log.Lines(engine::LogLevel::Warning).size(), 1u);
  EXPECT_NE(log.Lines(engine::LogLevel::Warning)[0].find("2 unreadable line(s)"), std::string::npos);
  int aside = 0;
  for (const auto& e : fs::directory_iterator(dir)) aside += e.path().filename().string().rfind("outbox.jsonl.bad-", 0) == 0;
  EXPECT_EQ(aside, 1);
  // New writes follow the kept one, and survive a reopening in order.
  ASSERT_TRUE(box.Value()->Put({0, "s", "POST", "/c", "{}"}));
  box.Value().reset();
  auto again = engine::Outbox::Open(file.string());
  ASSERT_TRUE(again);
  EXPECT_EQ(again.Value()->Size(), 2u);
  EXPECT_EQ(again.Value()->Front("s")->Path, "/b");
}

}  // namespace
