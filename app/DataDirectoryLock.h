// One running game per data directory. The store keeps the whole saved state in memory and
// writes back the keys it changed, so two copies on one directory would each write their own
// coin count over the other's; the log would interleave too. The lock is an flock on the file
// "croquet.lock" in the directory: the system drops it when the process ends in any way, a crash
// or a kill included, so it never goes stale.
#pragma once

#include <memory>
#include <string>

#include "engine/base/Result.h"

namespace app {

class DataDirectoryLock {
 public:
  static constexpr const char* kFileName = "croquet.lock";

  /// Takes the lock for the life of the object. Fails, naming the directory and the process that
  /// holds it, when another copy of the game runs on it. A directory that cannot be locked at all
  /// (a file system without locks) is let through with a warning.
  static engine::Result<std::unique_ptr<DataDirectoryLock>> Acquire(const std::string& dataDir);

  ~DataDirectoryLock();
  DataDirectoryLock(const DataDirectoryLock&) = delete;
  DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;

 private:
  explicit DataDirectoryLock(int fd) : fd(fd) {}
  int fd;
};

}  // namespace app
