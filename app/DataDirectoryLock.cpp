#include "app/DataDirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/base/Log.h"

namespace app {
namespace {

void WarnUnlocked(const std::string& dataDir, int error) {
  engine::Log::Warning("The data directory " + dataDir + " cannot be locked (" + std::strerror(error) +
                       "); make sure no other copy of the game runs on it");
}

}  // namespace

engine::Result<std::unique_ptr<DataDirectoryLock>> DataDirectoryLock::Acquire(const std::string& dataDir) {
  const std::string pidPath = (std::filesystem::path(dataDir) / kFileName).string();
  const int fd = ::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    WarnUnlocked(dataDir, errno);
    return std::unique_ptr<DataDirectoryLock>(new DataDirectoryLock(-1));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) {
      WarnUnlocked(dataDir, error);
      return std::unique_ptr<DataDirectoryLock>(new DataDirectoryLock(-1));
    }
    // The holder writes its process id once it has the lock; it may not have got to it yet, or
    // the file may be gone.
    char buf[32] = {};
    const int pidFd = ::open(pidPath.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = pidFd >= 0 ? ::pread(pidFd, buf, sizeof buf - 1, 0) : 0;
    if (pidFd >= 0) ::close(pidFd);
    std::string holder(buf, n > 0 ? static_cast<size_t>(n) : 0);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    return engine::Error{"another copy of the game is running on the data directory " + dataDir +
                         (holder.empty() ? std::string() : " (process " + holder + ")") +
                         "; close it first, or choose another directory with --data-dir"};
  }
  // Should this fail (a read-only directory), only the message of a refused second copy misses
  // the number.
  const std::string pid = std::to_string(::getpid()) + "\n";
  const int pidFd = ::open(pidPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (pidFd >= 0) {
    const bool written = ::write(pidFd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
    (void)written;
    ::close(pidFd);
  }
  return std::unique_ptr<DataDirectoryLock>(new DataDirectoryLock(fd));
}

DataDirectoryLock::~DataDirectoryLock() {
  if (fd >= 0) ::close(fd);  // closing drops the lock
}

}  // namespace app
