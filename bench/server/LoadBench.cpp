// bench_online_load: simulated players against croquet-server on the loopback, measuring
// requests per second and latency percentiles; optionally with Redis killed and restarted in the
// middle, checking afterwards that no acknowledged write was lost. Starts and stops its own Redis
// and servers (tests/support/LocalService); bounded in time and in requests.
//
//   bench_online_load [--players 1000] [--seconds 20] [--connections 48] [--servers 1]
//                     [--writes 0.3] [--max-requests N] [--kill-redis-at S] [--redis-down S]
#include <httplib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LocalService.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Each connection is one client thread that sends a request and waits for the answer, so
// connections also caps the requests in flight during the measured run. No option sets boards.
struct Options {
  int players = 1000;
  double seconds = 20;
  int connections = 48;
  int servers = 1;
  double writes = 0.3;
  int64_t maxRequests = 5'000'000;
  double killRedisAt = -1;  // seconds into the run; negative: never
  double redisDown = 3;     // seconds Redis stays down
  int boards = 13;
};

// Reads the arguments as name and value pairs and clamps most values into a workable range. Text
// that is not a number reads as 0 before the clamp, so "--players abc" gives 1 player. False means
// a message was printed, and main then exits with 2.
bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--players") o.players = std::clamp(std::atoi(v), 1, 100000);
    else if (a == "--seconds") o.seconds = std::clamp(std::atof(v), 1.0, 600.0);
    else if (a == "--connections") o.connections = std::clamp(std::atoi(v), 1, 512);
    else if (a == "--servers") o.servers = std::clamp(std::atoi(v), 1, 8);
    else if (a == "--writes") o.writes = std::clamp(std::atof(v), 0.0, 1.0);
    else if (a == "--max-requests") o.maxRequests = std::max<int64_t>(1, std::atoll(v));
    else if (a == "--kill-redis-at") o.killRedisAt = std::atof(v);
    else if (a == "--redis-down") o.redisDown = std::clamp(std::atof(v), 0.0, 60.0);
    else {
      std::fprintf(stderr, "bench_online_load: unknown option %s\n", a.c_str());
      return false;
    }
  }
  // argc counts the program's name, so complete pairs make it odd. An even count means the last
  // option has no value; the loop above stops short of it.
  if (argc % 2 == 0) {
    std::fprintf(stderr, "bench_online_load: %s needs a value\n", argv[argc - 1]);
    return false;
  }
  return true;
}

struct Player {
  std::string id;
  std::string token;
};

// Shared by all connection threads, because two connections can write for the same player; hold
// the mutex for every access while they run.
struct Acked {
  std::mutex mutex;
  std::map<std::pair<int, int>, int64_t> best;  // (player, board) -> highest acknowledged score
};

// One connection thread's results. Only that thread writes them, and main reads them after joining
// it, so they need no lock. latencyMs holds only requests answered 200, while statuses counts
// every request.
struct ThreadStats {
  std::vector<float> latencyMs;
  std::map<int, int64_t> statuses;  // 0: no answer
  int64_t writes = 0;
};

