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

#include "server/Verifier.h"

namespace {

const char* kUsage =
    "usage: croquet-verifier [--redis HOST:PORT | --redis-socket PATH] --build PROGRAM [--build PROGRAM ...]\n"
    "                        [--name NAME] [--cpu-seconds S] [--memory-mib M] [--wall-seconds S]\n"
    "                        [--claim-idle-ms MS] [--work-dir DIR] [--kept-rounds N]\n";

bool Parse(int argc, char** argv, croquet::server::VerifierSettings& s, std::vector<std::string>& programs) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (i + 1 >= args.size()) {
      std::cerr << "croquet-verifier: unknown option or missing value: " << a << "\n" << kUsage;
      return false;
    }
    const std::string v = args[++i];
    auto number = [&](int lo, int hi, int& out) {
      try {
        size_t used = 0;
        const int n = std::stoi(v, &used);
        if (used == v.size() && n >= lo && n <= hi) {
          out = n;
          return true;
        }
      } catch (...) {
      }
      std::cerr << "croquet-verifier: " << a << " takes a whole number from " << lo << " to " << hi << "\n";
      return false;
    };
    if (a == "--redis-socket") s.Redis.socket = v;
    else if (a == "--redis") {
      const size_t colon = v.rfind(':');
      if (colon == std::string::npos) {
        std::cerr << "croquet-verifier: --redis takes HOST:PORT\n";
        return false;
      }
      s.Redis.host = v.substr(0, colon);
      int port = 0;
      const std::string p = v.substr(colon + 1);
      try {
        port = std::stoi(p);
      } catch (...) {
      }
      if (port < 1 || port > 65535) {
        std::cerr << "croquet-verifier: --redis takes HOST:PORT\n";
        return false;
      }
      s.Redis.port = port;
    } else if (a == "--build") programs.push_back(v);
    else if (a == "--name") s.Name = v;
    else if (a == "--cpu-seconds") {
      if (!number(1, 3600, s.Limits.CpuSeconds)) return false;
    } else if (a == "--memory-mib") {
      if (!number(64, 65536, s.Limits.MemoryMiB)) return false;
    } else if (a == "--wall-seconds") {
      if (!number(1, 7200, s.Limits.WallSeconds)) return false;
    } else if (a == "--claim-idle-ms") {
      if (!number(100, 3600000, s.ClaimIdleMs)) return false;
    } else if (a == "--kept-rounds") {
      if (!number(0, 1000, s.KeptRounds)) return false;
    } else if (a == "--work-dir") s.WorkDir = v;
    else {
      std::cerr << "croquet-verifier: unknown option: " << a << "\n" << kUsage;
      return false;
    }
  }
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
    char host[64] = {};
    ::gethostname(host, sizeof host - 1);
    settings.Name = std::string(host) + "-" + std::to_string(::getpid());
  }
  // The name names its replays' folders: letters, digits, '-', '_' and '.' only.
  for (char& c : settings.Name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) c = '_';
  for (const std::string& program : programs) {
    const std::string build = croquet::server::Verifier::BuildOf(program);
    if (build.empty()) {
      std::cerr << "croquet-verifier: " << program << " does not say which build it is (" << program << " --version)\n";
      return 1;
    }
    settings.Builds[build] = program;
    std::cout << "croquet-verifier " << settings.Name << ": checks build " << build << " with " << program << std::endl;
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    stop = true;
  });
  stopper.detach();

  croquet::server::Verifier verifier(settings);
  for (;;) {
    const std::string e = verifier.Prepare();
    if (e.empty()) break;
    std::cerr << "croquet-verifier: " << e << "; trying again" << std::endl;
    if (stop) return 0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::cout << "croquet-verifier " << settings.Name << ": waiting for rounds" << std::endl;
  verifier.Run(stop);
  std::cout << "croquet-verifier " << settings.Name << ": stopped" << std::endl;
  return 0;
}
