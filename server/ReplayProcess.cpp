/*
 * Forks a child that limits itself and then becomes the replay program, while the parent loops
 * over its output, its exit, the wall clock and the caller's callback. When the loop ends, the
 * rest of the process group is killed and the exit status, signal, CPU time and last output line
 * go into the result.
 */
#include "server/ReplayProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace croquet::server {

ReplayRun RunReplay(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                    const ReplayLimits& limits, const std::function<void()>& whileRunning) {
  ReplayRun run;
  int out[2];
  // Close-on-exec keeps both pipe ends out of the program; the copy that dup2 makes on descriptor
  // 1 does not carry the flag and stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.Failure = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  const std::string errPath = workDir + "/replay.err";
  // Taken before the fork, so the child can compare it with its parent later.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    run.Failure = std::string("no process: ") + std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  if (pid == 0) {
    // The child: its own process group, gone with the verifier, under the limits.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent id
    // shows it.
    if (::getppid() != parent) ::_exit(126);
    // With 60 seconds, SIGXCPU comes at 60 and SIGKILL at 61 if the program carries on.
    const rlimit cpu{static_cast<rlim_t>(limits.CpuSeconds), static_cast<rlim_t>(limits.CpuSeconds) + 1};
    const rlimit memory{static_cast<rlim_t>(limits.MemoryMiB) << 20, static_cast<rlim_t>(limits.MemoryMiB) << 20};
    const rlimit files{256u << 20, 256u << 20};
    const rlimit core{0, 0};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::setrlimit(RLIMIT_AS, &memory);
    ::setrlimit(RLIMIT_FSIZE, &files);
    ::setrlimit(RLIMIT_CORE, &core);
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::dup2(out[1], 1);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  ::close(out[1]);
  // Says only that the fork worked: a failed chdir shows as exit status 126, a failed exec as 127.
  run.Started = true;
  std::string output;
  const auto start = std::chrono::steady_clock::now();
  auto lastBeat = start;
  bool open = true;
  int status = 0;
  rusage usage{};
  for (;;) {
    if (open) {
      pollfd p{out[0], POLLIN, 0};
      // Waits at most 200 ms, so the exit and time checks below still run while the replay is
      // silent.
      if (::poll(&p, 1, 200) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
          // Output beyond about 64 KiB is read but dropped, since a full pipe would block the
          // replay.
          if (output.size() < (64u << 10)) output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          // The replay can close its output and run on; from then the loop sleeps 50 ms a turn.
          open = false;
        }
      }
    } else {
      ::usleep(50 * 1000);
    }
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    const auto now = std::chrono::steady_clock::now();
    if (now - start > std::chrono::seconds(limits.WallSeconds)) {
      run.OverTime = true;
      ::kill(-pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    if (whileRunning && now - lastBeat > std::chrono::seconds(1)) {
      whileRunning();
      lastBeat = now;
    }
  }
  ::kill(-pid, SIGKILL);  // anything it left behind in its group
  ::close(out[0]);
  run.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (WIFEXITED(status)) run.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    run.Signal = WTERMSIG(status);
    // SIGKILL counts as overtime only once the CPU limit is used up, which is how the hard limit
    // ends it.
    if (run.Signal == SIGXCPU || (run.Signal == SIGKILL && run.CpuSeconds >= limits.CpuSeconds)) run.OverTime = true;
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  const size_t last = output.rfind('\n');
  // Trailing line ends are already gone, so "a\nb\n" yields "b" and not an empty line.
  run.Outcome = last == std::string::npos ? output : output.substr(last + 1);
  return run;
}

}  // namespace croquet::server