// CPU seconds (user and system) a process has used so far; 0 when it is gone.
double CpuSeconds(pid_t pid) {
  if (pid <= 0) return 0;
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char text[1024] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  // After the command's name in parentheses: field 3 on; utime and stime are fields 14 and 15.
  const char* p = std::strrchr(text, ')');
  if (!p || n == 0) return 0;
  unsigned long long utime = 0, stime = 0;
  // Parsing starts at the state letter, two characters past the parenthesis. The eleven starred
  // conversions skip fields 3 to 13, so the two values stored are utime and stime.
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return 0;
  // Both values are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// What the rest of the machine is doing: other work on its cores stretches every latency.
std::string LoadAverages() {
  double load[3] = {};
  if (::getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// Takes the value at the nearest rank, without interpolating; the input must be in ascending
// order. With 101 values, p 0.99 gives 99 + 0.5, cut to index 99, the second largest. An empty
// list gives 0.
double Percentile(const std::vector<float>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) return 2;
  if (tests::RedisServerProgram().empty()) {
    std::fprintf(stderr, "bench_online_load: redis-server is not installed (scripts/install-deps.sh)\n");
    return 1;
  }
  tests::LocalServiceOptions so;
  so.servers = o.servers;
  // Twice each server's share of the connections plus 16, but at least 64: 48 connections on one
  // server give 112 threads, on four servers 40, raised to 64.
  so.serverArgs = {"--threads", std::to_string(std::max(64, o.connections * 2 / o.servers + 16))};
  tests::LocalService service(so);
  if (std::string e = service.Start(); !e.empty()) {
    std::fprintf(stderr, "bench_online_load: %s\n", e.c_str());
    return 1;
  }

  // Players register first (not measured).
  std::vector<Player> players(static_cast<size_t>(o.players));
  {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
      threads.emplace_back([&, t] {
        httplib::Client c(service.Url(t % o.servers));
        c.set_keep_alive(true);
        // The shared counter hands each index to exactly one thread, so the threads fill different
        // elements of players without a lock.
        for (int i; (i = next++) < o.players;) {
          // A few tries: on a loaded machine an answer can take longer than the client waits.
          for (int attempt = 0; attempt < 5 && players[static_cast<size_t>(i)].token.empty(); ++attempt) {
            auto r = c.Post("/v1/players", json{{"name", "Player " + std::to_string(i)}}.dump(), "application/json");
            if (r && r->status == 201) {
              json j = json::parse(r->body);
              // A filled token ends the attempts for this player, and the check after the join
              // goes by it too.
              players[static_cast<size_t>(i)] = {j["player_id"], j["token"]};
            } else {
              std::fprintf(stderr, "bench_online_load: registering: %s\n",
                           r ? std::to_string(r->status).c_str() : httplib::to_string(r.error()).c_str());
            }
          }
        }
      });
    for (auto& t : threads) t.join();
    for (const Player& p : players)
      if (p.token.empty()) {
        std::fprintf(stderr, "bench_online_load: a player could not register\n");
        return 1;
      }
  }

  Acked acked;
  std::atomic<bool> stop{false};
  // Counts claimed turns rather than sent requests: threads that find the limit reached raise it
  // once more before they leave.
  std::atomic<int64_t> issued{0};
  std::vector<ThreadStats> stats(static_cast<size_t>(o.connections));
  // Every connection is made before the clock starts (the server's listen queue is short).
  std::atomic<int> connected{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < o.connections; ++t) {
    threads.emplace_back([&, t] {
      // stats has its full size before the first thread starts, so this reference stays valid for
      // the whole run.
      ThreadStats& s = stats[static_cast<size_t>(t)];
      // Room for about a million samples up front, so that growing the vector does not disturb the
      // measured requests.
      s.latencyMs.reserve(1 << 20);
      httplib::Client c(service.Url(t % o.servers));
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      c.set_connection_timeout(std::chrono::seconds(2));
      c.set_read_timeout(std::chrono::seconds(5));
      // Opens the kept-alive connection; the answer itself is not looked at.
      c.Get("/v1/health");
      ++connected;
      while (!go) std::this_thread::yield();
      // A fixed seed per connection: the threads draw different requests from each other, but the
      // same sequences in every run.
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
      std::uniform_real_distribution<double> unit(0, 1);
      int64_t sequence = 0;
      // This connection's players: every connections-th one.
      for (int k = 0; !stop; ++k) {
        // The claim comes before the request, so all threads together send at most maxRequests.
        if (issued++ >= o.maxRequests) break;
        // With 1000 players and 48 connections, thread 0 takes players 0, 48, ... 960 and then
        // wraps to 8, so over time connections share players.
        const int pi = (t + o.connections * k) % o.players;
        const Player& p = players[static_cast<size_t>(pi)];
        const int board = static_cast<int>(random() % static_cast<unsigned>(o.boards)) + 1;
        const std::string path = "/v1/leaderboards/level_" + std::to_string(board) + "/entries";
        httplib::Headers headers{{"Authorization", "Bearer " + p.token}};
        const bool write = unit(random) < o.writes;
        const int64_t score = static_cast<int64_t>(random() % 100000);
        const auto sent = Clock::now();
        // The thread number and a per-thread sequence make each write's id unique within the run.
        // The sequence advances only on writes; reads alternate between two starting points by the
        // parity of k.
        httplib::Result r = write ? c.Post(
                                        path.c_str(), headers,
                                        json{{"id", std::to_string(t) + "-" + std::to_string(sequence++)}, {"score", score}}.dump(),
                                        "application/json")
                                  : c.Get((path + (k % 2 ? "?limit=10&start=viewer" : "?limit=10&start=top")).c_str(), headers);
        const float ms = std::chrono::duration<float, std::milli>(Clock::now() - sent).count();
        const int status = r ? r->status : 0;
        ++s.statuses[status];
        if (status == 200) s.latencyMs.push_back(ms);
        if (write) ++s.writes;
        if (write && status == 200) {
          std::lock_guard lock(acked.mutex);
          // A new entry starts at 0 and only rises: after acknowledged scores of 700 and 300 it
          // holds 700.
          int64_t& best = acked.best[{pi, board}];
          best = std::max(best, score);
        }
        // Without this pause, requests that fail at once would have the threads spin and flood the
        // counts during an outage.
        if (status == 0 || status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }

  while (connected < o.connections) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The service's processes' CPU time over the measured run (Redis's own across a restart is
  // not counted: the process changes).
  const std::string loadBefore = LoadAverages();
  const pid_t redisPid = service.RedisPid();
  const double redisCpuBefore = CpuSeconds(redisPid);
  std::vector<double> serverCpuBefore;
  for (int i = 0; i < o.servers; ++i) serverCpuBefore.push_back(CpuSeconds(service.ServerPid(i)));
  // Taken just before the threads are released, so no request falls outside the measured time.
  const auto start = Clock::now();
  go = true;

  // Redis killed and restarted mid-run, when asked.
  double downFor = 0;
  // Ends on time or on the request limit, looking about every 20 ms. An outage blocks this loop,
  // so a run can last longer than asked.
  while (Clock::now() - start < std::chrono::duration<double>(o.seconds) && issued < o.maxRequests) {
    const double now = std::chrono::duration<double>(Clock::now() - start).count();
    // downFor doubles as the mark that the kill has been done; it is above 0 after the restart, so
    // Redis is killed once at most.
    if (o.killRedisAt >= 0 && now >= o.killRedisAt && downFor == 0) {
      service.KillRedis();
      std::printf("redis killed at %.1f s\n", now);
      std::this_thread::sleep_for(std::chrono::duration<double>(o.redisDown));
      const auto back = Clock::now();
      if (std::string e = service.StartRedis(); !e.empty()) {
        std::fprintf(stderr, "bench_online_load: %s\n", e.c_str());
        stop = true;
        break;
      }
      downFor = std::chrono::duration<double>(Clock::now() - start).count() - now;
      std::printf("redis answering again at %.1f s (restart took %.2f s)\n",
                  std::chrono::duration<double>(Clock::now() - start).count(),
                  std::chrono::duration<double>(Clock::now() - back).count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  for (auto& t : threads) t.join();
  // Taken after the joins, so it includes the requests still in flight at the stop, which are
  // counted as well.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  double serverCpu = 0;
  for (int i = 0; i < o.servers; ++i) serverCpu += CpuSeconds(service.ServerPid(i)) - serverCpuBefore[static_cast<size_t>(i)];
  // -1 marks a Redis process that was replaced during the run; the report then leaves its CPU out.
  const double redisCpu = service.RedisPid() == redisPid ? CpuSeconds(redisPid) - redisCpuBefore : -1;

  std::vector<float> all;
  std::map<int, int64_t> statuses;
  int64_t writes = 0;
  for (ThreadStats& s : stats) {
    all.insert(all.end(), s.latencyMs.begin(), s.latencyMs.end());
    for (auto [k, v] : s.statuses) statuses[k] += v;
    writes += s.writes;
  }
  // Percentile needs ascending order, and the maximum is read from the back.
  std::sort(all.begin(), all.end());
  int64_t total = 0;
  for (auto [k, v] : statuses) total += v;
  std::printf("online load: %d server(s) on one Redis, %d players, %d connections, %.1f s, %u cores\n", o.servers, o.players,
              o.connections, elapsed, std::thread::hardware_concurrency());
  std::printf("requests: %lld answered 200 of %lld (%.0f%% writes): %.0f per second\n", static_cast<long long>(all.size()),
              static_cast<long long>(total), 100.0 * static_cast<double>(writes) / static_cast<double>(std::max<int64_t>(1, total)),
              static_cast<double>(all.size()) / elapsed);
  std::printf("latency (ms) of answered requests: p50 %.2f  p99 %.2f  p99.9 %.2f  max %.2f\n", Percentile(all, 0.5),
              Percentile(all, 0.99), Percentile(all, 0.999), all.empty() ? 0.0 : all.back());
  // At least 1, so that a run without any answered request does not divide by zero.
  const double answered = static_cast<double>(std::max<size_t>(1, all.size()));
  // CPU seconds over elapsed seconds give the average cores in use: 30 s of CPU in a 20 s run is
  // 1.50 cores.
  std::printf("cpu per answered request: servers %.0f us (%.2f cores)", 1e6 * serverCpu / answered, serverCpu / elapsed);
  if (redisCpu >= 0) std::printf(", redis %.0f us (%.0f%% of its one core)", 1e6 * redisCpu / answered, 100.0 * redisCpu / elapsed);
  std::printf("\nload averages (1, 5, 15 min): %s before, %s after\n", loadBefore.c_str(), LoadAverages().c_str());
  std::printf("answers:");
  for (auto [k, v] : statuses) std::printf("  %s %lld", k == 0 ? "none" : std::to_string(k).c_str(), static_cast<long long>(v));
  std::printf("\n");

  int lost = 0;
  if (o.killRedisAt >= 0) {
    // Every acknowledged write must be there: each player's stored score at least the best one
    // the service said it took.
    httplib::Client c(service.Url());
    for (const auto& [key, best] : acked.best) {
      const Player& p = players[static_cast<size_t>(key.first)];
      auto r = c.Get(("/v1/leaderboards/level_" + std::to_string(key.second) + "/entries?limit=1&start=viewer").c_str(),
                     httplib::Headers{{"Authorization", "Bearer " + p.token}});
      // Stays -1 when the read fails or the player has no entry, which counts as lost even for an
      // acknowledged score of 0.
      int64_t stored = -1;
      if (r && r->status == 200) {
        json j = json::parse(r->body);
        for (const json& e : j["entries"])
          if (e["player_id"] == p.id) stored = e["score"].get<int64_t>();
      }
      // A higher stored score is fine: a write can be stored although its answer never reached the
      // client.
      if (stored < best) ++lost;
    }
    std::printf("after the restart: %zu acknowledged (player, board) scores checked, %d lost\n", acked.best.size(), lost);
  }
  // Only lost writes fail a finished run; refused or unanswered requests just show in the counts
  // above.
  return lost == 0 ? 0 : 1;
}
