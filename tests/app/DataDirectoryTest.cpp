// The data directory under faults, with real processes: a game killed at random moments while it
// saves, a damaged saved game, and a second copy of the game on the same directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/DataDirectoryLock.h"
#include "engine/base/Log.h"
#include "engine/net/OnlinePlatform.h"
#include "engine/net/PlatformDatabase.h"
#include "engine/store/KeyValueStore.h"
#include "tests/engine/store/Faults.h"

#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// A process started with its stdout on a pipe and its stderr in a file.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string partial;

  /// Collects whole lines from stdout into `lines` for up to `wait`, or until a line satisfies
  /// `stop` (true then). Returns at end of file too.
  template <class Stop>
  bool Read(std::vector<std::string>& lines, std::chrono::milliseconds wait, Stop stop) {
    const auto until = Clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) return false;
      partial.append(buf, static_cast<size_t>(n));
      bool stopped = false;
      for (size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
        lines.push_back(partial.substr(0, nl));
        partial.erase(0, nl + 1);
        stopped |= stop(lines.back());
      }
      if (stopped) return true;
    }
  }
  /// Everything still in the pipe once the process has ended.
  void Drain(std::vector<std::string>& lines) {
    Read(lines, std::chrono::milliseconds(5000), [](const std::string&) { return false; });
  }
  /// The wait status; a process still running after `limit` is killed (and fails the caller's
  /// check of a normal exit) rather than left to hang the test.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    int status = 0;
    const auto until = Clock::now() + limit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (out >= 0) ::close(out);
    out = -1;
    return status;
  }
};

Child Spawn(const std::vector<std::string>& args, const fs::path& errFile) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  Child c;
  c.pid = pid;
  c.out = fds[0];
  return c;
}

struct DataDirectoryTest : ::testing::Test {
  fs::path dir;
  fs::path data;

  void SetUp() override {
    dir = fs::temp_directory_path() / ("croquet_data_dir_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    data = dir / "data";
    fs::create_directories(data);
  }
  void TearDown() override { fs::remove_all(dir); }

  /// Runs croquet to its end; returns its exit status (-1 when it did not exit) and its stderr.
  int Croquet(std::vector<std::string> args, std::string& err) {
    args.insert(args.begin(), CROQUET_PROGRAM);
    const fs::path errFile = dir / "stderr.txt";
    fs::remove(errFile);
    Child c = Spawn(args, errFile);
    std::vector<std::string> out;
    c.Drain(out);
    const int status = c.Wait();
    err = ReadFile(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  /// The store as the game finds it; warnings given while opening it go to `warnings`.
  std::unique_ptr<engine::KeyValueStore> OpenStore(std::vector<std::string>* warnings = nullptr) {
    int sink = engine::Log::AddSink([&](engine::LogLevel l, std::string_view t) {
      if (warnings && l >= engine::LogLevel::Warning) warnings->emplace_back(t);
    });
    engine::Log::SetConsoleEnabled(false);
    auto s = engine::KeyValueStore::Open((data / "save.db").string());
    engine::Log::SetConsoleEnabled(true);
    engine::Log::RemoveSink(sink);
    return s ? std::move(s.Value()) : nullptr;
  }

  std::vector<fs::path> SetAside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(data))
      if (e.path().filename().string().find(".bad-") != std::string::npos) out.push_back(e.path());
    return out;
  }
};

/// One "flushed STEP KEY=T:VALUE ..." (or "ready ...") line of the kill test's helper.
struct Flushed {
  int step = -1;
  std::map<std::string, std::string> values;  // key -> "i:3", "f:45", "s:ball_wood"

