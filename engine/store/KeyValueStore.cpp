#include "engine/store/KeyValueStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/store/DatabaseFiles.h"

namespace engine {
namespace {

// "CRQS": marks a database file as a store of this game.
constexpr int kApplicationId = 0x43525153;

enum : int { kTypeInt = 0, kTypeFloat = 1, kTypeString = 2 };

bool Exec(sqlite3* db, const char* sql, std::string* error = nullptr) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    if (error) *error = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return false;
  }
  return true;
}

constexpr DatabaseKind kStoreKind{
    kApplicationId,
    "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, ivalue INTEGER, fvalue REAL,"
    " svalue TEXT) WITHOUT ROWID;",
    "SELECT key, type, ivalue, fvalue, svalue FROM kv LIMIT 0",
    "the saved game",
    "not a saved game of this program",
};

// Log pages that start a copy back into the database file: SQLite's own default.
constexpr int kCheckpointPages = 1000;

}  // namespace

// Copies the write-ahead log back into the database file on a thread and a connection of its
// own. SQLite does it by itself in the commit that fills the log (about every 1,000 flushes), on
// the thread that commits: the main thread, in the middle of a frame, 4 to 17 ms with its waits
// for the disk. Here that commit only wakes this thread. A passive checkpoint waits for no reader
// or writer, and once the log is copied the next flush starts it afresh.
class KeyValueStore::Checkpointer {
 public:
  /// Takes the checkpoints over from `writer`; null (SQLite's own checkpoints go on) when the
  /// second connection cannot be opened.
  static std::unique_ptr<Checkpointer> Start(const std::string& path, sqlite3* writer) {
    sqlite3* db = nullptr;
    // A connection sees the log only once it has read from the file: until then a checkpoint
    // through it does nothing at all.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return nullptr;
    }
    std::unique_ptr<Checkpointer> c(new Checkpointer(db, writer));
    c->thread = std::thread([p = c.get()] { p->Run(); });
    sqlite3_wal_hook(writer, &Checkpointer::OnCommit, c.get());  // replaces the automatic checkpoints
    return c;
  }
  ~Checkpointer() {
    sqlite3_wal_hook(writer, nullptr, nullptr);
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_one();
    thread.join();
    sqlite3_close(db);  // the writer, closed last, copies what is left
  }
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

 private:
  Checkpointer(sqlite3* own, sqlite3* w) : db(own), writer(w) {}

  // In the commit, on the committing thread: no allocation, no wait but the mutex's. `pages` is
  // the log's length; it starts again from 0 once a flush finds it copied whole. Every 1,000 new
  // pages ask for a copy: asking at every commit of a long log kept this thread copying (and
  // waiting for the disk) without pause, and the log could never start again.
  static int OnCommit(void* self, sqlite3*, const char*, int pages) {
    auto* c = static_cast<Checkpointer*>(self);
    if (pages < c->asked) c->asked = 0;
    if (pages - c->asked >= kCheckpointPages) {
      c->asked = pages;
      {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->wanted = true;
      }
      c->wake.notify_one();
    }
    return SQLITE_OK;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return wanted || stopping; });
      if (stopping) return;
      wanted = false;
      lock.unlock();
      // A flush going on holds back the pages after its start. Once more a moment later, when
      // it has ended: a log copied whole lets the next flush start it afresh.
      if (!CopyWhole()) {
        lock.lock();
        if (wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping; })) return;
        lock.unlock();
        CopyWhole();
      }
      lock.lock();
    }
  }

  bool CopyWhole() {
    int log = 0, done = 0;
    return sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done) == SQLITE_OK && done >= log;
  }

  sqlite3* db;      // this thread's connection
  sqlite3* writer;  // the store's
  std::mutex mutex;
  std::condition_variable wake;
  bool wanted = false;
  bool stopping = false;
  int asked = 0;  // the log's length at the last ask (the committing thread's own)
  std::thread thread;
};

KeyValueStore::KeyValueStore() = default;

