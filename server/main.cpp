// croquet-server: the game's online service (players, leaderboards, achievements) over HTTP/JSON,
// keeping its data in Redis. See docs/online.md.
//
//   croquet-server --port 8080 --redis 127.0.0.1:6379
//   croquet-server --listen 0.0.0.0 --port 8443 --cert server.pem --key server.key --redis-socket /run/redis.sock
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "server/CommandLine.h"
#include "server/Service.h"

namespace {

using croquet::server::ApiRequest;
using croquet::server::ApiResponse;
using croquet::server::Service;
using croquet::server::ServiceSettings;

// Two defaults are chosen at run time: `threads` 0 sizes the pool from the processor count, and a
// `port` given as 0 lets the system pick a free one.
struct Options {
  std::string listen = "127.0.0.1";
  int port = 8080;
  std::string portFile;
  std::string cert;
  std::string key;
  int threads = 0;
  ServiceSettings service;
};

const char* kUsage =
    "usage: croquet-server [--listen ADDRESS] [--port N] [--port-file FILE] [--cert FILE --key FILE]\n"
    "                      [--redis HOST:PORT | --redis-socket PATH] [--threads N]\n"
    "                      [--rate-limit N] [--rate-window-ms MS] [--max-body BYTES] [--max-round BYTES]\n"
    "                      [--kept-rounds N] [--unchecked-scores yes|no]\n";

bool IsLoopback(const std::string& address) { return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0; }

// Parses the command line; prints what is wrong and returns false on a bad option.
bool Parse(int argc, char** argv, Options& o) {
  const croquet::server::CommandLine line{"croquet-server", kUsage};
  const bool parsed = line.Pairs(argc, argv, [&](const std::string& a, const std::string& v) {
    // The two body limits are size_t while WholeNumber fills an int, so they pass through `n`. The
    // largest bound, 64 << 20 (67108864), fits an int.
    int n = 0;
    if (a == "--listen") o.listen = v;
    else if (a == "--port") return line.WholeNumber(a, v, 0, 65535, o.port);
    else if (a == "--port-file") o.portFile = v;
    else if (a == "--cert") o.cert = v;
    else if (a == "--key") o.key = v;
    else if (a == "--threads") return line.WholeNumber(a, v, 1, 1024, o.threads);
    else if (a == "--rate-limit") return line.WholeNumber(a, v, 1, 1000000, o.service.rateLimit);
    else if (a == "--rate-window-ms") return line.WholeNumber(a, v, 10, 3600000, o.service.rateWindowMs);
    else if (a == "--max-body") {
      if (!line.WholeNumber(a, v, 256, 16 << 20, n)) return false;
      o.service.maxBodyBytes = static_cast<size_t>(n);
    } else if (a == "--max-round") {
      if (!line.WholeNumber(a, v, 1024, 64 << 20, n)) return false;
      o.service.maxRoundBytes = static_cast<size_t>(n);
    } else if (a == "--kept-rounds") return line.WholeNumber(a, v, 0, 1000, o.service.keptRounds);
    else if (a == "--unchecked-scores") {
      if (v != "yes" && v != "no") return line.Fail("--unchecked-scores takes yes or no");
      // The option is the inverse of the setting: "yes" to unchecked scores turns round checks
      // off.
      o.service.checkRounds = v == "no";
    } else if (a == "--redis-socket") o.service.redis.socket = v;
    else if (a == "--redis") return line.HostAndPort(a, v, o.service.redis);
    else return line.UnknownOption(a);
    return true;
  });
  if (!parsed) return false;
  // Both empty means plain HTTP and both given means TLS; one without the other is refused. main
  // later looks at `cert` alone to choose the server.
  if (o.cert.empty() != o.key.empty()) return line.Fail("--cert and --key go together");
  if (o.cert.empty() && !IsLoopback(o.listen)) {
    std::cerr << "croquet-server: plain HTTP is served only on the loopback address; give --cert and --key to "
                 "listen on "
              << o.listen << "\n";
    return false;
  }
  return true;
}

ApiRequest ToApi(const httplib::Request& req) {
  ApiRequest api;
  api.method = req.method;
  api.path = req.path;
  // Parameters are kept as a list of pairs, so a name given twice arrives as two entries.
  for (const auto& [k, v] : req.params) api.query.emplace_back(k, v);
  api.authorization = req.get_header_value("Authorization");
  api.body = req.body;
  return api;
}

// Runs on the pool's threads, several at once, against the one shared Service. A Retry-After of 0
// means the answer carries no such header.
void Answer(const Service& service, const httplib::Request& req, httplib::Response& res) {
  ApiResponse r = service.Handle(ToApi(req));
  res.status = r.status;
  if (r.retryAfterSeconds > 0) res.set_header("Retry-After", std::to_string(r.retryAfterSeconds));
  res.set_content(r.body, r.contentType);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) return 2;

