// bench_verified_rounds: checked scores under load. The bot plays a few courses in a real game
// process and keeps its rounds; each run then starts its own Redis, croquet-server and 1, 2, 4 ...
// croquet-verifiers (tests/support/LocalService), registers one player a submission, submits the
// rounds (each player one, in turn over the courses) and watches every player's own view of the
// board (a sweep every 10 ms) until the score is on it. It prints the verified submissions a second and the time from
// sending a submission to its score's appearance (p50, p99, max). Bounded in submissions and in
// time; a submission refused or not on the board in time fails the run.
//
//   bench_verified_rounds [--submissions 120] [--verifiers 1,2,4] [--courses 1-5] [--hz 90]
//                         [--rate 0 (all at once) | R a second] [--seconds 180] [--game PROGRAM]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Round.h"
#include "engine/base/Files.h"
#include "tests/support/LocalService.h"
#include "tests/support/Rounds.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Options {
  int submissions = 120;
  std::vector<int> verifiers{1, 2, 4};
  std::string courses = "1-5";
  std::string hz = "90";
  double rate = 0;  // submissions a second; 0: all at once
  double seconds = 180;
  std::string game = CROQUET_PROGRAM;
};

bool Parse(int argc, char** argv, Options& o) {
  if (argc % 2 == 0) {
    std::fprintf(stderr, "bench_verified_rounds: %s needs a value\n", argv[argc - 1]);
    return false;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--submissions") o.submissions = std::clamp(std::atoi(v), 1, 10000);
    else if (a == "--courses") o.courses = v;
    else if (a == "--hz") o.hz = v;
    else if (a == "--rate") o.rate = std::clamp(std::atof(v), 0.0, 1000.0);
    else if (a == "--seconds") o.seconds = std::clamp(std::atof(v), 5.0, 1800.0);
    else if (a == "--game") o.game = v;
    else if (a == "--verifiers") {
      o.verifiers.clear();
      std::istringstream list(v);
      for (std::string n; std::getline(list, n, ',');) o.verifiers.push_back(std::clamp(std::atoi(n.c_str()), 1, 32));
    } else {
      std::fprintf(stderr, "bench_verified_rounds: unknown option %s\n", a.c_str());
      return false;
    }
  }
  return !o.verifiers.empty();
}

struct GameRound {
  std::string board;  // the course's leaderboard, as the game names it
  std::string bytes;
  int64_t points = 0;
};

struct Submission {
  std::string token;
  const GameRound* round = nullptr;
  Clock::time_point sent{};
  std::atomic<bool> sentYet{false};
  std::atomic<bool> seen{false};
  double latency = 0;  // seconds from sending to the score on the board
  std::string id;      // the service's ID of the submission
};

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

// CPU seconds of the replays the verifiers logged ("... in 0.27 s of CPU").
std::vector<double> ReplayCpu(const std::string& log) {
  std::vector<double> cpu;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.rfind(" in ");
    if (line.rfind("verified ", 0) == 0 && at != std::string::npos) cpu.push_back(std::atof(line.c_str() + at + 4));
  }
  return cpu;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// One run with `verifierCount` verifiers on a fresh service; false when a submission failed.
