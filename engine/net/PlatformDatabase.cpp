/*
 * Answers the platform's requests from one SQLite connection, which Open makes and the destructor
 * closes. Each method prepares a Statement, binds its values, steps it and turns a failure into an
 * error naming the file. Single upserts stand on their own, while DefineAchievements and AddCount
 * wrap several statements in a Transaction that rolls back on an early return. Whether a write
 * changed anything is decided mostly inside the SQL, by a WHERE on the conflict update, and read
 * back from the connection's change count.
 */
#include "engine/net/PlatformDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "engine/store/DatabaseFiles.h"

namespace engine {
namespace {

// "CRQO": marks a database file as the online stand-in's.
constexpr int kApplicationId = 0x4352514f;

// SQLite integers are signed 64-bit; user IDs and counts are unsigned. Stored as the same bits.
int64_t ToColumn(uint64_t v) { return static_cast<int64_t>(v); }
// The inverse of ToColumn: the largest unsigned value is stored as -1 and comes back whole. SQL
// compares the signed form, so numeric comparisons of counts and targets belong in C++, after this
// conversion.
uint64_t FromColumn(int64_t v) { return static_cast<uint64_t>(v); }

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  // A failed prepare is remembered rather than reported here. Bind and Step then do nothing, so a
  // caller can chain them and test Failed once at the end.
  Statement(sqlite3* db, const char* sql) : db(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db);
      st = nullptr;
    }
  }
  // Finalizing a null statement does nothing, so a failed prepare needs no special case. Copying
  // is disabled because two owners would finalize the same handle.
  ~Statement() { sqlite3_finalize(st); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Ok() const { return st != nullptr && error.empty(); }
  Statement& Bind(int i, const std::string& s) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the string may go away
    // before Step.
    if (st) sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, int64_t v) {
    if (st) sqlite3_bind_int64(st, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::vector<uint8_t>& blob) {
    // An empty vector may have a null data pointer, which SQLite binds as NULL; Blob turns NULL
    // back into an empty vector, so readers see no difference.
    if (st) sqlite3_bind_blob(st, i, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    return *this;
  }
  /// True while a row is available; false at the end or on error (see Failed).
  bool Step() {
    if (!st) return false;
    // Writes take effect here as well: an insert without a result returns SQLITE_DONE, so false is
    // the normal outcome and Failed must tell it from an error.
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
    return false;
  }
  bool Failed() const { return !error.empty() || !st; }
  const std::string& ErrorText() const { return error; }

  int64_t Int(int col) const { return sqlite3_column_int64(st, col); }
  std::string Text(int col) const {
    // The text is fetched before its length, because the fetch may convert the value and the byte
    // count must be that of the converted text. Using the count also keeps embedded zero bytes.
    const unsigned char* t = sqlite3_column_text(st, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, col))) : "";
  }
  std::vector<uint8_t> Blob(int col) const {
    const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(st, col));
    int n = sqlite3_column_bytes(st, col);
    return b ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>{};
  }

 private:
  sqlite3* db;
  sqlite3_stmt* st = nullptr;
  std::string error;
};

Error StorageError(const std::string& path, const std::string& what) {
  return Error{"online platform storage " + path + ": " + what};
}

// Runs one or more statements that need no parameters. The message is copied into `error` before
// SQLite's buffer is freed.
bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    error = msg ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    return false;
  }
  return true;
}

// Commits on Commit(); rolls back when left without it.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so no other connection can write between a read
  // and the write that depends on it, as in AddCount.
  explicit Transaction(sqlite3* db, std::string& error) : db(db) { open = Exec(db, "BEGIN IMMEDIATE", error); }
  ~Transaction() {
    std::string ignored;
    if (open) Exec(db, "ROLLBACK", ignored);
  }
  bool IsOpen() const { return open; }
  bool Commit(std::string& error) {
    if (!open) return false;
    // Cleared first so that the destructor does not roll back again. A COMMIT that fails, for
    // instance because the database is busy, can leave the transaction open, hence the explicit
    // rollback below.
    open = false;
    if (Exec(db, "COMMIT", error)) return true;
    std::string ignored;
    Exec(db, "ROLLBACK", ignored);
    return false;
  }

 private:
  sqlite3* db;
  bool open = false;
};

