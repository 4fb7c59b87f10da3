#include "engine/store/KeyValueStore.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

#include "engine/base/Log.h"
#include "engine/store/DatabaseFiles.h"

namespace engine {
namespace {

// "CRQS": marks a database file as a store of this game.
constexpr int kApplicationId = 0x43525153;
constexpr int kBusyTimeoutMs = 3000;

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

void MoveAside(const std::string& path) {
  const std::string moved = MoveDatabaseAside(path);
  Log::Warning("The saved game at " + path + " could not be read and was moved to " + moved + "; starting with a fresh store");
}

// Opens the file and checks that it is a store of ours (or a new, empty database).
// Returns null with `error` set when the file is unusable.
sqlite3* OpenChecked(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // sqlite3_open_v2 succeeds on any file; the first statement finds out what it really is.
  int appId = 0, tables = 0;
  auto scalar = [&](const char* sql, int& out) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db);
      return false;
    }
    int r = sqlite3_step(st);
    if (r == SQLITE_ROW) out = sqlite3_column_int(st, 0);
    else if (r != SQLITE_DONE) error = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return r == SQLITE_ROW || r == SQLITE_DONE;
  };
  if (!scalar("PRAGMA application_id", appId) ||
      !scalar("SELECT count(*) FROM sqlite_master WHERE type='table'", tables)) {
    sqlite3_close(db);
    return nullptr;
  }
  if (appId != kApplicationId && !(appId == 0 && tables == 0)) {
    error = "not a saved game of this program";
    sqlite3_close(db);
    return nullptr;
  }
  int ok = 0;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK) {
    if (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      ok = t && std::string(reinterpret_cast<const char*>(t)) == "ok";
    }
    sqlite3_finalize(st);
  }
  if (!ok) {
    error = "the file is damaged";
    sqlite3_close(db);
    return nullptr;
  }
  std::string e;
  // In the write-ahead log a commit is on its way to the disk once it returns: a process that
  // dies afterwards, however it dies, loses nothing, and the file is never left half written.
  // Waiting for the disk itself at every commit (synchronous=FULL) would only guard the last
  // commits against a power cut, and took up to 220 ms on the main thread as a course ended.
  if (!Exec(db, "PRAGMA journal_mode=WAL", &e) || !Exec(db, "PRAGMA synchronous=NORMAL", &e)) {
    error = e;
    sqlite3_close(db);
    return nullptr;
  }
  // The table and the mark in one transaction: a process killed between the two would leave a
  // table without the mark, which the next start would take for another program's file.
  if (appId != kApplicationId || tables == 0) {
    const std::string make =
        "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
        "ivalue INTEGER, fvalue REAL, svalue TEXT) WITHOUT ROWID; PRAGMA application_id=" +
        std::to_string(kApplicationId) + "; COMMIT";
    if (!Exec(db, make.c_str(), &e)) {
      Exec(db, "ROLLBACK");
      error = e;
      sqlite3_close(db);
      return nullptr;
    }
  }
  return db;
}

}  // namespace

Result<std::unique_ptr<KeyValueStore>> KeyValueStore::Open(const std::string& path) {
  std::error_code ec;
  auto dir = std::filesystem::path(path).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  std::unique_ptr<KeyValueStore> store(new KeyValueStore());
  store->path = path;
  std::string error;
  sqlite3* db = OpenChecked(path, error);
  if (db) {
    store->db = db;
    if (auto r = store->Load(); !r) {
      error = r.ErrorMessage();
      sqlite3_close(db);
      store->db = nullptr;
      store->values.clear();
    }
  }
  if (!store->db) {
    if (!std::filesystem::exists(path, ec)) return Error{path + ": cannot create the saved game: " + error};
    Log::Warning(path + ": " + error);
    MoveAside(path);
    db = OpenChecked(path, error);
    if (!db) return Error{path + ": cannot create the saved game: " + error};
    store->db = db;
  }
  return store;
}

std::unique_ptr<KeyValueStore> KeyValueStore::InMemory() { return std::unique_ptr<KeyValueStore>(new KeyValueStore()); }

KeyValueStore::~KeyValueStore() {
  if (db) sqlite3_close(db);
}

Result<void> KeyValueStore::Load() {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, type, ivalue, fvalue, svalue FROM kv", -1, &st, nullptr) != SQLITE_OK)
    return Error{sqlite3_errmsg(db)};
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* k = sqlite3_column_text(st, 0);
    if (!k) continue;
    std::string key(reinterpret_cast<const char*>(k));
    switch (sqlite3_column_int(st, 1)) {
      case kTypeInt: values[key] = static_cast<int32_t>(sqlite3_column_int64(st, 2)); break;
      case kTypeFloat: values[key] = static_cast<float>(sqlite3_column_double(st, 3)); break;
      case kTypeString: {
        const unsigned char* s = sqlite3_column_text(st, 4);
        values[key] = std::string(s ? reinterpret_cast<const char*>(s) : "");
        break;
      }
      default: Log::Warning(path + ": key '" + key + "' has an unknown value type and is ignored"); break;
    }
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return Error{sqlite3_errmsg(db)};
  return {};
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
  if (!db) {  // in memory: nothing to write
    pending.clear();
    ++flushCount;
    return {};
  }
  std::string error;
  if (!Exec(db, "BEGIN IMMEDIATE", &error)) return Error{path + ": saving failed: " + error};
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(key, type, ivalue, fvalue, svalue) VALUES(?1, ?2, ?3, ?4, ?5)",
                         -1, &st, nullptr) != SQLITE_OK) {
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
