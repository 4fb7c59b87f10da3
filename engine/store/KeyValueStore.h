// The saved-state store: case-sensitive string keys mapping to a 32-bit integer, a float or a
// string, kept in SQLite. Reads and writes go to memory at once; Flush writes every pending
// change in one transaction, after which the data survives the process being killed. A crash
// between flushes loses at most the unflushed writes. The write-ahead log is copied back into
// the database file on a thread of the store's own, never in a flush.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "engine/base/Result.h"

struct sqlite3;

namespace engine {

class KeyValueStore {
 public:
  using Value = std::variant<int32_t, float, std::string>;

  /// Opens (creating when absent) the store at `path`. A file that is damaged or not a store of
  /// ours is moved aside (with its -wal, -shm and -journal files) under a ".bad-<time>" name, with
  /// a warning, and a fresh store is made. A file that can be read but not written now (a full
  /// disk, a read-only folder) opens read-only, with a warning. Any other failure, or a damaged
  /// file that cannot be moved, leaves the file as it is and fails with a message saying so
  /// (OpenDatabaseFile); the caller then plays on a store in memory.
  static Result<std::unique_ptr<KeyValueStore>> Open(const std::string& path);
  /// A store kept only in memory (tests, or when the data directory is unusable).
  static std::unique_ptr<KeyValueStore> InMemory();

  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  /// Typed reads: the default when the key is absent or holds another type.
  int32_t GetInt(std::string_view key, int32_t defaultValue = 0) const;
  float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
  std::string GetString(std::string_view key, const std::string& defaultValue = "") const;
  bool HasKey(std::string_view key) const;

  /// Reads of saved values the game needs in a range: a value outside [min, max], of another
  /// type or (floats) not a number reads as the default, with one warning per key and run naming
  /// the file, the key, the value and the range. The stored value is kept; only a write replaces it.
  int32_t GetIntInRange(std::string_view key, int32_t defaultValue, int32_t min, int32_t max) const;
  float GetFloatInRange(std::string_view key, float defaultValue, float min, float max) const;
  /// One warning per key and run about a stored value the game cannot use: "<file>: "<key>"
  /// <problem>".
  void WarnAboutValue(std::string_view key, std::string_view problem) const;

  void SetInt(std::string_view key, int32_t value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string value);

  /// Writes every change since the last flush in one transaction. Expected failures (the disk
  /// is full, another copy holds the lock longer than the busy timeout) return an error and keep
  /// the changes pending for the next flush. A store in memory or opened read-only writes nothing
  /// and succeeds: that nothing is saved in the run was said when it was opened.
  Result<void> Flush();
  size_t PendingCount() const { return pending.size(); }
  /// Number of flushes that wrote a transaction (for tests of the flush policy).
  uint64_t FlushCount() const { return flushCount; }
  const std::string& FilePath() const { return path; }
  /// Opened read-only: the game plays with the saved values, and flushes write nothing.
  bool IsReadOnly() const { return readOnly; }

 private:
  class Checkpointer;

  KeyValueStore();
  Result<void> Load();
  void Set(std::string_view key, Value v);

  std::string path;
  sqlite3* db = nullptr;
  bool readOnly = false;
  std::unordered_map<std::string, Value> values;
  std::vector<std::string> pending;  // keys changed since the last flush, in first-change order
  uint64_t flushCount = 0;
  mutable std::unordered_set<std::string> warned;  // keys warned about in this run
  std::unique_ptr<Checkpointer> checkpointer;      // null in memory, read-only, or when it cannot start
};

}  // namespace engine