// IF NOT EXISTS lets this run on a database that already has the tables. The primary keys allow
// one entry per board and user and one progress row per user and achievement, which the ON
// CONFLICT clauses below depend on. The text must end in a semicolon, since Open puts COMMIT
// straight after it.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY NOT NULL, value INTEGER) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS leaderboard_entries(board TEXT NOT NULL, user_id INTEGER NOT NULL,"
    " score INTEGER NOT NULL, timestamp INTEGER NOT NULL, extra BLOB, PRIMARY KEY(board, user_id));"
    "CREATE INDEX IF NOT EXISTS leaderboard_rank ON leaderboard_entries(board, score DESC, timestamp, user_id);"
    "CREATE TABLE IF NOT EXISTS achievement_definitions(name TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL,"
    " target INTEGER NOT NULL, position INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS achievement_progress(user_id INTEGER NOT NULL, name TEXT NOT NULL,"
    " count INTEGER NOT NULL, unlocked INTEGER NOT NULL, unlock_time INTEGER NOT NULL,"
    " PRIMARY KEY(user_id, name)) WITHOUT ROWID;";

// The LIMIT 0 queries name every table and column of kSchema, so they fail on a database that
// lacks one yet fetch no rows. A column added to the schema belongs here too.
constexpr DatabaseKind kPlatformKind{
    kApplicationId,
    kSchema,
    "SELECT key, value FROM meta LIMIT 0; SELECT id, name FROM users LIMIT 0;"
    " SELECT board, user_id, score, timestamp, extra FROM leaderboard_entries LIMIT 0;"
    " SELECT name, type, target, position FROM achievement_definitions LIMIT 0;"
    " SELECT user_id, name, count, unlocked, unlock_time FROM achievement_progress LIMIT 0",
    "the online platform data",
    "not online platform data of this program",
};

// Rank order: higher score first, then the earlier entry, then the lower user ID (as stored).
// Both statements walk the leaderboard_rank index, so a read costs its offset plus its limit
// rather than a ranking of the whole board.
constexpr const char* kRankAbove =
    "SELECT count(*) FROM leaderboard_entries WHERE board = ?1 AND (score > ?2 OR (score = ?2 AND"
    " (timestamp < ?3 OR (timestamp = ?3 AND user_id < ?4))))";
// This order must match the conditions of kRankAbove, or a centred page would miss its viewer. The
// left join keeps an entry whose user has no row in users, with an empty name.
constexpr const char* kPage =
    "SELECT e.user_id, COALESCE(u.name, ''), e.score, e.timestamp, e.extra FROM leaderboard_entries e"
    " LEFT JOIN users u ON u.id = e.user_id WHERE e.board = ?1"
    " ORDER BY e.score DESC, e.timestamp ASC, e.user_id ASC LIMIT ?3 OFFSET ?2";

}  // namespace

Result<std::unique_ptr<PlatformDatabase>> PlatformDatabase::Open(const std::string& path) {
  std::unique_ptr<PlatformDatabase> store(new PlatformDatabase());
  store->path = path;
  if (path == ":memory:") {
    // Nothing to keep or set aside: a database in memory only fails when nothing can be made.
    sqlite3* db = nullptr;
    std::string error;
    // NOMUTEX leaves out SQLite's lock on the connection, so calls must not overlap. The schema is
    // made in one transaction.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK ||
        !Exec(db, (std::string("BEGIN;") + kSchema + "COMMIT").c_str(), error)) {
      if (error.empty()) error = db ? sqlite3_errmsg(db) : "out of memory";
      // A failed open can still hand back a connection, which has to be closed; closing null does
      // nothing.
      sqlite3_close_v2(db);
      return StorageError(path, "cannot create the online platform data: " + error);
    }
    store->db = db;
    return store;
  }
  // Writing is what the stand-in is for (the local user and the definitions, at once): there is
  // no read-only use of the file.
  auto opened = OpenDatabaseFile(path, kPlatformKind, false);
  if (!opened) return Error{opened.ErrorMessage()};  // it names the file
  // The store owns the connection from here on.
  store->db = opened->Db;
  return store;
}

PlatformDatabase::~PlatformDatabase() { sqlite3_close_v2(db); }

std::optional<OnlineUser> PlatformDatabase::LocalUser() {
  // The join yields no user when nothing was recorded or when the recorded ID has no row in users.
  // A failed query gives the same answer.
  Statement s(db, "SELECT u.id, u.name FROM meta m JOIN users u ON u.id = m.value WHERE m.key = 'local_user'");
  if (!s.Step()) return std::nullopt;
  return OnlineUser{FromColumn(s.Int(0)), s.Text(1)};
}

