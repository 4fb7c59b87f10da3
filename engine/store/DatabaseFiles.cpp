#include "engine/store/DatabaseFiles.h"

#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "engine/base/Log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 3000;

std::string Timestamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

enum class Fault { None, Damaged, Passing };

Fault Classify(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return Fault::None;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return Fault::Damaged;
    default: return Fault::Passing;
  }
}

bool IsLockFault(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// SQLite's own words, the system's reason and, since both can mislead (the errno of the last of
// several calls, "unable to open database file" for a path SQLite will not take), what the
// folder itself says.
std::string Reason(sqlite3* db, int rc, const std::string& path) {
  std::error_code ec;
  const std::string full = fs::absolute(path, ec).string();
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if ((rc & 0xff) == SQLITE_CANTOPEN && vfs && full.size() >= static_cast<size_t>(vfs->mxPathname))
    return "its path is " + std::to_string(full.size()) + " characters long, and SQLite opens paths of at most " +
           std::to_string(vfs->mxPathname - 1) + "; choose a shorter --data-dir";
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int system = db ? sqlite3_system_errno(db) : 0;
  if (IsLockFault(rc)) return text + ": another program holds it";
  const std::string dir = fs::path(full).parent_path().string();
  struct statvfs space {};
  if (::access(dir.c_str(), W_OK) != 0) {
    text += ": its folder cannot be written (" + std::string(std::strerror(errno)) + ")";
  } else if ((rc & 0xff) != SQLITE_FULL && ::statvfs(dir.c_str(), &space) == 0 &&
             ((::geteuid() == 0 ? space.f_bfree : space.f_bavail) == 0 || space.f_favail == 0)) {
    text += ": the disk is full";
  } else if (system != 0) {
    text += " (" + std::string(std::strerror(system)) + ")";
  }
  return text;
}

enum class Mode { ReadWrite, ReadOnly, Immutable };

struct Attempt {
  sqlite3* db = nullptr;
  Fault fault = Fault::None;
  std::string reason;
  int rc = SQLITE_OK;
};

// "file:" URI of a path, for the immutable flag: '%', '?' and '#' are escaped.
std::string FileUri(const std::string& path) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      uri += hex;
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

// One attempt: opens the file and checks that it is ours, whole and usable (in read-write mode
// also making its tables and mark). A failed attempt closes the connection again.
Attempt TryOpen(const std::string& path, const DatabaseKind& kind, Mode mode) {
  Attempt a;
  const int flags = mode == Mode::ReadWrite
                        ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX
                        : SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (mode == Mode::Immutable ? SQLITE_OPEN_URI : 0);
  const std::string name = mode == Mode::Immutable ? FileUri(path) : path;
  sqlite3* db = nullptr;
  auto fail = [&](int rc, Fault fault, std::string reason) {
    a.rc = rc;
    a.fault = fault;
    a.reason = std::move(reason);
    sqlite3_close_v2(db);
    a.db = nullptr;
    return a;
  };
  auto failed = [&](int rc) { return fail(rc, Classify(rc), Reason(db, rc, path)); };
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) return fail(rc, Fault::Passing, Reason(db, rc, path));
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);

  // sqlite3_open_v2 succeeds on any file; the first statement finds out what it really is.
  int64_t appId = 0, tables = 0;
  for (auto [sql, out] : {std::pair<const char*, int64_t*>{"PRAGMA application_id", &appId},
                          {"SELECT count(*) FROM sqlite_master WHERE type='table'", &tables}}) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) *out = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) return failed(rc);
  }
  if (appId != kind.ApplicationId && !(appId == 0 && tables == 0)) return fail(SQLITE_OK, Fault::Damaged, kind.Foreign);
  {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    std::string verdict;
    if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      verdict = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) return failed(rc);
    if (verdict != "ok") return fail(SQLITE_CORRUPT, Fault::Damaged, "the file is damaged (" + verdict + ")");
  }
  char* message = nullptr;
  auto exec = [&](const std::string& sql) {
    rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    message = nullptr;
    return rc == SQLITE_OK;
  };
  if (mode == Mode::ReadWrite) {
    // In the write-ahead log a commit is on its way to the disk once it returns: a process that
    // dies afterwards, however it dies, loses nothing, and the file is never left half written.
    // Waiting for the disk itself at every commit (synchronous=FULL) would only guard the last
    // commits against a power cut, and took up to 220 ms on the main thread as a course ended.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")) return failed(rc);
    // The tables and the mark in one transaction: a process killed between the two would leave
    // tables without the mark, which the next start would take for another program's file. A
    // file that has them all writes nothing here (and waits for no disk).
    const std::string mark = appId == kind.ApplicationId ? std::string()
                                                         : "PRAGMA application_id=" + std::to_string(kind.ApplicationId) + ";";
    if (!exec(std::string("BEGIN IMMEDIATE;") + kind.Schema + mark + "COMMIT")) return failed(rc);  // closing rolls back
  }
  // A statement about a table or column the file lacks fails with a plain SQL error.
  if (!exec(kind.Probe))
    return (rc & 0xff) == SQLITE_ERROR ? fail(rc, Fault::Damaged, std::string(kind.Foreign) + " (" + sqlite3_errmsg(db) + ")")
                                       : failed(rc);
  a.db = db;
  return a;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The log holds commits that are not in the database file yet; a reader that skips it (immutable)