bool Run(const Options& o, const std::vector<GameRound>& rounds, int verifierCount) {
  tests::LocalServiceOptions so;
  so.checkRounds = true;
  so.serverArgs = {"--rate-limit", "100000", "--threads", "64"};
  tests::LocalService service(so);
  if (std::string e = service.Start(); !e.empty()) {
    std::fprintf(stderr, "bench_verified_rounds: %s\n", e.c_str());
    return false;
  }
  const int n = o.submissions;
  std::vector<Submission> subs(static_cast<size_t>(n));
  // Players register first (not measured).
  {
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        httplib::Client c(service.Url());
        c.set_keep_alive(true);
        for (int i; (i = next++) < n;) {
          Submission& s = subs[static_cast<size_t>(i)];
          s.round = &rounds[static_cast<size_t>(i) % rounds.size()];
          auto r = c.Post("/v1/players", json{{"name", "Player " + std::to_string(i)}}.dump(), "application/json");
          if (r && r->status == 201) s.token = json::parse(r->body).value("token", "");
          else failed = true;
        }
      });
    for (auto& t : threads) t.join();
    if (failed) {
      std::fprintf(stderr, "bench_verified_rounds: a player could not register\n");
      return false;
    }
  }
  for (int v = 0; v < verifierCount; ++v)
    if (std::string e = service.StartVerifier("v" + std::to_string(v + 1), {o.game, {}}); !e.empty()) {
      std::fprintf(stderr, "bench_verified_rounds: %s\n", e.c_str());
      return false;
    }

  // Watchers: each looks at its share of the sent submissions, in the player's own view of the
  // board, until the score is there.
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  constexpr int kWatchers = 8;
  std::vector<std::thread> watchers;
  for (int w = 0; w < kWatchers; ++w)
    watchers.emplace_back([&, w] {
      httplib::Client c(service.Url());
      c.set_keep_alive(true);
      while (!stop) {
        bool any = false;
        for (int i = w; i < n; i += kWatchers) {
          Submission& s = subs[static_cast<size_t>(i)];
          if (!s.sentYet || s.seen) continue;
          any = true;
          auto r = c.Get(("/v1/leaderboards/" + s.round->board + "/entries?limit=1&start=viewer").c_str(),
                         httplib::Headers{{"Authorization", "Bearer " + s.token}});
          const auto now = Clock::now();
          if (!r || r->status != 200) continue;
          const json body = json::parse(r->body, nullptr, false);
          if (!body.is_object() || body.value("entries", json::array()).empty()) continue;
          s.latency = std::chrono::duration<double>(now - s.sent).count();
          s.seen = true;
          ++seen;
        }
        // A sweep every 10 ms at most: the watching must not take the verifiers' CPU.
        std::this_thread::sleep_for(std::chrono::milliseconds(any ? 10 : 2));
      }
    });

  // Submissions: at once (a few connections), or paced at o.rate.
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(o.seconds);
  std::atomic<bool> refusedToQueue{false};
  {
    constexpr int kSenders = 4;
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t)
      senders.emplace_back([&, t] {
        httplib::Client c(service.Url());
        c.set_keep_alive(true);
        for (int i = t; i < n; i += kSenders) {
          Submission& s = subs[static_cast<size_t>(i)];
          if (o.rate > 0) std::this_thread::sleep_until(start + std::chrono::duration<double>(i / o.rate));
          const std::string path = "/v1/leaderboards/" + s.round->board + "/submissions?id=w" + std::to_string(i) +
                                   "&score=" + std::to_string(s.round->points);
          s.sent = Clock::now();
          s.sentYet = true;
          auto r = c.Post(path.c_str(), httplib::Headers{{"Authorization", "Bearer " + s.token}}, s.round->bytes,
                          "application/octet-stream");
          if (r && r->status == 202) s.id = json::parse(r->body, nullptr, false).value("submission", "");
          else refusedToQueue = true;
        }
      });
    for (auto& t : senders) t.join();
  }
  while (seen < n && Clock::now() < deadline && !refusedToQueue) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  for (auto& t : watchers) t.join();

  std::vector<double> latency;
  for (const Submission& s : subs)
    if (s.seen) latency.push_back(s.latency);
  std::sort(latency.begin(), latency.end());
  std::vector<double> cpu;
  for (int v = 0; v < verifierCount; ++v) {
    std::vector<double> c = ReplayCpu(service.VerifierLog("v" + std::to_string(v + 1)));
    cpu.insert(cpu.end(), c.begin(), c.end());
  }
  double cpuSum = 0;
  for (double c : cpu) cpuSum += c;

  std::printf("%d verifier(s): %zu of %d submissions verified and on the board in %.2f s: %.2f a second\n", verifierCount,
              latency.size(), n, elapsed, static_cast<double>(latency.size()) / elapsed);
  std::printf("  sent to on the board (s): p50 %.3f  p99 %.3f  max %.3f;  replays: %zu, %.3f s of CPU each on average\n",
              Percentile(latency, 0.5), Percentile(latency, 0.99), latency.empty() ? 0.0 : latency.back(), cpu.size(),
              cpu.empty() ? 0.0 : cpuSum / static_cast<double>(cpu.size()));
  std::printf("  load average after: %s\n", LoadAverage().c_str());
  if (static_cast<int>(latency.size()) < n) {
    // Why the rest did not land: the first refusals as the service says them.
    httplib::Client c(service.Url());
    int told = 0;
    for (const Submission& s : subs) {
      if (s.seen || told >= 3) continue;
      ++told;
      auto r = c.Get(("/v1/leaderboards/" + s.round->board + "/submissions/" + s.id).c_str(),
                     httplib::Headers{{"Authorization", "Bearer " + s.token}});
      std::fprintf(stderr, "  not on the board: %s %s\n", s.id.c_str(), r ? r->body.c_str() : "no answer");
    }
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) return 2;
  if (tests::RedisServerProgram().empty()) {
    std::fprintf(stderr, "bench_verified_rounds: redis-server is not installed (scripts/install-deps.sh)\n");
    return 1;
  }
  // The rounds: the bot's, played in a real game process, as the game keeps them.
  char folder[] = "/tmp/croquet-verified-XXXXXX";
  if (!::mkdtemp(folder)) {
    std::perror("bench_verified_rounds: mkdtemp");
    return 1;
  }
  std::string error;
  const std::vector<std::string> files = tests::PlayBotRounds(o.game, std::string(folder) + "/bot", o.courses, o.hz, error);
  if (!error.empty() || files.empty()) {
    std::fprintf(stderr, "bench_verified_rounds: %s\n", error.empty() ? "the bot kept no rounds" : error.c_str());
    return 1;
  }
  std::vector<GameRound> rounds;
  for (const std::string& f : files) {
    auto bytes = engine::ReadWholeFile(f);
    if (!bytes) continue;
    auto r = Level::Round::Decode(bytes.Value());
    if (!r) {
      std::fprintf(stderr, "bench_verified_rounds: %s: %s\n", f.c_str(), r.ErrorMessage().c_str());
      return 1;
    }
    rounds.push_back({"level_" + r->CourseID, bytes.Value(), r->Result.TotalPoints});
  }
  std::filesystem::remove_all(folder);
  char pace[64] = "sent at once";
  if (o.rate > 0) std::snprintf(pace, sizeof pace, "sent at %.1f a second", o.rate);
  std::printf(
      "verified rounds: %zu round(s) of the bot's (courses %s at %s Hz, %zu to %zu bytes), %d submissions a run, %s, %u cores\n",
      rounds.size(), o.courses.c_str(), o.hz.c_str(),
      std::min_element(rounds.begin(), rounds.end(), [](auto& a, auto& b) { return a.bytes.size() < b.bytes.size(); })
          ->bytes.size(),
      std::max_element(rounds.begin(), rounds.end(), [](auto& a, auto& b) { return a.bytes.size() < b.bytes.size(); })
          ->bytes.size(),
      o.submissions, pace, std::thread::hardware_concurrency());
  std::printf("load average before: %s\n", LoadAverage().c_str());
  bool ok = true;
  for (int v : o.verifiers) ok = Run(o, rounds, v) && ok;
  return ok ? 0 : 1;
}
