// The saved game and the online stand-in's file under faults of a real filesystem: a full disk,
// a read-only one, a directory with no room for a new name, another program's lock, a path too
// long for SQLite. A passing fault leaves both files byte for byte as they were and the next open
// after it has everything; only a damaged file is ever set aside, and never when that cannot be
// done.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/net/PlatformDatabase.h"
#include "engine/store/KeyValueStore.h"
#include "tests/engine/store/Faults.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Log lines at warning level and above while it lives; the console stays quiet.
struct Warnings {
  std::vector<std::string> lines;
  int sink;
  Warnings() {
    sink = engine::Log::AddSink([this](engine::LogLevel l, std::string_view t) {
      if (l >= engine::LogLevel::Warning) lines.emplace_back(t);
    });
    engine::Log::SetConsoleEnabled(false);
  }
  ~Warnings() {
    engine::Log::SetConsoleEnabled(true);
    engine::Log::RemoveSink(sink);
  }
  std::string All() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
};

struct DatabaseFaultsTest : ::testing::Test {
  fs::path base;
  void SetUp() override {
    base = fs::temp_directory_path() /
           ("croquet-faults-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    fs::create_directories(base);
  }
  void TearDown() override { fs::remove_all(base); }

  /// Both files as a game leaves them: a store with progress and the stand-in with a score.
  static void MakeFiles(const fs::path& dir) {
    auto store = engine::KeyValueStore::Open((dir / "save.db").string());
    ASSERT_TRUE(store) << store.ErrorMessage();
    store.Value()->SetInt("Coins", 777);
    store.Value()->SetInt("Level_02_Stars", 3);
    store.Value()->SetString("equipped_Ball", "ball_wood");
    ASSERT_TRUE(store.Value()->Flush());
    auto online = engine::PlatformDatabase::Open((dir / "online.sqlite").string());
    ASSERT_TRUE(online) << online.ErrorMessage();
    ASSERT_TRUE(online.Value()->WriteEntry("level_02", 7, 23500, {}, false, 1000));
  }

  /// The files of a database (the log counts as its content: absent and empty are the same).
  static std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const char* name : {"save.db", "online.sqlite"}) {
      out[name] = Bytes(dir / name);
      out[std::string(name) + "-wal"] = Bytes(dir / (std::string(name) + "-wal"));
    }
    return out;
  }
  static std::vector<std::string> SetAside(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find(".bad-") != std::string::npos) out.push_back(e.path().filename().string());
    return out;
  }
  static void ExpectEverythingThere(const fs::path& dir) {
    auto store = engine::KeyValueStore::Open((dir / "save.db").string());
    ASSERT_TRUE(store) << store.ErrorMessage();
    EXPECT_FALSE(store.Value()->IsReadOnly());
    EXPECT_EQ(store.Value()->GetInt("Coins", 0), 777);
    EXPECT_EQ(store.Value()->GetInt("Level_02_Stars", 0), 3);
    EXPECT_EQ(store.Value()->GetString("equipped_Ball"), "ball_wood");
    auto online = engine::PlatformDatabase::Open((dir / "online.sqlite").string());
    ASSERT_TRUE(online) << online.ErrorMessage();
    auto entries = online.Value()->ReadEntries("level_02", 10, engine::LeaderboardStartAt::Top, 0);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries.Value().size(), 1u);
    EXPECT_EQ(entries.Value()[0].Score, 23500);
  }
};

}  // namespace