  static bool Parse(const std::string& line, Flushed& out, const char* first = "flushed") {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word != first || !(in >> out.step)) return false;
    out.values.clear();
    while (in >> word) {
      const size_t eq = word.find('=');
      if (eq == std::string::npos) return false;
      out.values[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return true;
  }
};

/// Every key in the store file as the helper writes them ("i:3", "f:45", "s:ball_wood"), read
/// with SQLite itself, beside the game's store.
std::map<std::string, std::string> Snapshot(const fs::path& file) {
  std::map<std::string, std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    out["(error)"] = "cannot open";
    return out;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, type, ivalue, fvalue, svalue FROM kv", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const std::string key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      char buf[64];
      switch (sqlite3_column_int(st, 1)) {
        case 0: out[key] = "i:" + std::to_string(sqlite3_column_int64(st, 2)); break;
        case 1:
          std::snprintf(buf, sizeof buf, "f:%.9g", static_cast<float>(sqlite3_column_double(st, 3)));
          out[key] = buf;
          break;
        default: {
          const unsigned char* t = sqlite3_column_text(st, 4);
          out[key] = "s:" + std::string(t ? reinterpret_cast<const char*>(t) : "");
        }
      }
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

int IntOf(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? -1 : std::stoi(it->second.substr(2));
}

}  // namespace

// The helper plays the Game scene and saves through the game's own operations (finishing courses,
// buying, equipping, turning the racket); after every flush it reports the saved keys. It is
// killed 50 times at random moments, a few of them during its start-up; every time, the store
// must open without complaint and hold at least what was reported: exactly the reported values,
// or, when the kill fell between a flush and its report, a newer state that lost no stars and no
// item. The next run must start from what is on disk.
TEST_F(DataDirectoryTest, AGameKilledAtRandomMomentsLosesNothingItFlushed) {
  std::mt19937 rng(613);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const fs::path errFile = dir / "child-stderr.txt";
  Flushed last;
  last.step = 0;
  Flushed onDisk;  // what the store held after the previous kill
  onDisk.step = 0;
  int flushes = 0, beforeTheReport = 0, duringStartUp = 0;
  const auto started = Clock::now();
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round + 1));
    fs::remove(errFile);
    Child child = Spawn({STORE_KILL_CHILD, data.string(), std::to_string(round + 1)}, errFile);
    ASSERT_GT(child.pid, 0);
    std::vector<std::string> lines;
    const bool early = uniform(0, 9) == 0;
    if (early) {
      std::this_thread::sleep_for(std::chrono::milliseconds(uniform(0, 60)));
    } else {
      const bool up = child.Read(lines, std::chrono::seconds(30), [](const std::string& l) { return l.rfind("ready ", 0) == 0; });
      if (!up) {
        ::kill(child.pid, SIGKILL);
        child.Wait();
        FAIL() << "the helper did not start: " << ReadFile(errFile);
      }
      Flushed ready;
      ASSERT_TRUE(Flushed::Parse(lines.front(), ready, "ready")) << lines.front();
      EXPECT_EQ(ready.step, onDisk.step) << "the game starts from what is on disk";
      EXPECT_EQ(ready.values, onDisk.values) << "the game starts from what is on disk";
      child.Read(lines, std::chrono::milliseconds(uniform(1, 150)), [](const std::string&) { return false; });
    }
    ::kill(child.pid, SIGKILL);
    child.Drain(lines);
    const int status = child.Wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the helper ended by itself: " << ReadFile(errFile);
    bool readyBeforeKill = false;
    for (const std::string& l : lines) {
      readyBeforeKill |= l.rfind("ready ", 0) == 0;
      Flushed f;
      if (Flushed::Parse(l, f)) {
        ASSERT_GT(f.step, last.step);
        last = f;
        ++flushes;
      }
    }
    duringStartUp += !readyBeforeKill;

    std::vector<std::string> warnings;
    ASSERT_NE(OpenStore(&warnings), nullptr);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_TRUE(SetAside().empty()) << "the store was taken for damaged";
    std::map<std::string, std::string> disk = Snapshot(data / "save.db");
    const int step = disk.count("killtest_step") ? IntOf(disk, "killtest_step") : 0;
    disk.erase("killtest_step");
    ASSERT_GE(step, last.step) << "a flushed step was lost";
    if (step == last.step) {
      EXPECT_EQ(disk, last.values) << "the store holds exactly what was reported";
    } else {
      // Killed once a flush had reached the file (its commit written, the wait for the disk not
      // over) or before its report: one newer state, which keeps the stars and the items.
      ++beforeTheReport;
      for (const auto& [key, value] : last.values) {
        if (key.rfind("Level_", 0) == 0 || key.rfind("equipment_", 0) == 0) {
          EXPECT_GE(IntOf(disk, key), std::stoi(value.substr(2))) << key;
        }
      }
    }
    onDisk.step = step;
    onDisk.values = disk;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::cout << "50 kills in " << seconds << " s: " << flushes << " flushes reported, " << duringStartUp
            << " kills during start-up, " << beforeTheReport << " with a flush on disk but not reported; last step " << last.step
            << ", " << last.values["Coins"] << " coins\n";
  EXPECT_GT(flushes, 100) << "the kills fell while the game was saving";
}

