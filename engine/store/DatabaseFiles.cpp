#include "engine/store/DatabaseFiles.h"

#include <ctime>
#include <filesystem>

namespace engine {
namespace {

std::string Timestamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

std::string MoveDatabaseAside(const std::string& path) {
  constexpr const char* kEndings[] = {"", "-wal", "-shm", "-journal"};
  std::error_code ec;
  const std::string stamp = ".bad-" + Timestamp();
  // Two set aside within the same second keep both.
  std::string suffix = stamp;
  for (int n = 2;; ++n) {
    bool taken = false;
    for (const char* ending : kEndings) taken = taken || std::filesystem::exists(path + suffix + ending, ec);
    if (!taken) break;
    suffix = stamp + "-" + std::to_string(n);
  }
  for (const char* ending : kEndings) {
    const std::string from = path + ending;
    if (!std::filesystem::exists(from, ec)) continue;
    std::filesystem::rename(from, path + suffix + ending, ec);
    if (ec) std::filesystem::remove(from, ec);
  }
  return path + suffix;
}

}  // namespace engine
