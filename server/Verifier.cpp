/*
 * Takes submissions from the Redis stream and brings them to a verdict. Run loops over Step, which
 * picks up one message, and Check replays its round in a child process and applies the result. The
 * outcome text carries control back: when it is set, Step acknowledges and deletes the message,
 * and when it is empty the message stays held for a later try. Prepare has to succeed once before
 * messages can be read, though Step calls it again if the group disappears. One Redis connection
 * serves the whole sequence, including the signs of life sent during a replay.
 */
#include "server/Verifier.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "server/Submissions.h"

namespace croquet::server {
namespace {

using nlohmann::json;

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The first message of an XREADGROUP or XAUTOCLAIM reply: its id and its fields.
bool FirstMessage(const RedisValue& messages, std::string& id, std::string& board, std::string& submission) {
  // A message is [id, [name, value, name, value, ...]]. False means there was none to take; a
  // message that lacks a field still counts and leaves that string empty.
  if (messages.type != RedisValue::Type::Array || messages.elements.empty()) return false;
  const RedisValue& m = messages.elements[0];
  if (m.type != RedisValue::Type::Array || m.elements.size() < 2) return false;
  id = m.elements[0].text;
  const RedisValue& fields = m.elements[1];
  for (size_t i = 0; i + 1 < fields.elements.size(); i += 2) {
    if (fields.elements[i].text == "board") board = fields.elements[i + 1].text;
    if (fields.elements[i].text == "submission") submission = fields.elements[i + 1].text;
  }
  return true;
}

// Returns the file's bytes, or an empty string when it cannot be opened; Check relies on that to
// fall back to the submitted round.
std::string Readable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The connection reads the member `settings`, not the parameter, which has been moved from by
// then. This needs `settings` declared before `redis` in the class.
Verifier::Verifier(VerifierSettings s) : settings(std::move(s)), redis(settings.Redis, 5000) {}

std::string Verifier::BuildOf(const std::string& program) {
  const std::string command = program + " --version 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {};
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  if (!got) return {};
  std::string text(line);
  // The marker is 7 characters long with its spaces, so "croquet 1.3 build abc" yields "abc". Just
  // the first line of output is looked at.
  const size_t at = text.find(" build ");
  if (at == std::string::npos) return {};
  std::string id = text.substr(at + 7);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::string Verifier::Prepare() {
  // MKSTREAM makes the stream too, so a verifier can start before the first submission. BUSYGROUP
  // means the group exists already, which counts as success and lets this be called again at any
  // time.
  RedisResult r = redis.Command({"XGROUP", "CREATE", kVerifyStream, kVerifyGroup, "0", "MKSTREAM"});
  if (!r) return "Redis does not answer: " + r.failure;
  if (r.value->IsError() && r.value->text.rfind("BUSYGROUP", 0) != 0) return "the group cannot be made: " + r.value->text;
  return {};
}

VerifierStep Verifier::Step(int blockMs) {
  VerifierStep step;
  std::string id, board, submission;
  // Work a verifier held for too long without a sign (it died) comes first.
  RedisResult stale = redis.Command(
      {"XAUTOCLAIM", kVerifyStream, kVerifyGroup, settings.Name, std::to_string(settings.ClaimIdleMs), "0-0", "COUNT", "1"});
  if (!stale) {
    step.Failure = stale.failure;
    return step;
  }
  bool got = false;
  // The reply's first element is the cursor for a further scan and the second the claimed
  // messages. An error here is passed over: the read below meets the same missing group and deals
  // with it.
  if (!stale.value->IsError() && stale.value->elements.size() >= 2)
    got = FirstMessage(stale.value->elements[1], id, board, submission);
  if (!got) {
    RedisResult fresh = redis.Command({"XREADGROUP", "GROUP", kVerifyGroup, settings.Name, "COUNT", "1", "BLOCK",
                                       std::to_string(blockMs), "STREAMS", kVerifyStream, ">"});
    if (!fresh) {
      step.Failure = fresh.failure;
      return step;
    }
    if (fresh.value->IsError()) {
      step.Failure = fresh.value->text;
      // The stream or its group is gone, as after a flush. It is made again for the next step,
      // while this one still reports the failure, so Run pauses before it tries.
      if (fresh.value->text.rfind("NOGROUP", 0) == 0) Prepare();
      return step;
    }
    // [[stream, [[id, fields]]]]
    if (!fresh.value->IsNil() && !fresh.value->elements.empty() && fresh.value->elements[0].elements.size() >= 2)
      got = FirstMessage(fresh.value->elements[0].elements[1], id, board, submission);
  }
  // The wait ran out with no message: Worked stays false and Run goes round again without
  // printing.
  if (!got) return step;
  step = Check(id, board, submission);
  // Done with once decided; otherwise (Redis away, no process for the replay) it stays held and
  // is taken up again once stale.
  if (!step.Outcome.empty()) {
    // XACK ends the group's hold on the message and XDEL takes it off the stream. If the verifier
    // dies before this, the message is claimed again later and Check finds the submission already
    // decided or gone.
    redis.Command({"XACK", kVerifyStream, kVerifyGroup, id});
    redis.Command({"XDEL", kVerifyStream, id});
  }
  return step;
}

VerifierStep Verifier::Check(const std::string& id, const std::string& board, const std::string& submission) {
  VerifierStep step;
  step.Worked = true;
  step.Board = board;
  step.Submission = submission;
  const std::string pending = PendingKey(board, submission);
  RedisResult r = redis.Command({"HMGET", pending, "status", "round", "score"});
  // Redis answers HMGET with one element a field, nil where it is missing, so three are expected
  // even for an expired key. The count is checked before the elements are indexed.
  if (!r || r.value->IsError() || r.value->elements.size() != 3) {
    step.Failure = r ? r.value->text : r.failure;
    return step;
  }
  const auto& f = r.value->elements;
  if (f[0].IsNil() || f[0].text != "pending") {
    step.Outcome = f[0].IsNil() ? "gone" : "decided";
    return step;
  }
  redis.Command({"HINCRBY", pending, "replays", "1"});
  const std::string round = f[1].text;
  const std::string score = f[2].text;

  Verdict verdict;
  std::string why;
  const std::optional<std::string> build = RoundBuild(round, why);
  // With no build, `program` is the end iterator as well, so the missing build must be tested
  // first to give the right reason.
  auto program = build ? settings.Builds.find(*build) : settings.Builds.end();
  if (!build) {
    verdict.Reason = "the round cannot be read: " + why;
  } else if (program == settings.Builds.end()) {
    verdict.Reason = "the round was played on a build of the game this service does not check (" + *build +
                     "); scores count from the builds it has";
  } else {
    // A folder of its own for the replay: its round, the replayed round, its data and its log.
    const std::filesystem::path dir = std::filesystem::path(settings.WorkDir) / ("verify-" + settings.Name + "-" + submission);
    std::error_code ec;
    // An earlier try that was cut short may have left this folder behind, and its checked.round
    // could be taken for the new replay's.
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    { std::ofstream(dir / "submitted.round", std::ios::binary) << round; }
    // Claiming the message for itself with a minimum idle time of 0 resets its idle clock, which
    // keeps XAUTOCLAIM in other verifiers from taking it. JUSTID leaves out the fields and does
    // not raise the delivery count.
    auto beat = [&] { redis.Command({"XCLAIM", kVerifyStream, kVerifyGroup, settings.Name, "0", id, "JUSTID"}); };
    ReplayRun run = RunReplay(program->second,
                              {"--headless", "--replay", (dir / "submitted.round").string(), "--round-out",
                               (dir / "checked.round").string(), "--data-dir", (dir / "data").string()},
                              dir.string(), settings.Limits, beat);
    step.CpuSeconds = run.CpuSeconds;
    // Parsing without exceptions gives a discarded value for bad or empty output. That is no
    // object, so it ends in the refusal below for a replay that failed.
    const json outcome = json::parse(run.Outcome, nullptr, false);
    if (!run.Started) {
      step.Failure = "the replay could not start: " + run.Failure;
      std::filesystem::remove_all(dir, ec);
      return step;  // not a verdict: the submission waits for another try
    } else if (run.OverTime) {
      verdict.Reason = "the round could not be replayed within the service's limit of " +
                       std::to_string(settings.Limits.CpuSeconds) + " s";
    } else if (run.Signal != 0 || !outcome.is_object()) {
      verdict.Reason = "the round could not be replayed (the replay " +
                       (run.Signal ? "stopped with signal " + std::to_string(run.Signal)
                                   : "ended with status " + std::to_string(run.ExitStatus)) +
                       ")";
    } else if (outcome.value("replay", "") != "same") {
      verdict.Reason = outcome.value("reason", "the round replays otherwise");
    } else {
      const json result = outcome.value("result", json::object());
      const int64_t reached = result.value("totalPoints", int64_t{0});
      // The score comes from Redis as text, so the points are compared as text: 1200 reached
      // against "1250" submitted is refused, even though the replay itself matched.
      if (std::to_string(reached) != score) {
        verdict.Reason = "the round reaches " + std::to_string(reached) + " points, not the " + score + " submitted";
      } else {
        verdict.Accept = true;
        verdict.Round = Readable((dir / "checked.round").string());
        if (verdict.Round.empty()) verdict.Round = round;
      }
    }
    std::filesystem::remove_all(dir, ec);
  }
  step.Reason = verdict.Reason;
  RedisResult applied = ApplyVerdict(redis, board, submission, verdict, settings.KeptRounds, Now());
  // Leaving Outcome empty here keeps the message in the group, so the round is replayed again once
  // the message is stale.
  if (!applied || applied.value->IsError()) step.Failure = applied ? applied.value->text : applied.failure;
  else step.Outcome = applied.value->text;
  return step;
}

void Verifier::Run(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    // The one-second wait bounds how long an idle verifier takes to notice `stop`. A replay under
    // way is finished first.
    VerifierStep step = Step(1000);
    if (!step.Failure.empty()) {
      std::cerr << "croquet-verifier " << settings.Name << ": " << step.Failure << std::endl;
      // Without the pause, an unreachable Redis would turn this loop into a busy one.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    if (!step.Worked) continue;
    std::cout << "verified " << step.Board << " " << step.Submission << ": " << step.Outcome;
    if (!step.Reason.empty()) std::cout << " (" << step.Reason << ")";
    std::cout << " in " << step.CpuSeconds << " s of CPU" << std::endl;
  }
}

}  // namespace croquet::server
