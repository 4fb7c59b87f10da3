// Real faults for the saved game's tests. A small filesystem of a test's own: a tmpfs, or an ext4
// image on a loop device, mounted on a fresh directory and filled, made read-only or crowded as
// the test needs (mounting needs root, as CI runs; elsewhere Mount fails with the reason and the
// test skips). And another program holding a lock on a database file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace faults {

namespace fs = std::filesystem;

class Filesystem {
 public:
  enum class Type { Tmpfs, Ext4 };

  /// Mounts a new filesystem of `kilobytes` under `where` (made when absent); null with `why` set
  /// when this machine does not let the test do it.
  static std::unique_ptr<Filesystem> Mount(Type type, const fs::path& where, int kilobytes, std::string& why) {
    if (::geteuid() != 0) {
      why = "mounting a filesystem of the test's own needs root";
      return nullptr;
    }
    std::unique_ptr<Filesystem> f(new Filesystem());
    f->root = where;
    fs::create_directories(where);
    if (type == Type::Tmpfs) {
      const std::string size = "size=" + std::to_string(kilobytes) + "k";
      if (::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0) {
        why = "mounting a tmpfs failed: " + std::string(std::strerror(errno));
        return nullptr;
      }
    } else {
      f->image = where.string() + ".img";
      // 1 KiB blocks and plenty of inodes: a directory fills a block with a few long names, and the
      // disk runs out of blocks before it runs out of files.
      const std::string make = "truncate -s " + std::to_string(kilobytes) + "K '" + f->image +
                               "' && mkfs.ext4 -q -F -b 1024 -N 4096 '" + f->image + "' >/dev/null 2>&1 && mount -o loop '" +
                               f->image + "' '" + where.string() + "' 2>/dev/null";
      if (std::system(make.c_str()) != 0) {
        why = "making and mounting an ext4 image on a loop device failed (mkfs.ext4 or loop devices missing?)";
        std::error_code ec;
        fs::remove(f->image, ec);
        return nullptr;
      }
    }
    f->mounted = true;
    return f;
  }

  ~Filesystem() {
    if (mounted && ::umount2(root.c_str(), MNT_DETACH) != 0) std::perror("umount");
    std::error_code ec;
    if (!image.empty()) fs::remove(image, ec);
    fs::remove(root, ec);
  }
  Filesystem(const Filesystem&) = delete;
  Filesystem& operator=(const Filesystem&) = delete;

  const fs::path& Root() const { return root; }

  /// Writes a file under the root until the disk has no block left.
  void Fill() {
    const fs::path p = root / "filler";
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
  }
  /// Frees what Fill took.
  void Unfill() {
    std::error_code ec;
    fs::remove(root / "filler", ec);
  }
  /// Fills the directory `dir` with names until no entry of any length fits in its blocks and the
  /// disk has no block for a new one: a rename to a longer name there fails with ENOSPC (ext4).
  void Crowd(const fs::path& dir) {
    Fill();
    int n = 0;
    for (size_t length = 200; length >= 1; --length) {
      for (;;) {
        std::string name = std::to_string(n++);
        if (name.size() < length) name.resize(length, 'x');
        const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) break;
        ::close(fd);
      }
    }
  }
  /// Makes the whole filesystem read-only, or writable again.
  bool SetReadOnly(bool readOnly) {
    return ::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0 ||
           std::system(("mount -o remount," + std::string(readOnly ? "ro" : "rw") + " '" + root.string() + "'").c_str()) == 0;
  }

 private:
  Filesystem() = default;
  fs::path root;
  std::string image;
  bool mounted = false;
};

/// Another program holding an exclusive lock on a database file: a child process that keeps a
/// write transaction open (in exclusive locking mode, so that no reader gets in either) until it
/// is killed.
struct LockHolder {
  pid_t pid = -1;
  explicit LockHolder(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      const int rc = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; PRAGMA user_version=0;", nullptr, nullptr,
                                  nullptr);
      const char c = rc == SQLITE_OK ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    if (::read(ready[0], &c, 1) != 1 || c != 'y') Stop();
    ::close(ready[0]);
  }
  bool Holds() const { return pid > 0; }
  void Stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~LockHolder() { Stop(); }
};

}  // namespace faults