// A saved game that cannot be read does not stop the game: it starts with a warning naming the
// file, on a fresh store, and the bad file is kept aside as it was. A torn log of changes beside
// a sound file is no damage: SQLite drops it and the progress stays.
TEST_F(DataDirectoryTest, ADamagedSavedGameStartsTheGameFreshWithTheBadFileKeptAside) {
  const fs::path save = data / "save.db";
  auto makeStore = [&] {
    for (const auto& e : fs::directory_iterator(data)) fs::remove_all(e.path());
    auto s = OpenStore();
    ASSERT_NE(s, nullptr);
    s->SetInt("Coins", 777);
    for (int i = 0; i < 300; ++i) s->SetInt("Level_course" + std::to_string(i) + "_Stars", 3);
    ASSERT_TRUE(s->Flush());
  };
  makeStore();
  std::string truncated = ReadFile(save);
  ASSERT_GT(truncated.size(), 8192u);
  truncated.resize(truncated.size() / 2 + 100);
  std::string noise(6000, '\0');
  std::mt19937 rng(7);
  for (char& c : noise) c = static_cast<char>(rng());

  struct Case {
    const char* name;
    const char* file;  // written over with `bytes`: "save.db" or "save.db-wal"
    std::string bytes;
    bool damaged;
  };
  const Case cases[] = {
      {"garbage", "save.db", noise, true},
      {"truncated", "save.db", truncated, true},
      {"a text file", "save.db", "Coins=100000\n", true},
      {"a torn log beside a sound file", "save.db-wal", noise, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeStore();
    std::ofstream(data / c.file, std::ios::binary) << c.bytes;
    std::string err;
    EXPECT_EQ(Croquet({"--headless", "--frames", "5", "--data-dir", data.string()}, err), 0) << err;
    const std::vector<fs::path> aside = SetAside();
    auto store = OpenStore();
    ASSERT_NE(store, nullptr);
    if (!c.damaged) {
      EXPECT_EQ(err.find(save.string() + ": "), std::string::npos) << err;
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(store->GetInt("Coins", 0), 777);
      continue;
    }
    EXPECT_NE(err.find(save.string() + ": "), std::string::npos) << "the warning names the file: " << err;
    EXPECT_NE(err.find("moved to " + save.string() + ".bad-"), std::string::npos) << err;
    EXPECT_NE(ReadFile(data / "croquet.log").find(save.string() + ": "), std::string::npos) << "the log has it too";
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0]), c.bytes) << "kept aside as it was";
    EXPECT_FALSE(store->HasKey("Coins")) << "a fresh store";
  }
}