// The game opens the platform with the same user and achievements every start: the statements
// below leave unchanged rows alone, so that such an open writes nothing (and waits for no disk).
Result<void> PlatformDatabase::PutUser(const OnlineUser& user) {
  Statement s(db,
              "INSERT INTO users(id, name) VALUES(?1, ?2) ON CONFLICT(id) DO UPDATE SET name = excluded.name"
              " WHERE users.name IS NOT excluded.name");
  s.Bind(1, ToColumn(user.ID)).Bind(2, user.DisplayName).Step();
  if (s.Failed()) return StorageError(path, s.ErrorText());
  return {};
}

Result<void> PlatformDatabase::SetLocalUser(const OnlineUser& user) {
  // The user's row goes in first, so that the local_user value never names a user LocalUser cannot
  // find.
  if (auto r = PutUser(user); !r) return r;
  Statement s(db,
              "INSERT INTO meta(key, value) VALUES('local_user', ?1) ON CONFLICT(key) DO UPDATE SET value = excluded.value"
              " WHERE meta.value IS NOT excluded.value");
  s.Bind(1, ToColumn(user.ID)).Step();
  if (s.Failed()) return StorageError(path, s.ErrorText());
  return {};
}

Result<std::vector<LeaderboardEntry>> PlatformDatabase::ReadEntries(const std::string& board, int limit, LeaderboardStartAt startAt,
                                                                    uint64_t viewer) {
  std::vector<LeaderboardEntry> out;
  // This also keeps a negative limit away from SQLite, which would take it as no limit at all.
  if (limit <= 0) return out;
  int64_t offset = 0;
  if (startAt == LeaderboardStartAt::CenteredOnViewer) {
    Statement mine(db, "SELECT score, timestamp FROM leaderboard_entries WHERE board = ?1 AND user_id = ?2");
    mine.Bind(1, board).Bind(2, ToColumn(viewer));
    if (!mine.Step()) {
      if (mine.Failed()) return StorageError(path, mine.ErrorText());
      return out;  // the viewer has no entry, so no neighbourhood
    }
    // Counts the entries ranked ahead of the viewer. With the viewer at 80 points and time 5, an
    // entry of 90, one of 80 at time 3, and one of 80 at time 5 with a lower stored ID all count,
    // so the viewer has rank 4.
    Statement above(db, kRankAbove);
    above.Bind(1, board).Bind(2, mine.Int(0)).Bind(3, mine.Int(1)).Bind(4, ToColumn(viewer));
    Statement total(db, "SELECT count(*) FROM leaderboard_entries WHERE board = ?1");
    total.Bind(1, board);
    // A count yields one row even for an empty board, so a false Step here can only be an error.
    if (!above.Step() || !total.Step()) return StorageError(path, above.Failed() ? above.ErrorText() : total.ErrorText());
    // The viewer in the middle ((limit - 1) / 2 entries above), the window kept full at the end.
    offset = above.Int(0) - (limit - 1) / 2;
    // With 10 entries, a limit of 5 and 8 above the viewer, the offset is 8 - 2 = 6, cut to 10 - 5
    // = 5, so ranks 6 to 10 are shown. On a board shorter than the limit the cut goes negative,
    // and the outer max brings it back to 0.
    offset = std::max<int64_t>(0, std::min<int64_t>(offset, total.Int(0) - limit));
  }
  Statement s(db, kPage);
  s.Bind(1, board).Bind(2, offset).Bind(3, static_cast<int64_t>(limit));
  // Ranks go on from the skipped rows: an offset of 5 makes the first row rank 6. Tied scores
  // still get different ranks.
  int64_t rank = offset;
  while (s.Step()) {
    LeaderboardEntry e;
    e.Rank = static_cast<int32_t>(std::min<int64_t>(++rank, std::numeric_limits<int32_t>::max()));
    e.User = OnlineUser{FromColumn(s.Int(0)), s.Text(1)};
    e.Score = s.Int(2);
    e.Timestamp = s.Int(3);
    e.ExtraData = s.Blob(4);
    out.push_back(std::move(e));
  }
  if (s.Failed()) return StorageError(path, s.ErrorText());
  return out;
}