Result<std::unique_ptr<KeyValueStore>> KeyValueStore::Open(const std::string& path) {
  auto opened = OpenDatabaseFile(path, kStoreKind, true);
  if (!opened) return Error{opened.ErrorMessage()};
  std::unique_ptr<KeyValueStore> store(new KeyValueStore());
  store->path = path;
  store->db = opened->Db;
  store->readOnly = opened->ReadOnly;
  if (auto r = store->Load(); !r)
    return Error{path + " cannot be read now (" + r.ErrorMessage() +
                 "); the file is left as it is and will be tried again at the next start"};
  if (!store->readOnly) store->checkpointer = Checkpointer::Start(path, store->db);
  return store;
}

std::unique_ptr<KeyValueStore> KeyValueStore::InMemory() { return std::unique_ptr<KeyValueStore>(new KeyValueStore()); }

KeyValueStore::~KeyValueStore() {
  checkpointer.reset();
  if (db) sqlite3_close(db);
}

// Stored values are outside input: the file may have been edited by hand or by another program.
// A value of the wrong kind for its type is left out (the key reads as absent), with a warning;
// an integer beyond 32 bits reads as the nearest 32-bit one. The file keeps what it holds.
Result<void> KeyValueStore::Load() {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, type, ivalue, fvalue, svalue FROM kv", -1, &st, nullptr) != SQLITE_OK)
    return Error{sqlite3_errmsg(db)};
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* k = sqlite3_column_text(st, 0);
    if (!k) continue;
    std::string key(reinterpret_cast<const char*>(k));
    auto leaveOut = [&](const char* what) { WarnAboutValue(key, std::string(what) + "; the key is taken as absent"); };
    switch (sqlite3_column_int(st, 1)) {
      case kTypeInt: {
        if (sqlite3_column_type(st, 2) != SQLITE_INTEGER) {
          leaveOut("holds no whole number");
          break;
        }
        const int64_t v = sqlite3_column_int64(st, 2);
        const int32_t near = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        if (near != v)
          WarnAboutValue(key,
                         "holds " + std::to_string(v) + ", beyond a 32-bit whole number; " + std::to_string(near) + " is used");
        values[key] = near;
        break;
      }
      case kTypeFloat: {
        const int column = sqlite3_column_type(st, 3);
        if (column != SQLITE_FLOAT && column != SQLITE_INTEGER) {
          leaveOut("holds no number");
          break;
        }
        // Beyond the range of a float the conversion is undefined: the value is infinite then,
        // which every reader of a range refuses.
        const double v = sqlite3_column_double(st, 3);
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        values[key] = std::abs(v) <= std::numeric_limits<float>::max() ? static_cast<float>(v) : (v < 0 ? -kInfinity : kInfinity);
        break;
      }
      case kTypeString: {
        const unsigned char* text = sqlite3_column_text(st, 4);
        if (sqlite3_column_type(st, 4) != SQLITE_TEXT || !text) {
          leaveOut("holds no text");
          break;
        }
        values[key] = std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(st, 4)));
        break;
      }
      default: leaveOut("has an unknown value type"); break;
    }
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return Error{sqlite3_errmsg(db)};
  return {};
}

void KeyValueStore::WarnAboutValue(std::string_view key, std::string_view problem) const {
  std::string k(key);
  if (!warned.insert(k).second) return;
  Log::Warning((path.empty() ? std::string("the saved game") : path) + ": \"" + k + "\" " + std::string(problem));
}

