// Checked scores as the service meets them: a real croquet-server and real croquet-verifiers on a
// real Redis, started by the test, and rounds the bot played in a real game process. A genuine
// round's score enters the leaderboard; the same round with one stroke altered, with a higher
// score than it reaches, or of a build the verifier does not have is refused with the reason and
// appears in no view. Two verifiers on the stream, one killed while it holds work: every
// submission gets one verdict and lands.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/Round.h"
#include "engine/base/Files.h"
#include "engine/net/NetworkPlatform.h"
#include "server/Redis.h"
#include "tests/support/LocalService.h"
#include "tests/support/Rounds.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Player {
  std::string name, id, token;
};

class VerificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (tests::RedisServerProgram().empty()) GTEST_SKIP() << "redis-server is not installed (scripts/install-deps.sh)";
    ASSERT_EQ(service.Start(), "");
    http = std::make_unique<httplib::Client>(service.Url());
    http->set_read_timeout(std::chrono::seconds(10));
    // A genuine round: the bot's course 2, after the tutorial.
    const std::string dir = service.Directory() + "/played";
    std::string error;
    const std::vector<std::string> rounds = tests::PlayBotRounds(CROQUET_PROGRAM, dir, "1-2", "90", error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(rounds.size(), 1u);
    file = engine::ReadWholeFile(rounds[0]).Value();
    round = Level::Round::Decode(file).Value();
  }

  Player Register(const std::string& name) {
    httplib::Result r = client().Post("/v1/players", json{{"name", name}}.dump(), "application/json");
    EXPECT_TRUE(r && r->status == 201);
    const json j = json::parse(r ? r->body : "{}", nullptr, false);
    return Player{name, j.value("player_id", ""), j.value("token", "")};
  }
  httplib::Headers As(const Player& p) const { return {{"Authorization", "Bearer " + p.token}}; }

  // Submits `bytes` with `score`; the submission's ID.
  std::string Submit(const Player& p, const std::string& bytes, int64_t score, const std::string& writeId = "w1") {
    httplib::Result r = client().Post(
        ("/v1/leaderboards/level_02/submissions?id=" + writeId + "&score=" + std::to_string(score)).c_str(), As(p), bytes,
        "application/octet-stream");
    EXPECT_TRUE(r && r->status == 202) << (r ? r->body : "no answer");
    return json::parse(r ? r->body : "{}", nullptr, false).value("submission", "");
  }
  json Status(const Player& p, const std::string& submission) {
    httplib::Result r = client().Get(("/v1/leaderboards/level_02/submissions/" + submission).c_str(), As(p));
    return json::parse(r ? r->body : "{}", nullptr, false);
  }
  // Waits until the submission is decided; its state then.
  json Decided(const Player& p, const std::string& submission, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = Clock::now() + limit;
    json s;
    while (Clock::now() < end) {
      s = Status(p, submission);
      if (s.value("status", "") != "pending") return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return s;
  }
  // The names in a view of the board, as `viewer` reads it.
  std::vector<std::string> View(const Player& viewer, const std::string& start) {
    httplib::Result r = client().Get(("/v1/leaderboards/level_02/entries?limit=100&start=" + start).c_str(), As(viewer));
    std::vector<std::string> names;
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    if (!r || r->status != 200) return names;
    const json body = json::parse(r->body, nullptr, false);
    for (const json& e : body.value("entries", json::array())) names.push_back(e.value("name", ""));
    return names;
  }

  tests::VerifierOptions Verifier(std::vector<std::string> args = {}) const { return {CROQUET_PROGRAM, std::move(args)}; }

  tests::LocalService service{[] {
    tests::LocalServiceOptions o;
    o.serverArgs = {"--rate-limit", "1000"};
    o.checkRounds = true;
    return o;
  }()};
  std::unique_ptr<httplib::Client> http;  // on the server's port, once started
  httplib::Client& client() { return *http; }
  std::string file;
  Level::Round round;
};

