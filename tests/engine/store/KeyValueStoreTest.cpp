#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/base/Log.h"
#include "engine/store/KeyValueStore.h"

#include <sqlite3.h>

using engine::KeyValueStore;

namespace {

struct StoreTest : ::testing::Test {
  std::filesystem::path dir;
  std::string path;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("croquet-store-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    path = (dir / "save.db").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::unique_ptr<KeyValueStore> Open() {
    auto r = KeyValueStore::Open(path);
    EXPECT_TRUE(r) << r.ErrorMessage();
    return r ? std::move(r.Value()) : nullptr;
  }
};

}  // namespace

TEST_F(StoreTest, TypedReadsDefaultsAndReopen) {
  {
    auto s = Open();
    EXPECT_EQ(s->GetInt("Coins", 0), 0);
    EXPECT_FLOAT_EQ(s->GetFloat("TrackingOffset", 0.25f), 0.25f);
    EXPECT_FALSE(s->HasKey("equipped_Ball"));
    s->SetInt("Coins", 235);
    s->SetFloat("RacketAngle", 315.0f);
    s->SetString("equipped_Ball", "ball_red");
    EXPECT_EQ(s->GetInt("Coins"), 235) << "writes are visible at once";
    EXPECT_EQ(s->GetString("Coins", "none"), "none") << "another type reads as the default";
    ASSERT_TRUE(s->Flush());
    s->SetInt("Coins", 999);  // never flushed
  }
  auto s = Open();
  EXPECT_EQ(s->GetInt("Coins"), 235);
  EXPECT_FLOAT_EQ(s->GetFloat("RacketAngle"), 315.0f);
  EXPECT_EQ(s->GetString("equipped_Ball"), "ball_red");
  EXPECT_TRUE(s->HasKey("equipped_Ball"));
}

TEST_F(StoreTest, DamagedOrForeignFilesAreMovedAsideAndAFreshStoreStarts) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string truncated;
  {
    auto s = Open();
    for (int i = 0; i < 200; ++i) s->SetInt("Level_" + std::to_string(i) + "_Stars", 3);
    ASSERT_TRUE(s->Flush());
  }
  {
    std::ifstream in(path, std::ios::binary);
    truncated.assign(std::istreambuf_iterator<char>(in), {});
    truncated.resize(truncated.size() / 2 + 7);
  }
  const Case cases[] = {{"garbage", std::string(4096, '\x5a')}, {"truncated", truncated}, {"empty", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::vector<std::string> warnings;
    int sink = engine::Log::AddSink([&](engine::LogLevel l, std::string_view t) {
      if (l == engine::LogLevel::Warning) warnings.emplace_back(t);
    });
    engine::Log::SetConsoleEnabled(false);
    auto s = Open();
    engine::Log::SetConsoleEnabled(true);
    engine::Log::RemoveSink(sink);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetInt("Level_3_Stars", 0), 0);
    s->SetInt("Coins", 5);
    EXPECT_TRUE(s->Flush());
    if (c.bytes.empty()) continue;  // an empty file is simply a new database
    EXPECT_FALSE(warnings.empty());
    bool keptAside = false;
    for (auto& e : std::filesystem::directory_iterator(dir))
      keptAside |= e.path().filename().string().find(".bad-") != std::string::npos;
    EXPECT_TRUE(keptAside) << "the bad file is kept for inspection";
  }
  // A database of some other program is not ours either, even though SQLite opens it happily.
  for (auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
  sqlite3* foreign = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &foreign), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(foreign, "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('x')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(foreign);
  engine::Log::SetConsoleEnabled(false);
  auto s = Open();
  engine::Log::SetConsoleEnabled(true);
  ASSERT_NE(s, nullptr);
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) files += e.path().filename().string().find(".bad-") != std::string::npos;
  EXPECT_EQ(files, 1u) << "the other program's file is kept aside, not written over";
}