Result<bool> PlatformDatabase::WriteEntry(const std::string& board, uint64_t user, int64_t score, const std::vector<uint8_t>& extra,
                                          bool forceUpdate, int64_t now) {
  // A score equal to the stored one changes nothing, so the entry keeps its earlier time and with
  // it its place among ties. Over a stored 500, writing 500 yields false and 501 yields true; with
  // forceUpdate even 300 replaces it, along with the time and extra data.
  Statement s(db,
              "INSERT INTO leaderboard_entries(board, user_id, score, timestamp, extra) VALUES(?1, ?2, ?3, ?4, ?5)"
              " ON CONFLICT(board, user_id) DO UPDATE SET score = excluded.score, timestamp = excluded.timestamp,"
              " extra = excluded.extra WHERE ?6 OR excluded.score > leaderboard_entries.score");
  s.Bind(1, board).Bind(2, ToColumn(user)).Bind(3, score).Bind(4, now).Bind(5, extra).Bind(6, int64_t{forceUpdate});
  s.Step();
  if (s.Failed()) return StorageError(path, s.ErrorText());
  // An upsert whose WHERE is false counts as zero changed rows. This must be read before another
  // write on the connection replaces the count.
  return sqlite3_changes(db) > 0;
}

Result<void> PlatformDatabase::DefineAchievements(const std::vector<AchievementDefinition>& definitions) {
  std::string error;
  // Declared before the statements in the loop, so on an early return they are finalized first and
  // then the rollback undoes the definitions already written.
  Transaction tx(db, error);
  if (!tx.IsOpen()) return StorageError(path, error);
  int64_t position = 0;
  for (const AchievementDefinition& d : definitions) {
    Statement s(
        db,
        "INSERT INTO achievement_definitions(name, type, target, position) VALUES(?1, ?2, ?3, ?4)"
        " ON CONFLICT(name) DO UPDATE SET type = excluded.type, target = excluded.target,"
        " position = excluded.position WHERE (type, target, position) IS NOT (excluded.type, excluded.target, excluded.position)");
    // The position is the index in the given list. Definitions missing from the list keep their
    // old position, so two can share one: after A, B and later only B, both are at 0 and
    // Definitions orders them by name.
    s.Bind(1, d.Name).Bind(2, static_cast<int64_t>(d.Type)).Bind(3, ToColumn(d.Target)).Bind(4, position++).Step();
    if (s.Failed()) return StorageError(path, s.ErrorText());
  }
  if (!tx.Commit(error)) return StorageError(path, error);
  return {};
}

Result<std::vector<AchievementDefinition>> PlatformDatabase::Definitions() {
  std::vector<AchievementDefinition> out;
  Statement byName(db, "SELECT name, type, target FROM achievement_definitions ORDER BY position, name");
  while (byName.Step()) {
    AchievementDefinition d;
    d.Name = byName.Text(0);
    // Any stored type other than Count reads as Simple, as in FindDefinition.
    d.Type = byName.Int(1) == static_cast<int64_t>(AchievementType::Count) ? AchievementType::Count : AchievementType::Simple;
    d.Target = FromColumn(byName.Int(2));
    out.push_back(std::move(d));
  }
  if (byName.Failed()) return StorageError(path, byName.ErrorText());
  return out;
}

Result<std::vector<AchievementProgress>> PlatformDatabase::Progress(uint64_t user) {
  std::vector<AchievementProgress> out;
  // Gives just the achievements that have a progress row; one the user never touched is absent
  // rather than zero.
  Statement s(db, "SELECT name, count, unlocked, unlock_time FROM achievement_progress WHERE user_id = ?1 ORDER BY name");
  s.Bind(1, ToColumn(user));
  while (s.Step()) {
    AchievementProgress p;
    p.Name = s.Text(0);
    p.Count = FromColumn(s.Int(1));
    p.IsUnlocked = s.Int(2) != 0;
    p.UnlockTime = s.Int(3);
    out.push_back(std::move(p));
  }
  if (s.Failed()) return StorageError(path, s.ErrorText());
  return out;
}

// An empty result has two meanings, told apart by `error`: empty text when no such name is
// defined, otherwise the storage failure. Callers have to check it before reporting an unknown
// name.
std::optional<AchievementDefinition> PlatformDatabase::FindDefinition(const std::string& name, std::string& error) {
  Statement s(db, "SELECT type, target FROM achievement_definitions WHERE name = ?1");
  s.Bind(1, name);
  if (!s.Step()) {
    error = s.Failed() ? s.ErrorText() : "";
    return std::nullopt;
  }
  AchievementDefinition d;
  d.Name = name;
  d.Type = s.Int(0) == static_cast<int64_t>(AchievementType::Count) ? AchievementType::Count : AchievementType::Simple;
  d.Target = FromColumn(s.Int(1));
  return d;
}

