// Files of an SQLite database that cannot be used: set aside beside it, with the write-ahead log
// and the other files SQLite keeps next to it, so that a fresh one can start and nothing of the old
// one is lost.
#pragma once

#include <string>

namespace engine {

/// Renames `path` and its "-wal", "-shm" and "-journal" files to `path` + ".bad-<local time>" (+ the
/// same endings), with "-2", "-3"... after the time when a file of that name is there already.
/// Returns the name given to the database file.
std::string MoveDatabaseAside(const std::string& path);

}  // namespace engine