TEST_F(VerificationTest, AGenuineRoundCountsWhileAnAlteredOneOrAHigherScoreIsRefusedWithTheReasonAndShowsNowhere) {
  ASSERT_EQ(service.StartVerifier("v1", Verifier()), "");
  const int64_t reached = round.Result.TotalPoints;
  Level::Round altered = round;
  altered.Input = tests::LiftTheFirstStroke(round);
  ASSERT_NE(altered.Input, round.Input);
  Level::Round otherBuild = round;
  otherBuild.Build = "0123456789abcdef0123456789abcdef01234567-00000000";

  const Player ann = Register("Ann"), bob = Register("Bob"), cid = Register("Cid"), dee = Register("Dee");
  struct Case {
    const Player& player;
    std::string bytes;
    int64_t score;
    const char* status;
    std::string reason;
  };
  const Case cases[] = {
      {ann, file, reached, "accepted", ""},
      {bob, altered.Encode(), reached, "refused", "the recording"},
      {cid, file, reached + 1000, "refused", "the round reaches " + std::to_string(reached) + " points, not the"},
      {dee, otherBuild.Encode(), reached, "refused", "a build of the game this service does not check"},
  };
  std::vector<std::string> submissions;
  for (const Case& c : cases) submissions.push_back(Submit(c.player, c.bytes, c.score));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.player.name);
    const json s = Decided(c.player, submissions[i]);
    EXPECT_EQ(s.value("status", ""), c.status) << s.dump();
    EXPECT_NE(s.value("reason", "").find(c.reason), std::string::npos) << s.dump();
    // Another player cannot ask about it.
    EXPECT_EQ(Status(c.player.name == "Ann" ? bob : ann, submissions[i]).value("status", ""), "");
  }
  // Only Ann's score is on the board, in every view of every player; the refused never are.
  const std::vector<std::string> onlyAnn{"Ann"};
  for (const Player* viewer : {&ann, &bob, &cid, &dee}) {
    EXPECT_EQ(View(*viewer, "top"), onlyAnn) << viewer->name;
    EXPECT_EQ(View(*viewer, "viewer"), viewer == &ann ? onlyAnn : std::vector<std::string>{}) << viewer->name;
  }
  // The leader's entry keeps the round as the verifier replayed it, with its ghost's track.
  httplib::Result kept = client().Get(("/v1/leaderboards/level_02/entries/" + ann.id + "/round").c_str(), As(bob));
  ASSERT_TRUE(kept && kept->status == 200);
  auto ghost = Level::Round::Decode(kept->body);
  ASSERT_TRUE(ghost) << ghost.ErrorMessage();
  EXPECT_EQ(ghost->Result, round.Result);
  EXPECT_EQ(ghost->Track.size(), round.Track.size());
  httplib::Result none = client().Get(("/v1/leaderboards/level_02/entries/" + bob.id + "/round").c_str(), As(ann));
  EXPECT_TRUE(none && none->status == 404);
  // Without a round a score is not taken at all.
  httplib::Result plain = client().Post("/v1/leaderboards/level_02/entries", As(bob), json{{"id", "p1"}, {"score", 5}}.dump(),
                                        "application/json");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  EXPECT_NE(plain->body.find("round_required"), std::string::npos) << plain->body;
}