namespace {

// For messages: how the stored value of a key looks.
std::string Describe(const KeyValueStore::Value& v) {
  if (auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
  if (auto* f = std::get_if<float>(&v)) return FormatFloat(*f);
  return "the text \"" + std::get<std::string>(v) + "\"";
}

}  // namespace

int32_t KeyValueStore::GetIntInRange(std::string_view key, int32_t defaultValue, int32_t min, int32_t max) const {
  auto it = values.find(std::string(key));
  if (it == values.end()) return defaultValue;
  const int32_t* v = std::get_if<int32_t>(&it->second);
  if (v && *v >= min && *v <= max) return *v;
  WarnAboutValue(key, "holds " + Describe(it->second) + ", expected a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + "; " + std::to_string(defaultValue) + " is used instead");
  return defaultValue;
}

float KeyValueStore::GetFloatInRange(std::string_view key, float defaultValue, float min, float max) const {
  auto it = values.find(std::string(key));
  if (it == values.end()) return defaultValue;
  const float* v = std::get_if<float>(&it->second);
  if (v && *v >= min && *v <= max) return *v;  // false for NaN too
  WarnAboutValue(key, "holds " + Describe(it->second) + ", expected a number from " + FormatFloat(min) + " to " + FormatFloat(max) +
                          "; " + FormatFloat(defaultValue) + " is used instead");
  return defaultValue;
}

int32_t KeyValueStore::GetInt(std::string_view key, int32_t defaultValue) const {
  auto it = values.find(std::string(key));
  if (it == values.end()) return defaultValue;
  if (auto* v = std::get_if<int32_t>(&it->second)) return *v;
  return defaultValue;
}

float KeyValueStore::GetFloat(std::string_view key, float defaultValue) const {
  auto it = values.find(std::string(key));
  if (it == values.end()) return defaultValue;
  if (auto* v = std::get_if<float>(&it->second)) return *v;
  return defaultValue;
}

std::string KeyValueStore::GetString(std::string_view key, const std::string& defaultValue) const {
  auto it = values.find(std::string(key));
  if (it == values.end()) return defaultValue;
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return defaultValue;
}

bool KeyValueStore::HasKey(std::string_view key) const { return values.count(std::string(key)) != 0; }

void KeyValueStore::Set(std::string_view key, Value v) {
  std::string k(key);
  auto [it, inserted] = values.insert_or_assign(k, std::move(v));
  (void)it;
  (void)inserted;
  for (const auto& p : pending)
    if (p == k) return;
  pending.push_back(std::move(k));
}

void KeyValueStore::SetInt(std::string_view key, int32_t value) { Set(key, value); }
void KeyValueStore::SetFloat(std::string_view key, float value) { Set(key, value); }
void KeyValueStore::SetString(std::string_view key, std::string value) { Set(key, std::move(value)); }

Result<void> KeyValueStore::Flush() {
  if (pending.empty()) return {};
  if (!db || readOnly) {  // nothing can be written in this run (said when the store was opened)
    pending.clear();
    ++flushCount;
    return {};
  }
  std::string error;
  if (!Exec(db, "BEGIN IMMEDIATE", &error)) return Error{path + ": saving failed: " + error};
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(key, type, ivalue, fvalue, svalue) VALUES(?1, ?2, ?3, ?4, ?5)", -1, &st,
                         nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    Exec(db, "ROLLBACK");
    return Error{path + ": saving failed: " + error};
  }
  for (const std::string& key : pending) {
    const Value& v = values[key];
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (auto* i = std::get_if<int32_t>(&v)) {
      sqlite3_bind_int(st, 2, kTypeInt);
      sqlite3_bind_int64(st, 3, *i);
    } else if (auto* f = std::get_if<float>(&v)) {
      sqlite3_bind_int(st, 2, kTypeFloat);
      sqlite3_bind_double(st, 4, *f);
    } else {
      const std::string& s = std::get<std::string>(v);
      sqlite3_bind_int(st, 2, kTypeString);
      sqlite3_bind_text(st, 5, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(st) != SQLITE_DONE) {
      error = sqlite3_errmsg(db);
      sqlite3_finalize(st);
      Exec(db, "ROLLBACK");
      return Error{path + ": saving failed: " + error};
    }
  }
  sqlite3_finalize(st);
  if (!Exec(db, "COMMIT", &error)) {
    Exec(db, "ROLLBACK");
    return Error{path + ": saving failed: " + error};
  }
  pending.clear();
  ++flushCount;
  return {};
}

}  // namespace engine
