#include "app/DataDirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/base/Log.h"

namespace app {

engine::Result<std::unique_ptr<DataDirectoryLock>> DataDirectoryLock::Acquire(const std::string& dataDir) {
  const std::string path = (std::filesystem::path(dataDir) / kFileName).string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    engine::Log::Warning("The data directory " + dataDir + " cannot be locked (" + std::strerror(errno) +
                         "); make sure no other copy of the game runs on it");
    return std::unique_ptr<DataDirectoryLock>(new DataDirectoryLock(-1));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      // The holder writes its process id once it has the lock; it may not have got to it yet.
      char buf[32] = {};
      const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      ::close(fd);
      std::string holder(buf, n > 0 ? static_cast<size_t>(n) : 0);
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
      return engine::Error{"another copy of the game is running on the data directory " + dataDir +
                           (holder.empty() ? std::string() : " (process " + holder + ")") +
                           "; close it first, or choose another directory with --data-dir"};
    }
    ::close(fd);
    engine::Log::Warning("The data directory " + dataDir + " cannot be locked (" + std::strerror(error) +
                         "); make sure no other copy of the game runs on it");
    return std::unique_ptr<DataDirectoryLock>(new DataDirectoryLock(-1));
  }
  // Should this fail, only the message of a refused second copy misses the number.
  const std::string pid = std::to_string(::getpid()) + "\n";
  const bool written = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  (void)written;
  return std::unique_ptr<DataDirectoryLock>(new DataDirectoryLock(fd));
}

DataDirectoryLock::~DataDirectoryLock() {
  if (fd >= 0) ::close(fd);  // closing drops the lock
}

}  // namespace app
