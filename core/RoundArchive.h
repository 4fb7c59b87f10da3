// The player's best rounds, one file a course in the data directory (rounds/level_<ID>.round):
// what a ghost of one's own best plays, with or without an online service. Files are written on
// the archive's own thread (compressing a round takes a while), each whole under another name
// and then renamed over the old one, so a crash leaves the old best or the new one.
//
// A world service, made by the session when the game has a data directory.
#pragma once

#include <memory>
#include <string>

#include "engine/net/Task.h"
#include "engine/net/Worker.h"

namespace engine {
class DispatchQueue;
}

namespace Level {

struct Round;

class RoundArchive {
 public:
  explicit RoundArchive(std::string folder);
  /// Finishes the writes under way.
  ~RoundArchive();

  /// Keeps `round` as its course's best when it has more points than the one kept (or there is
  /// none, or that one cannot be read).
  void Keep(std::shared_ptr<const Round> round);
  /// The course's best round kept, read on the archive's thread and handed to the main thread of
  /// `queue`; none when there is none. A file that cannot be read is none, with a warning.
  engine::Task<std::shared_ptr<const Round>> Load(const std::shared_ptr<engine::DispatchQueue>& queue, const std::string& courseID);
  /// The file of a course's best round.
  std::string PathOf(const std::string& courseID) const;
  /// Whether a best round of the course is kept (its file is there).
  bool Has(const std::string& courseID) const;
  /// Blocks until what was handed over is written (tests, quitting).
  void WaitUntilIdle() { worker.WaitUntilIdle(); }

 private:
  std::string folder;
  engine::Worker worker{"rounds"};
};

}  // namespace Level
