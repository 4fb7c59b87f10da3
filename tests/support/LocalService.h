// Real Redis and real croquet-server processes for tests, benchmarks and fuzzing: started in a
// temporary directory of their own, Redis on a Unix socket there and each server on a free
// loopback port, and stopped (only these processes) when the object goes.
//
//   tests::LocalService service;
//   if (std::string e = service.Start(); !e.empty()) FAIL() << e;
//   std::string url = service.Url();          // "http://127.0.0.1:41234"
//   service.KillServer(0); service.StartServer(0);   // the same port again
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tests {

/// The redis-server program, or empty when it is not installed.
std::string RedisServerProgram();

struct LocalServiceOptions {
  int servers = 1;
  /// Extra options for every croquet-server (such as {"--rate-limit", "5"}).
  std::vector<std::string> serverArgs;
  /// With both, the servers speak TLS with this certificate and key (PEM), and Url is https.
  std::string certFile;
  std::string keyFile;
  /// Redis's own persistence: "appendfsync" of the append-only file.
  std::string appendFsync = "everysec";
  /// Scores count only once a verifier has checked their round (StartVerifier); off, they count
  /// as sent (croquet-server --unchecked-scores yes), for tests of the rest of the service.
  bool checkRounds = false;
};

/// What a verifier runs with: the game program whose rounds it checks, and more options.
struct VerifierOptions {
  std::string gameProgram;
  std::vector<std::string> args;  // such as {"--claim-idle-ms", "1000"}
};

class LocalService {
 public:
  explicit LocalService(LocalServiceOptions options = {});
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  /// Starts Redis, then the servers; an empty string when all answer, else what failed.
  std::string Start();

  /// SIGKILL, then waits for the process to end.
  void KillRedis();
  /// Starts Redis again on the same socket and data (its append-only file); waits until it
  /// answers. Empty on success.
  std::string StartRedis();
  void KillServer(int i);
  /// Starts server `i` again on the port it had. Empty on success.
  std::string StartServer(int i);

  /// Starts a croquet-verifier on this Redis, named `name`; empty once it waits for rounds.
  std::string StartVerifier(const std::string& name, const VerifierOptions& options);
  /// SIGKILL, then waits for it to end; its replay in progress dies with it.
  void KillVerifier(const std::string& name);
  /// What the verifier printed so far.
  std::string VerifierLog(const std::string& name) const;

  std::string Url(int i = 0) const;
  int Port(int i = 0) const { return servers.at(static_cast<size_t>(i)).port; }
  const std::string& RedisSocket() const { return redisSocket; }
  /// The processes, for measuring them (-1 while one is not running).
  pid_t RedisPid() const { return redis; }
  pid_t ServerPid(int i = 0) const { return servers.at(static_cast<size_t>(i)).pid; }
  const std::string& Directory() const { return dir; }

 private:
  struct Server {
    pid_t pid = -1;
    int port = 0;
  };
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& log);
  void Stop(pid_t& pid);

  LocalServiceOptions options;
  std::string dir;
  std::string redisSocket;
  pid_t redis = -1;
  std::vector<Server> servers;
  std::vector<std::pair<std::string, pid_t>> verifiers;
};

}  // namespace tests
