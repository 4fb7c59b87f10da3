// One replay of a round, in a process of its own with limits: the game program, headless
// (croquet --headless --replay FILE --round-out OUT), under a CPU time and a memory limit, with a
// wall-clock limit on top, its standard output read (its last line is the outcome), and killed
// with its process group when it overstays or when the verifier dies. A round is outside input:
// whatever it makes the replay do, the verifier only reads an exit status and a line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace croquet::server {

struct ReplayLimits {
  /// CPU seconds the replay may use.
  int CpuSeconds = 60;
  /// Address space of the replay, in MiB.
  int MemoryMiB = 2048;
  /// Real seconds before it is killed whatever its CPU use (a replay that sleeps).
  int WallSeconds = 120;
};

struct ReplayRun {
  bool Started = false;
  /// Exited with this status; -1 when killed by a signal (Signal says which).
  int ExitStatus = -1;
  int Signal = 0;
  /// Killed for overstaying the CPU or the wall-clock limit.
  bool OverTime = false;
  /// The last line it printed on standard output.
  std::string Outcome;
  /// CPU seconds it used (user and system).
  double CpuSeconds = 0.0;
  std::string Failure;  // why it could not start
};

/// Runs `program` with `args` (argv[1...]) under `limits`, in `workDir` (its standard error goes
/// to workDir/replay.err). `whileRunning` is called about once a second meanwhile (the verifier
/// tells Redis it still holds the work).
ReplayRun RunReplay(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                    const ReplayLimits& limits, const std::function<void()>& whileRunning);

}  // namespace croquet::server
