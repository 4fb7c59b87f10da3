// A verifier: takes submissions from the verification stream as one consumer of the verifiers'
// group, replays each round on the build of the game that recorded it (ReplayProcess) and applies
// the verdict (Submissions.h). Any number run, on any number of machines, against one Redis: the
// group hands each submission to one of them, and work that a verifier held longer than
// ClaimIdleMs without a sign of life (it died) is taken over by another. A verifier working on a
// long replay says it still holds it once a second, so nothing is taken from a live one. A
// verdict is applied once, whoever replays a submission again.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "server/Redis.h"
#include "server/ReplayProcess.h"

namespace croquet::server {

struct VerifierSettings {
  RedisAddress Redis;
  /// This verifier's name in the group (one a verifier process).
  std::string Name;
  /// The builds it checks: build ID -> the game program of that build.
  std::map<std::string, std::string> Builds;
  ReplayLimits Limits;
  /// Work held this long by a verifier that gave no sign is taken over.
  int ClaimIdleMs = 15000;
  /// Where each replay gets a folder of its own (removed after).
  std::string WorkDir = "/tmp";
  int KeptRounds = 10;
};

/// What a verifier did with one submission.
struct VerifierStep {
  bool Worked = false;  // false: nothing was waiting
  std::string Board, Submission;
  std::string Outcome;  // the verdict's reply: changed, kept, refused, decided, gone
  std::string Reason;
  double CpuSeconds = 0.0;
  std::string Failure;  // Redis could not be reached or answered oddly
};

class Verifier {
 public:
  explicit Verifier(VerifierSettings settings);
  /// Makes the group on the stream when it is not there (from the stream's start, so that
  /// submissions made before any verifier ran are checked too).
  std::string Prepare();
  /// Takes over one stale submission, else waits up to `blockMs` for a new one, and checks it.
  VerifierStep Step(int blockMs);
  /// Steps until `stop` is set; one line a submission on standard output.
  void Run(const std::atomic<bool>& stop);

  /// The build a game program says it is (`PROGRAM --version`: "croquet V build ID"); empty when
  /// it does not answer so.
  static std::string BuildOf(const std::string& program);

 private:
  VerifierStep Check(const std::string& id, const std::string& board, const std::string& submission);

  VerifierSettings settings;
  RedisConnection redis;
};

}  // namespace croquet::server
