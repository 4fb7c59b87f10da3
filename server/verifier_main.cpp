// croquet-verifier: checks the scores submitted to the game's online service by replaying their
// rounds (server/Verifier.h, docs/online.md "Checked scores").
//
//   croquet-verifier --redis 127.0.0.1:6379 --build /opt/croquet/1.2/croquet --build /opt/croquet/1.3/croquet
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "server/CommandLine.h"
#include "server/Verifier.h"

namespace {

const char* kUsage =
    "usage: croquet-verifier [--redis HOST:PORT | --redis-socket PATH] --build PROGRAM [--build PROGRAM ...]\n"
    "                        [--name NAME] [--cpu-seconds S] [--memory-mib M] [--wall-seconds S]\n"
    "                        [--claim-idle-ms MS] [--work-dir DIR] [--kept-rounds N]\n";

// Options that are not given leave the defaults in `s` alone. Programs are just collected here;
// main asks them for their build IDs afterwards.
bool Parse(int argc, char** argv, croquet::server::VerifierSettings& s, std::vector<std::string>& programs) {
  const croquet::server::CommandLine line{"croquet-verifier", kUsage};
  const bool parsed = line.Pairs(argc, argv, [&](const std::string& a, const std::string& v) {
    if (a == "--redis-socket") s.Redis.socket = v;
    else if (a == "--redis") return line.HostAndPort(a, v, s.Redis);
    else if (a == "--build") programs.push_back(v);
    else if (a == "--name") s.Name = v;
    else if (a == "--cpu-seconds") return line.WholeNumber(a, v, 1, 3600, s.Limits.CpuSeconds);
    else if (a == "--memory-mib") return line.WholeNumber(a, v, 64, 65536, s.Limits.MemoryMiB);
    else if (a == "--wall-seconds") return line.WholeNumber(a, v, 1, 7200, s.Limits.WallSeconds);
    else if (a == "--claim-idle-ms") return line.WholeNumber(a, v, 100, 3600000, s.ClaimIdleMs);
    else if (a == "--kept-rounds") return line.WholeNumber(a, v, 0, 1000, s.KeptRounds);
    else if (a == "--work-dir") s.WorkDir = v;
    else return line.UnknownOption(a);
    return true;
  });
  if (!parsed) return false;
  if (programs.empty()) {
    std::cerr << "croquet-verifier: give the game programs whose rounds it checks (--build PROGRAM)\n" << kUsage;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  croquet::server::VerifierSettings settings;
  std::vector<std::string> programs;
  if (!Parse(argc, argv, settings, programs)) return 2;
  if (settings.Name.empty()) {
    // The buffer starts zeroed and its last byte is never offered to gethostname, so a cut-off
    // host name still ends properly. The process ID keeps verifiers on one host apart, both as
    // consumers in the group and in their folder names.
    char host[64] = {};
    ::gethostname(host, sizeof host - 1);
    settings.Name = std::string(host) + "-" + std::to_string(::getpid());
  }
  // The name names its replays' folders: letters, digits, '-', '_' and '.' only.
  for (char& c : settings.Name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) c = '_';
  // A round whose build is missing from this map gets a refusal as its verdict, so a program that
  // cannot name its build ends the start-up instead of being skipped.
  for (const std::string& program : programs) {
    const std::string build = croquet::server::Verifier::BuildOf(program);
    if (build.empty()) {
      std::cerr << "croquet-verifier: " << program << " does not say which build it is (" << program << " --version)\n";
      return 1;
    }
    // If two programs report the same build, the later one on the command line is used.
    settings.Builds[build] = program;
    std::cout << "croquet-verifier " << settings.Name << ": checks build " << build << " with " << program << std::endl;
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Has to come before the thread below starts, so that it inherits the blocked signals and
  // sigwait is what receives them.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Just sets the flag; the main thread sees it between steps, so a submission being checked is
    // brought to its end.
    stop = true;
  });
  stopper.detach();

  // Takes a copy of the settings, as the name is still printed from here below.
  croquet::server::Verifier verifier(settings);
  // Keeps trying once a second, so the verifier can be started before Redis is up.
  for (;;) {
    const std::string e = verifier.Prepare();
    if (e.empty()) break;
    std::cerr << "croquet-verifier: " << e << "; trying again" << std::endl;
    // A stop asked for while Redis is still away counts as a normal end.
    if (stop) return 0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::cout << "croquet-verifier " << settings.Name << ": waiting for rounds" << std::endl;
  verifier.Run(stop);
  std::cout << "croquet-verifier " << settings.Name << ": stopped" << std::endl;
  return 0;
}