  std::unique_ptr<httplib::Server> server;
  if (!o.cert.empty()) {
    auto tls = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.key.c_str());
    if (!tls->is_valid()) {
      std::cerr << "croquet-server: cannot use the certificate " << o.cert << " with the key " << o.key << "\n";
      return 1;
    }
    server = std::move(tls);
  } else {
    server = std::make_unique<httplib::Server>();
  }

  Service service(o.service);
  // 16 processors give 64 threads and one gives 8. hardware_concurrency may return 0 when the
  // count is unknown, and the floor of 8 covers that too.
  const int threads = o.threads > 0 ? o.threads : static_cast<int>(std::max(8u, 4 * std::thread::hardware_concurrency()));
  // The server owns the pool returned here and deletes it when it stops listening.
  server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  // The service checks each route's own limit (a round may be larger than other bodies).
  server->set_payload_max_length(std::max(o.service.maxBodyBytes, o.service.maxRoundBytes));
  server->set_keep_alive_max_count(100000);
  // An open connection occupies a pool thread even while idle, so a short timeout gives the thread
  // back soon after a client goes quiet.
  server->set_keep_alive_timeout(2);
  server->set_read_timeout(5);
  server->set_write_timeout(5);
  // Small JSON answers go out at once instead of waiting to be joined with later data.
  server->set_tcp_nodelay(true);
  // Every route goes to the service's own router.
  auto handler = [&service](const httplib::Request& req, httplib::Response& res) { Answer(service, req, res); };
  server->Get(R"(/.*)", handler);
  server->Post(R"(/.*)", handler);
  server->Put(R"(/.*)", handler);
  server->Delete(R"(/.*)", handler);
  server->Patch(R"(/.*)", handler);
  // httplib calls this for any status of 400 or above, the service's own errors included. Those
  // already have a body, which must be left as it is.
  server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Errors the HTTP layer raises itself: a body over the limit (413), a malformed request (400).
    if (!res.body.empty()) return;
    const std::string code = res.status == 413 ? "too_large" : res.status == 404 ? "not_found" : "bad_request";
    nlohmann::json body{
        {"error", {{"code", code}, {"message", "the request was refused (HTTP " + std::to_string(res.status) + ")"}}}};
    res.set_content(body.dump(), "application/json");
  });

  // SIGTERM and SIGINT stop the server cleanly: a thread waits for them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Blocked before any other thread starts, because threads inherit the mask. If one had these
  // signals open, a signal could be delivered there and end the process instead of reaching
  // sigwait.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed then fails with an error instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Binding is separate from listening so that the real port, which may be system-chosen, is known
  // before it is written and printed. Either way of binding gives a negative number on failure.
  const int port = o.port == 0 ? server->bind_to_any_port(o.listen) : (server->bind_to_port(o.listen, o.port) ? o.port : -1);
  if (port < 0) {
    std::cerr << "croquet-server: cannot listen on " << o.listen << ":" << o.port << "\n";
    return 1;
  }
  if (!o.portFile.empty()) {
    // Written whole under another name, then renamed: a reader never sees half a number.
    const std::string tmp = o.portFile + ".tmp";
    // The temporary stream closes at the end of this statement, so the number is written out
    // before the rename. The temporary name is in the same folder, as an atomic rename needs.
    std::ofstream(tmp) << port << "\n";
    std::rename(tmp.c_str(), o.portFile.c_str());
  }
  std::cout << "croquet-server listening on " << (o.cert.empty() ? "http://" : "https://") << o.listen << ":" << port << std::endl;
  // Stopping makes listen_after_bind return, and main then ends normally. The thread is detached
  // because sigwait would never return if listening ended for another reason, and a join would
  // hang.
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server->stop();
  });
  stopper.detach();
  server->listen_after_bind();
  std::cout << "croquet-server stopped" << std::endl;
  return 0;
}