// would show older progress than there is.
bool LogIsEmpty(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path + "-wal", ec);
  return ec || size == 0;
}

}  // namespace

Result<std::string> MoveDatabaseAside(const std::string& path) {
  constexpr const char* kEndings[] = {"", "-wal", "-shm", "-journal"};
  const std::string stamp = ".bad-" + Timestamp();
  // Two set aside within the same second keep both.
  std::string suffix = stamp;
  for (int n = 2;; ++n) {
    bool taken = false;
    for (const char* ending : kEndings) taken = taken || Exists(path + suffix + ending);
    if (!taken) break;
    suffix = stamp + "-" + std::to_string(n);
  }
  std::vector<const char*> moved;
  for (const char* ending : kEndings) {
    const std::string from = path + ending;
    if (!Exists(from)) continue;
    std::error_code ec;
    fs::rename(from, path + suffix + ending, ec);
    if (ec) {
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        std::error_code back;
        fs::rename(path + suffix + *it, path + *it, back);
      }
      return Error{"renaming " + from + " failed: " + ec.message()};
    }
    moved.push_back(ending);
  }
  return path + suffix;
}

Result<OpenedDatabase> OpenDatabaseFile(const std::string& path, const DatabaseKind& kind, bool allowReadOnly) {
  std::error_code ec;
  const fs::path dir = fs::path(path).parent_path();
  if (!dir.empty()) fs::create_directories(dir, ec);  // a failure shows in the open's reason
  const bool existed = Exists(path);
  Attempt a = TryOpen(path, kind, Mode::ReadWrite);
  if (a.db) return OpenedDatabase{a.db, false};

  if (a.fault == Fault::Damaged && existed) {
    auto moved = MoveDatabaseAside(path);
    if (!moved)
      return Error{path + ": " + a.reason + "; it could not be set aside (" + moved.ErrorMessage() + "), so it is left as it is"};
    Log::Warning(path + ": " + a.reason + "; " + kind.Name + " could not be read and was moved to " + moved.Value() +
                 "; starting with a fresh one");
    Attempt fresh = TryOpen(path, kind, Mode::ReadWrite);
    if (fresh.db) return OpenedDatabase{fresh.db, false};
    return Error{path + ": a fresh file cannot be made: " + fresh.reason};
  }
  if (!existed) return Error{path + " cannot be made: " + a.reason};

  if (allowReadOnly && !IsLockFault(a.rc)) {
    Attempt r = TryOpen(path, kind, Mode::ReadOnly);
    // Without a place for its shared index (a read-only folder, a full disk) SQLite cannot read
    // even for reading only, unless told that nobody changes the file. That is true of a file
    // nobody can write, and nothing of the log is skipped when the log is empty. Never under
    // another program's lock: that program is changing the file.
    if (!r.db && r.fault == Fault::Passing && !IsLockFault(r.rc) && LogIsEmpty(path)) r = TryOpen(path, kind, Mode::Immutable);
    if (r.db) {
      Log::Warning(path + " cannot be written now (" + a.reason +
                   "); playing with the progress saved in it, but nothing is saved in this run; the file is left as it is");
      return OpenedDatabase{r.db, true};
    }
  }
  return Error{path + " cannot be opened now (" + a.reason +
               "); the file is left as it is and will be tried again at the next start"};
}

}  // namespace engine
