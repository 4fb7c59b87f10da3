// Fuzz target: one request to the online service's handlers (routing, the token, the query and
// the JSON body) against a real Redis the target starts for itself. The input is
//   METHOD \n PATH[?QUERY] \n AUTHORIZATION \n BODY...
// where an AUTHORIZATION of "T" stands for a valid player's token, so that the fuzzer reaches the
// handlers behind the login. Every answer must be a status from the API's list with a JSON body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "server/Service.h"
#include "tests/support/LocalService.h"

namespace {

using croquet::server::ApiRequest;
using croquet::server::ApiResponse;

struct Target {
  std::unique_ptr<tests::LocalService> redis;
  std::unique_ptr<croquet::server::Service> service;
  std::string token;
  uint64_t runs = 0;

  Target() {
    redis = std::make_unique<tests::LocalService>(tests::LocalServiceOptions{0});
    if (std::string e = redis->Start(); !e.empty()) {
      std::fprintf(stderr, "fuzz_server_request: %s\n", e.c_str());
      std::abort();
    }
    croquet::server::ServiceSettings s;
    s.redis.socket = redis->RedisSocket();
    s.rateLimit = 1 << 30;  // the fuzzer is one very busy player
    service = std::make_unique<croquet::server::Service>(s);
    Register();
  }

  void Register() {
    ApiResponse r = service->Handle({"POST", "/v1/players", {}, "", R"({"name":"Fuzz"})"});
    if (r.status != 201) {
      std::fprintf(stderr, "fuzz_server_request: cannot register: %s\n", r.body.c_str());
      std::abort();
    }
    token = nlohmann::json::parse(r.body)["token"].get<std::string>();
  }

  // Keeps Redis small over a long run: everything goes now and then, the player comes back.
  void Tidy() {
    if (++runs % 50000 != 0) return;
    croquet::server::RedisConnection c(croquet::server::RedisAddress{"", 0, redis->RedisSocket()});
    c.Command({"FLUSHALL"});
    Register();
  }
};

std::string Line(const std::string& s, size_t& at) {
  size_t end = s.find('\n', at);
  if (end == std::string::npos) end = s.size();
  std::string line = s.substr(at, end - at);
  at = end < s.size() ? end + 1 : end;
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Target target;
  target.Tidy();
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  ApiRequest request;
  request.method = Line(input, at);
  std::string path = Line(input, at);
  const std::string auth = Line(input, at);
  request.body = input.substr(at);
  if (size_t q = path.find('?'); q != std::string::npos) {
    std::string query = path.substr(q + 1);
    path.resize(q);
    size_t p = 0;
    while (p <= query.size()) {
      size_t amp = query.find('&', p);
      if (amp == std::string::npos) amp = query.size();
      std::string pair = query.substr(p, amp - p);
      size_t eq = pair.find('=');
      request.query.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
      p = amp + 1;
    }
  }
  request.path = path;
  request.authorization = auth == "T" ? "Bearer " + target.token : auth;

  ApiResponse r = target.service->Handle(request);
  switch (r.status) {
    case 200:
    case 201:
    case 400:
    case 401:
    case 404:
    case 405:
    case 413:
    case 429:
    case 503: break;
    default: std::fprintf(stderr, "unexpected status %d: %s\n", r.status, r.body.c_str()); std::abort();
  }
  if (!nlohmann::json::accept(r.body)) {
    std::fprintf(stderr, "the answer is not JSON: %s\n", r.body.c_str());
    std::abort();
  }
  return 0;
}
