// Opening the game's SQLite files without ever losing one. Only a file that SQLite reads and finds
// not to be a database, whose integrity check fails or that another program made is damaged: it is
// set aside beside itself (never deleted) and a fresh one starts. Every other failure (a full
// disk, a lock held by another program, an I/O error, a path too long, a read-only folder) passes
// with time: the file is left exactly as it is, to be tried again at the next start.
#pragma once

#include <string>

#include "engine/base/Result.h"

struct sqlite3;

namespace engine {

/// What a file of one kind must hold.
struct DatabaseKind {
  /// The mark in the file's header (PRAGMA application_id) that makes it ours.
  int ApplicationId = 0;
  /// Statements making the tables (CREATE ... IF NOT EXISTS), run with the mark in one transaction.
  const char* Schema = "";
  /// Statements that read every table and column the program uses (SELECT ... LIMIT 0): a file
  /// with our mark but other tables fails them and is taken as damaged.
  const char* Probe = "";
  /// For messages: "the saved game".
  const char* Name = "";
  /// For messages: "not a saved game of this program".
  const char* Foreign = "";
};

struct OpenedDatabase {
  sqlite3* Db = nullptr;
  /// Opened for reading only: the file could be read but not written (a read-only folder, a full
  /// disk). Nothing may be written to it in this run.
  bool ReadOnly = false;
};

/// Opens (creating when absent) the database at `path` in write-ahead-log mode. A damaged file is
/// moved aside (MoveDatabaseAside) with a warning and a fresh one is made; one that cannot be
/// moved stays where it is and the open fails. On a passing fault, with `allowReadOnly` the file
/// is opened for reading when it can be read (with a warning); otherwise the open fails with a
/// message naming the file, the system's reason and that the file is left as it is.
Result<OpenedDatabase> OpenDatabaseFile(const std::string& path, const DatabaseKind& kind, bool allowReadOnly);

/// Renames `path` and its "-wal", "-shm" and "-journal" files to `path` + ".bad-<local time>" (+ the
/// same endings), with "-2", "-3"... after the time when a file of that name is there already.
/// Returns the name given to the database file. When any of them cannot be renamed, the ones
/// renamed already are renamed back and the error says why: the set stays together, and nothing
/// is ever deleted.
Result<std::string> MoveDatabaseAside(const std::string& path);

}  // namespace engine