// The game started the player's way (the loading scene, then the game scene) on a data directory
// that fails for a while: it says what is wrong with which file, plays, and touches neither file;
// once the fault is gone the next start has all the progress. The faults are real: a tmpfs of the
// test's own, filled or made read-only, and another program's lock on both files.
TEST_F(DataDirectoryTest, AGameStartedOnAFailingDiskSaysSoPlaysAndLosesNothing) {
  enum class Fault { FullDisk, ReadOnlyDisk, Locks };
  struct Case {
    const char* name;
    Fault fault;
    std::vector<const char*> messages;  // on standard error
  };
  const Case cases[] = {
      {"a full disk",
       Fault::FullDisk,
       {"save.db cannot be written now", "the disk is full", "playing with the progress saved in it",
        "online-platform.sqlite cannot be opened now", "the online services are off in this run"}},
      {"a read-only disk",
       Fault::ReadOnlyDisk,
       {"save.db cannot be written now", "Read-only file system", "online-platform.sqlite cannot be opened now"}},
      {"another program's lock on both files",
       Fault::Locks,
       {"save.db cannot be opened now (database is locked: another program holds it)", "tried again at the next start",
        "playing without the saved progress", "online-platform.sqlite cannot be opened now"}},
  };
  const std::string platformFile = engine::OnlinePlatform::kDefaultFileName;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<faults::Filesystem> disk;
    if (c.fault != Fault::Locks) {
      std::string why;
      disk = faults::Filesystem::Mount(faults::Filesystem::Type::Tmpfs, data, 4096, why);
      if (!disk) {
        std::printf("[  SKIPPED ] %s: %s\n", c.name, why.c_str());
        continue;
      }
    }
    std::string err;
    ASSERT_EQ(Croquet({"--headless", "--frames", "5", "--data-dir", data.string()}, err), 0) << err;
    {
      auto s = OpenStore();
      ASSERT_NE(s, nullptr);
      s->SetInt("Coins", 777);
      s->SetInt("Level_02_Stars", 3);
      ASSERT_TRUE(s->Flush());
    }
    const std::string save = ReadFile(data / "save.db"), platform = ReadFile(data / platformFile);
    std::vector<std::unique_ptr<faults::LockHolder>> holders;
    switch (c.fault) {
      case Fault::FullDisk: disk->Fill(); break;
      case Fault::ReadOnlyDisk: ASSERT_TRUE(disk->SetReadOnly(true)); break;
      case Fault::Locks:
        for (const std::string name : {"save.db", platformFile.c_str()})
          holders.push_back(std::make_unique<faults::LockHolder>((data / name).string()));
        break;
    }

    const auto started = Clock::now();
    EXPECT_EQ(Croquet({"--headless", "--frames", "300", "--data-dir", data.string()}, err), 0) << err;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 20.0) << "within seconds";
    for (const char* m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << m << " in:\n" << err;
    EXPECT_TRUE(SetAside().empty());
    EXPECT_EQ(ReadFile(data / "save.db"), save) << "the save is byte for byte as it was";
    EXPECT_EQ(ReadFile(data / platformFile), platform);

    holders.clear();
    if (disk) {
      disk->Unfill();
      ASSERT_TRUE(disk->SetReadOnly(false));
    }
    EXPECT_EQ(Croquet({"--headless", "--frames", "300", "--data-dir", data.string()}, err), 0) << err;
    EXPECT_EQ(err.find("[warning]"), std::string::npos) << err;
    EXPECT_EQ(err.find("[error]"), std::string::npos) << err;
    auto s = OpenStore();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetInt("Coins", 0), 777) << "the next start has all the progress";
    EXPECT_EQ(s->GetInt("Level_02_Stars", 0), 3);
    s.reset();
    disk.reset();
    fs::remove_all(data);
    fs::create_directories(data);
  }
}

// The first start makes the saved game and the online stand-in's file. A game killed while it
// makes them must leave files the next start takes as its own, empty or complete, not files it
// sets aside as another program's.
TEST_F(DataDirectoryTest, FilesBeingMadeWhenTheGameIsKilledAreTakenAsItsOwnAfterwards) {
  struct File {
    std::string name;
    bool (*open)(const std::string& path);
  };
  const File files[] = {
      {"save.db", [](const std::string& p) { return static_cast<bool>(engine::KeyValueStore::Open(p)); }},
      {engine::OnlinePlatform::kDefaultFileName,
       [](const std::string& p) { return static_cast<bool>(engine::PlatformDatabase::Open(p)); }},
  };
  std::mt19937 rng(99);
  std::vector<std::string> warnings;
  int sink = engine::Log::AddSink([&](engine::LogLevel l, std::string_view t) {
    if (l >= engine::LogLevel::Warning) warnings.emplace_back(t);
  });
  engine::Log::SetConsoleEnabled(false);
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = (data / f.name).string();
    int setAside = 0;
    for (int round = 0; round < 200; ++round) {
      for (const auto& e : fs::directory_iterator(data)) fs::remove(e.path());
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        f.open(path);
        ::pause();
        ::_exit(0);
      }
      ::usleep(std::uniform_int_distribution<int>(0, 4000)(rng));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      warnings.clear();
      f.open(path);
      setAside += !warnings.empty();
    }
    EXPECT_EQ(setAside, 0) << "of 200 files the game was killed making";
  }
  engine::Log::SetConsoleEnabled(true);
  engine::Log::RemoveSink(sink);
}

