// The network backend's durable queue of writes: a request is on disk (appended and synced)
// before the game is told it was made, and leaves the queue only once the service has answered
// it. The file, <data dir>/online-outbox.jsonl, holds one JSON record a line:
//   {"put":7,"server":"https://...","method":"POST","path":"/v1/...","body":"{\"id\":\"...\",...}"}
//   {"put":8,...,"path":"/v1/leaderboards/level_3/submissions?id=...","body":"","file":"<id>.round"}
//   {"done":7}
// Every write carries its own id in its body, so sending it again after a crash or a lost answer
// changes nothing on the service. A line that cannot be read (a torn last line after a crash, a
// damaged file) is skipped with a warning, and the file is copied aside first; the rest is kept.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Result.h"

namespace engine {

struct OutboxItem {
  int64_t Seq = 0;
  std::string Server;
  std::string Method;
  std::string Path;
  std::string Body;
  /// A body too large for a line (a round): the name of a file next to the outbox, in its
  /// folder "online-rounds", that holds it. Written and synced before the item is queued;
  /// whoever marks the item done removes it.
  std::string BodyFile;
};

class Outbox {
 public:
  static constexpr const char* kDefaultFileName = "online-outbox.jsonl";

  /// Reads what `path` still holds and compacts it; creates it when absent. Fails only when the
  /// file can be neither read nor made.
  static Result<std::unique_ptr<Outbox>> Open(const std::string& path);
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  /// Appends and syncs; the item's Seq is given here.
  Result<int64_t> Put(OutboxItem item);
  /// The oldest item queued for `server`.
  std::optional<OutboxItem> Front(const std::string& server) const;
  /// Marks an item delivered (or given up); appended, not synced (see Done).
  Result<void> Done(int64_t seq);
  size_t Size() const;
  /// Everything queued, oldest first.
  std::vector<OutboxItem> Items() const;
  const std::string& FilePath() const { return path; }

 private:
  Outbox() = default;
  Result<void> Append(const std::string& line, bool sync);
  Result<void> Rewrite();

  std::string path;
  int fd = -1;
  mutable std::mutex mutex;
  std::deque<OutboxItem> items;
  int64_t nextSeq = 1;
  size_t doneLines = 0;  // compacted away once they outnumber the queue by far
};

}  // namespace engine