Result<bool> PlatformDatabase::Unlock(uint64_t user, const std::string& name, int64_t now) {
  std::string error;
  if (!FindDefinition(name, error)) {
    if (!error.empty()) return StorageError(path, error);
    return Error{"no achievement named '" + name + "' is defined"};
  }
  // A first unlock inserts a row with count 0; an existing locked row keeps its count. An unlocked
  // row is not touched, so its first unlock time stays and the result is false. The type is not
  // checked, so a count achievement can be unlocked directly.
  Statement s(db,
              "INSERT INTO achievement_progress(user_id, name, count, unlocked, unlock_time) VALUES(?1, ?2, 0, 1, ?3)"
              " ON CONFLICT(user_id, name) DO UPDATE SET unlocked = 1, unlock_time = excluded.unlock_time"
              " WHERE achievement_progress.unlocked = 0");
  s.Bind(1, ToColumn(user)).Bind(2, name).Bind(3, now).Step();
  if (s.Failed()) return StorageError(path, s.ErrorText());
  return sqlite3_changes(db) > 0;
}

Result<bool> PlatformDatabase::AddCount(uint64_t user, const std::string& name, uint64_t amount, int64_t now) {
  std::string error;
  // Covers the reading of the old count and the writing of the new one, so that an addition from
  // another connection cannot be lost in between. The error returns below roll back.
  Transaction tx(db, error);
  if (!tx.IsOpen()) return StorageError(path, error);
  std::optional<AchievementDefinition> def = FindDefinition(name, error);
  if (!def) {
    if (!error.empty()) return StorageError(path, error);
    return Error{"no achievement named '" + name + "' is defined"};
  }
  if (def->Type != AchievementType::Count) return Error{"achievement '" + name + "' is not a count achievement"};
  AchievementProgress p;
  {
    Statement s(db, "SELECT count, unlocked, unlock_time FROM achievement_progress WHERE user_id = ?1 AND name = ?2");
    s.Bind(1, ToColumn(user)).Bind(2, name);
    // No row yet means starting from a default AchievementProgress.
    if (s.Step()) {
      p.Count = FromColumn(s.Int(0));
      p.IsUnlocked = s.Int(1) != 0;
      p.UnlockTime = s.Int(2);
    }
    if (s.Failed()) return StorageError(path, s.ErrorText());
  }
  const bool wasUnlocked = p.IsUnlocked;
  // The room left is compared before adding, as the sum itself would wrap round: with 1 left below
  // the maximum, adding 5 gives the maximum.
  p.Count = amount > std::numeric_limits<uint64_t>::max() - p.Count ? std::numeric_limits<uint64_t>::max() : p.Count + amount;
  // With a target of 10 and a count of 8, adding 3 gives 11, unlocks it now and yields true.
  // Adding 3 more stores 14 but keeps the first unlock time and yields false.
  if (!wasUnlocked && p.Count >= def->Target) {
    p.IsUnlocked = true;
    p.UnlockTime = now;
  }
  p.Name = name;
  // Runs inside the transaction opened above, so the new row lasts only if the commit succeeds.
  if (auto r = SetProgress(user, p); !r) return Error{r.ErrorMessage()};
  if (!tx.Commit(error)) return StorageError(path, error);
  return !wasUnlocked && p.IsUnlocked;
}

// Replaces the whole row with no regard to the old one or to whether the name is defined; keeping
// an earlier unlock is up to the caller, as AddCount does by reading first.
Result<void> PlatformDatabase::SetProgress(uint64_t user, const AchievementProgress& progress) {
  Statement s(db,
              "INSERT OR REPLACE INTO achievement_progress(user_id, name, count, unlocked, unlock_time)"
              " VALUES(?1, ?2, ?3, ?4, ?5)");
  s.Bind(1, ToColumn(user))
      .Bind(2, progress.Name)
      .Bind(3, ToColumn(progress.Count))
      .Bind(4, int64_t{progress.IsUnlocked})
      .Bind(5, progress.UnlockTime)
      .Step();
  if (s.Failed()) return StorageError(path, s.ErrorText());
  return {};
}

}  // namespace engine