// A second copy on the same data directory stops at once with a message and touches nothing:
// the store keeps the whole saved state in memory, so two copies would write their coins over
// each other's. The first copy is held right after it took the directory (its input file is a
// pipe it waits on) while the second tries, also once the file naming it is deleted; then it
// plays and saves. A killed copy leaves no lock behind.
TEST_F(DataDirectoryTest, ASecondCopyOnTheSameDataDirectoryStopsWithAMessageAndNothingIsLost) {
  {
    auto s = OpenStore();
    ASSERT_NE(s, nullptr);
    s->SetInt("Coins", 1234);
    s->SetInt("Level_sandbox_Stars", 2);
    s->SetString("equipped_Ball", "ball_wood");
    ASSERT_TRUE(s->Flush());
  }
  const fs::path fifo = dir / "first.input";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held, and the holder has written its number for the message.
  auto locked = [&] {
    const int fd = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held && !ReadFile(data / app::DataDirectoryLock::kFileName).empty();
  };
  // The Sandbox course: this is about the data directory's lock, and the small scene starts fast.
  auto startFirst = [&] {
    return Spawn({CROQUET_PROGRAM, "--headless", "--scene", "Sandbox", "--start-level", "1", "--display-name", "desktop", "--input",
                  fifo.string(), "--data-dir", data.string()},
                 dir / "first-stderr.txt");
  };
  auto waitLocked = [&] {
    for (int i = 0; i < 1000 && !locked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return locked();
  };

  Child first = startFirst();
  ASSERT_TRUE(waitLocked()) << ReadFile(dir / "first-stderr.txt");
  std::string err;
  EXPECT_EQ(Croquet({"--headless", "--frames", "5", "--data-dir", data.string()}, err), 1);
  EXPECT_EQ(err, "[error] another copy of the game is running on the data directory " + data.string() + " (process " +
                     std::to_string(first.pid) + "); close it first, or choose another directory with --data-dir\n")
      << "one line, and nothing else done";
  // The file that names the holder is no lock: without it a second copy is refused all the same.
  fs::remove(data / app::DataDirectoryLock::kFileName);
  EXPECT_EQ(Croquet({"--headless", "--frames", "5", "--data-dir", data.string()}, err), 1);
  EXPECT_EQ(err, "[error] another copy of the game is running on the data directory " + data.string() +
                     "; close it first, or choose another directory with --data-dir\n");

  // The first copy goes on: the stroke script turns the racket twice (saved at once).
  { std::ofstream(fifo) << ReadFile(CROQUET_SOURCE_DIR "/tests/player/input/stroke_take_back_turns.input"); }
  std::vector<std::string> out;
  first.Drain(out);
  const int status = first.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << ReadFile(dir / "first-stderr.txt");
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir / "first-stderr.txt");
  EXPECT_EQ(ReadFile(data / "croquet.log").find("another copy"), std::string::npos) << "the first copy's log is its own";

  auto check = [&] {
    std::vector<std::string> warnings;
    auto s = OpenStore(&warnings);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(SetAside().empty());
    EXPECT_EQ(s->GetInt("Coins", 0), 1234);
    EXPECT_EQ(s->GetInt("Level_sandbox_Stars", 0), 2);
    EXPECT_EQ(s->GetString("equipped_Ball"), "ball_wood");
    EXPECT_FLOAT_EQ(s->GetFloat("RacketAngle", -1.0f), 90.0f) << "the first copy's turns";
  };
  check();

  // Killed while it holds the directory: the next copy plays.
  Child killed = startFirst();
  ASSERT_TRUE(waitLocked());
  ::kill(killed.pid, SIGKILL);
  killed.Wait();
  EXPECT_EQ(Croquet({"--headless", "--frames", "5", "--data-dir", data.string()}, err), 0) << err;
  check();
}