TEST_F(VerificationTest, TwoVerifiersOneKilledWhileHoldingWorkEverySubmissionIsVerifiedOnceAndLands) {
  // The first verifier alone takes the work; it is killed while it replays a round.
  ASSERT_EQ(service.StartVerifier("first", Verifier({"--claim-idle-ms", "1500"})), "");
  std::vector<Player> players;
  std::vector<std::string> submissions;
  for (int i = 0; i < 6; ++i) {
    players.push_back(Register("P" + std::to_string(i)));
    submissions.push_back(Submit(players.back(), file, round.Result.TotalPoints));
  }
  croquet::server::RedisAddress address;
  address.socket = service.RedisSocket();
  croquet::server::RedisConnection redis(address);
  auto heldBy = [&](const std::string& consumer) {
    croquet::server::RedisResult r = redis.Command({"XPENDING", "verify:{queue}", "verifiers", "-", "+", "10", consumer});
    return r && r.value->type == croquet::server::RedisValue::Type::Array ? r.value->elements.size() : size_t{0};
  };
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (heldBy("first") == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(heldBy("first"), 1u) << "the first verifier never held work";
  service.KillVerifier("first");
  ASSERT_EQ(service.StartVerifier("second", Verifier({"--claim-idle-ms", "1500"})), "");

  int replayedTwice = 0;
  for (size_t i = 0; i < players.size(); ++i) {
    SCOPED_TRACE(players[i].name);
    EXPECT_EQ(Decided(players[i], submissions[i]).value("status", ""), "accepted");
    croquet::server::RedisResult counts = redis.Command(
        {"HMGET", "lb:{level_02}:pending:" + submissions[i], "verdicts", "replays"});
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts.value->elements[0].text, "1") << "one verdict a submission";
    if (counts.value->elements[1].text == "2") ++replayedTwice;
  }
  EXPECT_EQ(replayedTwice, 1) << "the round the first verifier held was replayed again, by the second";
  EXPECT_EQ(View(players[0], "top").size(), players.size()) << "every score landed";
  EXPECT_EQ(heldBy("second"), 0u);
}

TEST_F(VerificationTest, TheGameSendsItsRoundThroughTheOutboxAndHearsTheVerdict) {
  ASSERT_EQ(service.StartVerifier("v1", Verifier()), "");
  const std::string dir = service.Directory() + "/game";
  auto open = [&](const std::string& player) {
    engine::NetworkPlatformSettings s;
    s.Url = service.Url();
    s.DataDir = dir + "-" + player;
    s.PlayerName = player;
    auto p = engine::NetworkPlatform::Open(s);
    EXPECT_TRUE(p) << p.ErrorMessage();
    return p ? std::move(p.Value()) : nullptr;
  };
  auto verdict = [](engine::NetworkPlatform& p) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
      auto s = p.LatestSubmission("level_02");
      if (s && s->Status != engine::RoundSubmission::State::Pending) return *s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return engine::RoundSubmission{};
  };
  const int64_t reached = round.Result.TotalPoints;
  auto fay = open("Fay"), gus = open("Gus");
  ASSERT_TRUE(fay && gus);
  ASSERT_TRUE(fay->WriteRound("level_02", 0, reached, file, 0));
  ASSERT_TRUE(gus->WriteRound("level_02", 0, reached + 500, file, 0));
  const engine::RoundSubmission counted = verdict(*fay), refused = verdict(*gus);
  EXPECT_EQ(counted.Status, engine::RoundSubmission::State::Accepted);
  EXPECT_EQ(refused.Status, engine::RoundSubmission::State::Refused);
  EXPECT_NE(
      refused.Reason.find("the round reaches " + std::to_string(reached) + " points, not the " + std::to_string(reached + 500)),
      std::string::npos)
      << refused.Reason;
  EXPECT_EQ(fay->QueuedWrites(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir + "-Fay/online-rounds")) << "a delivered round's file stays behind";
  // Fay's entry keeps its round, which Gus can fetch to play against.
  auto entries = gus->ReadEntries("level_02", 10, engine::LeaderboardStartAt::Top, 0);
  ASSERT_TRUE(entries) << entries.ErrorMessage();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].User.DisplayName, "Fay");
  EXPECT_TRUE((*entries)[0].HasRound);
  auto kept = gus->ReadRound("level_02", (*entries)[0].User.ID);
  ASSERT_TRUE(kept && kept.Value()) << (kept ? "none" : kept.ErrorMessage());
  EXPECT_TRUE(Level::Round::Decode(*kept.Value()));
}

}  // namespace
