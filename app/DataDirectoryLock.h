// One running game per data directory. The store keeps the whole saved state in memory and
// writes back the keys it changed, so two copies on one directory would each write their own
// coin count over the other's; the log would interleave too. The lock is an flock on the
// directory itself, which nothing can delete from under a running game (a lock on a file in it
// was lost when the file was deleted, and a second copy then started). The system drops it when
// the process ends in any way, a crash or a kill included, so it never goes stale. The file
// "croquet.lock" beside the saved game names the process that holds it, for the message a second
// copy gives.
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