TEST_F(DatabaseFaultsTest, APassingFaultLeavesBothFilesAsTheyWereAndTheNextOpenHasEverything) {
  struct Case {
    const char* name;
    bool mounted;  // on a tmpfs of the test's own
    /// Brings the fault about; returns what takes it away again.
    std::function<std::function<void()>(faults::Filesystem* disk, const fs::path& dir)> fault;
    bool readable;                      // the store opens read-only with the progress
    std::vector<const char*> messages;  // in the store's message
  };
  std::unique_ptr<faults::LockHolder> holders[2];
  const Case cases[] = {
      {"a full disk",
       true,
       [](faults::Filesystem* disk, const fs::path&) {
         disk->Fill();
         return std::function<void()>([disk] { disk->Unfill(); });
       },
       true,
       {"cannot be written now", "the disk is full", "nothing is saved in this run", "left as it is"}},
      {"a read-only filesystem",
       true,
       [](faults::Filesystem* disk, const fs::path&) {
         EXPECT_TRUE(disk->SetReadOnly(true));
         return std::function<void()>([disk] { EXPECT_TRUE(disk->SetReadOnly(false)); });
       },
       true,
       {"cannot be written now", "Read-only file system"}},
      {"another program's exclusive lock",
       false,
       [&](faults::Filesystem*, const fs::path& dir) {
         holders[0] = std::make_unique<faults::LockHolder>((dir / "save.db").string());
         holders[1] = std::make_unique<faults::LockHolder>((dir / "online.sqlite").string());
         EXPECT_TRUE(holders[0]->Holds() && holders[1]->Holds());
         return std::function<void()>([&] {
           holders[0].reset();
           holders[1].reset();
         });
       },
       false,
       {"cannot be opened now", "another program holds it", "left as it is", "tried again at the next start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = base / "data";
    std::unique_ptr<faults::Filesystem> disk;
    if (c.mounted) {
      std::string why;
      disk = faults::Filesystem::Mount(faults::Filesystem::Type::Tmpfs, dir, 2048, why);
      if (!disk) {
        std::printf("[  SKIPPED ] %s: %s\n", c.name, why.c_str());
        continue;
      }
    } else {
      fs::create_directories(dir);
    }
    MakeFiles(dir);
    const auto before = Files(dir);
    std::function<void()> mend = c.fault(disk.get(), dir);
    {
      Warnings warnings;
      auto store = engine::KeyValueStore::Open((dir / "save.db").string());
      auto online = engine::PlatformDatabase::Open((dir / "online.sqlite").string());
      std::string message = store ? warnings.All() : store.ErrorMessage();
      EXPECT_EQ(static_cast<bool>(store), c.readable) << message;
      if (store) {
        EXPECT_TRUE(store.Value()->IsReadOnly());
        EXPECT_EQ(store.Value()->GetInt("Coins", 0), 777) << "the progress is there to play with";
        store.Value()->SetInt("Coins", 1000);
        EXPECT_TRUE(store.Value()->Flush()) << "nothing to write, and nothing said again";
      }
      EXPECT_NE(message.find((dir / "save.db").string()), std::string::npos) << message;
      for (const char* m : c.messages) EXPECT_NE(message.find(m), std::string::npos) << m << " in: " << message;
      ASSERT_FALSE(online) << "the online stand-in cannot run on a file it cannot write";
      EXPECT_NE(online.ErrorMessage().find((dir / "online.sqlite").string() + " cannot be opened now"), std::string::npos)
          << online.ErrorMessage();
      EXPECT_NE(online.ErrorMessage().find("left as it is"), std::string::npos) << online.ErrorMessage();
    }
    EXPECT_TRUE(SetAside(dir).empty()) << "nothing was set aside";
    EXPECT_TRUE(Files(dir) == before) << "both files are byte for byte as they were";
    mend();
    ExpectEverythingThere(dir);
    disk.reset();
    fs::remove_all(dir);
  }
}

TEST_F(DatabaseFaultsTest, APathTooLongForSQLiteIsSaidAndTheFilesStay) {
  // Directories of 200 characters each, 630 in all: the system takes it, SQLite does not.
  fs::path dir = base;
  for (int i = 0; i < 3; ++i) dir /= std::string(200, static_cast<char>('a' + i));
  fs::create_directories(dir);
  // The files were made where the path was short enough, then the folder was moved there.
  const fs::path shortDir = base / "short";
  fs::create_directories(shortDir);
  MakeFiles(shortDir);
  const auto before = Files(shortDir);
  for (const char* name : {"save.db", "online.sqlite"}) fs::rename(shortDir / name, dir / name);
  {
    Warnings warnings;
    auto store = engine::KeyValueStore::Open((dir / "save.db").string());
    ASSERT_FALSE(store);
    EXPECT_NE(store.ErrorMessage().find("characters long, and SQLite opens paths of at most"), std::string::npos)
        << store.ErrorMessage();
    EXPECT_NE(store.ErrorMessage().find("choose a shorter --data-dir"), std::string::npos) << store.ErrorMessage();
    auto online = engine::PlatformDatabase::Open((dir / "online.sqlite").string());
    ASSERT_FALSE(online);
    EXPECT_NE(online.ErrorMessage().find("characters long"), std::string::npos) << online.ErrorMessage();
  }
  EXPECT_TRUE(SetAside(dir).empty());
  for (const char* name : {"save.db", "online.sqlite"}) fs::rename(dir / name, shortDir / name);
  EXPECT_TRUE(Files(shortDir) == before);
  ExpectEverythingThere(shortDir);
}

// A damaged file is set aside only when the move can be done whole; otherwise it stays where it
// is, and nothing of it is deleted.
TEST_F(DatabaseFaultsTest, ADamagedFileThatCannotBeSetAsideStaysWhereItIs) {
  struct Case {
    const char* name;
    faults::Filesystem::Type type;
    void (*fault)(faults::Filesystem& disk, const fs::path& dir);
    const char* reason;
  };
  const Case cases[] = {
      {"a read-only filesystem", faults::Filesystem::Type::Tmpfs,
       [](faults::Filesystem& disk, const fs::path&) { EXPECT_TRUE(disk.SetReadOnly(true)); }, "Read-only file system"},
      {"a directory with no room for a longer name", faults::Filesystem::Type::Ext4,
       [](faults::Filesystem& disk, const fs::path& dir) { disk.Crowd(dir); }, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto disk = faults::Filesystem::Mount(c.type, base / "data", 4096, why);
    if (!disk) {
      std::printf("[  SKIPPED ] %s: %s\n", c.name, why.c_str());
      continue;
    }
    const fs::path dir = disk->Root() / "game";
    fs::create_directories(dir);
    const std::string damaged = "SQLite format 3" + std::string(4096, '\x5a');
    for (const char* name : {"save.db", "online.sqlite"}) std::ofstream(dir / name, std::ios::binary) << damaged;
    c.fault(*disk, dir);
    Warnings warnings;
    auto store = engine::KeyValueStore::Open((dir / "save.db").string());
    auto online = engine::PlatformDatabase::Open((dir / "online.sqlite").string());
    for (const std::string& message : {store.ErrorMessage(), online.ErrorMessage()}) {
      EXPECT_NE(message.find("could not be set aside"), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_NE(message.find("left as it is"), std::string::npos) << message;
    }
    EXPECT_FALSE(store);
    EXPECT_FALSE(online);
    EXPECT_TRUE(SetAside(dir).empty());
    for (const char* name : {"save.db", "online.sqlite"})
      EXPECT_EQ(Bytes(dir / name), damaged) << name << " is still there, as it was";
  }
}