TEST_F(StoreTest, EveryDamagedFileIsKeptEvenWithinOneSecond) {
  // Set aside twice in a row: the second must not take the first one's name and replace it.
  std::vector<std::string> kept;
  for (const char* garbage : {"first damaged file", "second damaged file"}) {
    std::ofstream(path, std::ios::binary) << std::string(garbage) + std::string(4096, 'x');
    engine::Log::SetConsoleEnabled(false);
    auto s = Open();
    engine::Log::SetConsoleEnabled(true);
    ASSERT_NE(s, nullptr);
  }
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().find(".bad-") == std::string::npos) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kept.push_back(text.substr(0, text.find('x')));
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first damaged file", "second damaged file"}));
}

// A writer process is killed at random moments; what it flushed must survive, and every flush
// is all or nothing (two keys written in one flush always agree).
TEST_F(StoreTest, FlushedDataSurvivesAWriterKilledAtRandomMoments) {
  std::mt19937 rng(1234);
  int lastAcknowledged = -1;
  for (int round = 0; round < 12; ++round) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipefd[0]);
      auto r = KeyValueStore::Open(path);
      if (!r) _exit(3);
      auto& s = *r.Value();
      for (int i = s.GetInt("a", 0) + 1;; ++i) {
        s.SetInt("a", i);
        s.SetString("b", std::to_string(i));
        if (!s.Flush()) _exit(4);
        if (write(pipefd[1], &i, sizeof i) != sizeof i) _exit(5);
      }
    }
    close(pipefd[1]);
    int acks = std::uniform_int_distribution<int>(1, 40)(rng);
    int value = 0;
    for (int k = 0; k < acks; ++k) {
      if (read(pipefd[0], &value, sizeof value) != sizeof value) break;
      lastAcknowledged = value;
    }
    usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipefd[0]);
    auto s = Open();
    ASSERT_NE(s, nullptr);
    int a = s->GetInt("a", -1);
    EXPECT_GE(a, lastAcknowledged) << "a flushed value was lost in round " << round;
    EXPECT_EQ(s->GetString("b"), std::to_string(a)) << "a flush was only half written";
  }
}

TEST_F(StoreTest, TwoCopiesOnOneFileKeepBothTheirWrites) {
  auto first = Open();
  auto second = Open();
  first->SetInt("Coins", 10);
  second->SetString("equipped_Racket", "racket_long");
  ASSERT_TRUE(first->Flush());
  ASSERT_TRUE(second->Flush());
  first.reset();
  second.reset();
  auto s = Open();
  EXPECT_EQ(s->GetInt("Coins"), 10);
  EXPECT_EQ(s->GetString("equipped_Racket"), "racket_long");
}

// The write-ahead log is copied back into the database file by the store's own thread (a flush
// only wakes it): after some 1,000 flushes the file itself holds them, while the store is still
// open. Without the copy the log would only grow, and the file catch up at close.
TEST_F(StoreTest, TheLogIsCopiedIntoTheFileWhileTheGamePlays) {
  auto s = Open();
  for (int i = 1; i <= 1500; ++i) {
    s->SetInt("Coins", i);
    ASSERT_TRUE(s->Flush());
  }
  // The file alone, as SQLite reads it when told to ignore the log.
  auto coinsInTheFile = [&] {
    sqlite3* db = nullptr;
    int64_t coins = -1;
    if (sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT ivalue FROM kv WHERE key = 'Coins'", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        coins = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return coins;
  };
  // -1 while nothing is copied (the table itself is still in the log), or while the copy is
  // being written.
  int64_t coins = -1;
  for (int wait = 0; wait < 1000 && coins <= 500; ++wait) {
    coins = coinsInTheFile();
    if (coins <= 500) usleep(10000);
  }
  EXPECT_GT(coins, 500) << "the log was not copied within 10 s";
  s.reset();
  EXPECT_EQ(Open()->GetInt("Coins"), 1500);
}
