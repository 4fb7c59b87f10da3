/*
 * Runs Redis, the servers and the verifiers as child processes that share one temporary directory
 * for their logs and the Redis socket. Each start function spawns its program, then polls until it
 * is ready, has died or the time is up, and returns the failure as text, empty on success. Redis
 * has to come first, since the other programs are given its socket. A pid of -1 marks a process
 * that is not running, which the stop and kill functions skip.
 */
#include "tests/support/LocalService.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "server/Redis.h"

namespace tests {
namespace {

using Clock = std::chrono::steady_clock;

// Asks once more after the deadline, so a condition that came true during the last sleep still
// counts.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ready();
}

// waitpid gives 0 only while the child runs. The call that finds it ended also reaps it; later
// calls then fail with -1, which reads as not alive too.
bool Alive(pid_t pid) {
  if (pid <= 0) return false;
  return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

}  // namespace

std::string RedisServerProgram() {
  for (const char* p : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

LocalService::LocalService(LocalServiceOptions o) : options(std::move(o)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "croquet-service-XXXXXX").string();
  // mkdtemp fills in the X's of the pattern in place. On failure dir stays empty, which Start
  // reports.
  if (::mkdtemp(pattern.data())) dir = pattern;
  redisSocket = dir + "/redis.sock";
  servers.resize(static_cast<size_t>(options.servers));
}

LocalService::~LocalService() {
  // The users of Redis stop before Redis does, and the directory goes last, as the processes keep
  // their logs in it.
  for (auto& v : verifiers) Stop(v.second);
  for (Server& s : servers) Stop(s.pid);
  Stop(redis);
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

pid_t LocalService::Spawn(const std::vector<std::string>& argv, const std::string& log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Appending keeps the output of earlier runs when a process is started again with the same
    // log.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

void LocalService::Stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Five seconds to end in order, then SIGKILL, which cannot be ignored, so the last wait does not
  // hang on a process that disregards SIGTERM.
  if (!WaitFor([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(5))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

void LocalService::KillRedis() {
  if (redis <= 0) return;
  ::kill(redis, SIGKILL);
  ::waitpid(redis, nullptr, 0);
  // Once reaped, the number may go to another process; clearing it keeps the destructor from
  // signalling that one.
  redis = -1;
}

void LocalService::KillServer(int i) {
  Server& s = servers.at(static_cast<size_t>(i));
  if (s.pid <= 0) return;
  ::kill(s.pid, SIGKILL);
  ::waitpid(s.pid, nullptr, 0);
  s.pid = -1;
}

std::string LocalService::StartRedis() {
  const std::string program = RedisServerProgram();
  if (program.empty()) return "redis-server is not installed (scripts/install-deps.sh installs it)";
  ::unlink(redisSocket.c_str());
  // Port 0 turns TCP off, leaving only the Unix socket. The append-only file lies in dir, so a
  // Redis started again after a kill reads its data back.
  redis = Spawn({program, "--port", "0", "--unixsocket", redisSocket, "--unixsocketperm", "700", "--dir", dir, "--save", "",
                 "--appendonly", "yes", "--appendfsync", options.appendFsync, "--daemonize", "no"},
                dir + "/redis.log");
  croquet::server::RedisAddress address;
  address.socket = redisSocket;
  const bool up = WaitFor(
      [&] {
        // A dead process ends the wait at once instead of after 20 s; the check below the wait
        // then tells this from success.
        if (!Alive(redis)) return true;
        croquet::server::RedisConnection c(address, 200);
        croquet::server::RedisResult r = c.Command({"PING"});
        return r && !r.value->IsError();  // LOADING while it reads its file back
      },
      std::chrono::seconds(20));
  if (!Alive(redis)) return "redis-server stopped at start; see " + dir + "/redis.log";
  if (!up) return "redis-server did not answer within 20 s";
  return {};
}

std::string LocalService::StartServer(int i) {
  Server& s = servers.at(static_cast<size_t>(i));
  const std::string portFile = dir + "/server-" + std::to_string(i) + ".port";
  ::unlink(portFile.c_str());
  // The port is 0 at the first start, leaving the choice to the server, which reports it in the
  // port file. Had it reported 41234, a restart would pass 41234 and so keep the URL. The old port
  // file is removed first, so that only this run's report is read.
  std::vector<std::string> argv{CROQUET_SERVER_PROGRAM, "--listen", "127.0.0.1",      "--port",   std::to_string(s.port),
                                "--port-file",          portFile,   "--redis-socket", redisSocket};
  if (!options.certFile.empty()) argv.insert(argv.end(), {"--cert", options.certFile, "--key", options.keyFile});
  if (!options.checkRounds) argv.insert(argv.end(), {"--unchecked-scores", "yes"});
  argv.insert(argv.end(), options.serverArgs.begin(), options.serverArgs.end());
  s.pid = Spawn(argv, dir + "/server-" + std::to_string(i) + ".log");
  const bool up = WaitFor(
      [&] {
        if (!Alive(s.pid)) return true;
        std::ifstream in(portFile);
        int port = 0;
        // The file may be absent or still empty: not ready yet, so ask again.
        if (!(in >> port) || port <= 0) return false;
        // Stored before the client is made, because Url reads it.
        s.port = port;
        httplib::Client client(Url(i));
        client.enable_server_certificate_verification(false);  // only whether it is up
        client.set_connection_timeout(std::chrono::milliseconds(200));
        auto r = client.Get("/v1/health");
        return r && r->status == 200;
      },
      std::chrono::seconds(20));
  if (!Alive(s.pid)) return "croquet-server stopped at start; see " + dir + "/server-" + std::to_string(i) + ".log";
  if (!up) return "croquet-server did not answer within 20 s";
  return {};
}

std::string LocalService::Start() {
  if (dir.empty()) return "no temporary directory";
  if (std::string e = StartRedis(); !e.empty()) return e;
  for (int i = 0; i < options.servers; ++i)
    if (std::string e = StartServer(i); !e.empty()) return e;
  return {};
}

std::string LocalService::StartVerifier(const std::string& name, const VerifierOptions& v) {
  const std::string log = dir + "/verifier-" + name + ".log";
  std::vector<std::string> argv{
      CROQUET_VERIFIER_PROGRAM, "--redis-socket", redisSocket, "--name", name, "--build", v.gameProgram, "--work-dir", dir};
  argv.insert(argv.end(), v.args.begin(), v.args.end());
  const pid_t pid = Spawn(argv, log);
  // Recorded before the wait, so the destructor also stops a verifier that never became ready.
  verifiers.emplace_back(name, pid);
  // A verifier is known to be ready only by this text in its log.
  const bool up = WaitFor([&] { return !Alive(pid) || VerifierLog(name).find("waiting for rounds") != std::string::npos; },
                          std::chrono::seconds(20));
  if (!Alive(pid)) return "croquet-verifier stopped at start; see " + log;
  if (!up) return "croquet-verifier did not start within 20 s";
  return {};
}

void LocalService::KillVerifier(const std::string& name) {
  for (auto& [n, pid] : verifiers)
    if (n == name && pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
}

std::string LocalService::VerifierLog(const std::string& name) const {
  std::ifstream in(dir + "/verifier-" + name + ".log");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string LocalService::Url(int i) const {
  return (options.certFile.empty() ? "http://127.0.0.1:" : "https://localhost:") + std::to_string(Port(i));
}

}  // namespace tests
