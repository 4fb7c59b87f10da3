// croquet-server as players meet it: a real server on a real Redis, both started by the test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/LocalService.h"

namespace {

using nlohmann::json;

// Status 0 means that no HTTP answer came, so it can't match any status a test expects.
struct Reply {
  int status = 0;
  json body;
  std::string retryAfter;
};

class Api {
 public:
  // The read timeout turns a server that hangs into a failed check instead of a test that never
  // ends.
  explicit Api(const std::string& url) : client(url) { client.set_read_timeout(std::chrono::seconds(10)); }
  Reply Send(const std::string& method, const std::string& path, const std::string& body = "", const std::string& token = "") {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    // Any method other than GET, PUT or DELETE goes out as a POST, and a body given with GET is
    // dropped.
    httplib::Result r = method == "GET"      ? client.Get(path.c_str(), headers)
                        : method == "PUT"    ? client.Put(path.c_str(), headers, body, "application/json")
                        : method == "DELETE" ? client.Delete(path.c_str(), headers, body, "application/json")
                                             : client.Post(path.c_str(), headers, body, "application/json");
    // Parsing is told not to throw: an answer that is not JSON becomes a discarded value, which
    // is_object() reports as false.
    if (!r) return {};
    return {r->status, json::parse(r->body, nullptr, false), r->get_header_value("Retry-After")};
  }
  // A new player's token (and ID in `id`).
  std::string Register(const std::string& name, std::string* id = nullptr) {
    Reply r = Send("POST", "/v1/players", json{{"name", name}}.dump());
    // EXPECT is used because ASSERT returns without a value and can't be used in a function that
    // returns a string.
    EXPECT_EQ(r.status, 201) << r.body.dump();
    if (id) *id = r.body.value("player_id", "");
    return r.body.value("token", "");
  }
  // The id names the write, not the player: sending the same id again with the same token is
  // answered as a duplicate.
  Reply Write(const std::string& token, const std::string& board, int64_t score, const std::string& id) {
    return Send("POST", "/v1/leaderboards/" + board + "/entries", json{{"id", id}, {"score", score}}.dump(), token);
  }
  // Returns names and ranks in the order the server sent them, so comparing with a list checks the
  // sorting as well.
  std::vector<std::pair<std::string, int64_t>> Read(const std::string& token, const std::string& board, int limit,
                                                    const std::string& start) {
    Reply r = Send("GET", "/v1/leaderboards/" + board + "/entries?limit=" + std::to_string(limit) + "&start=" + start, "", token);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    std::vector<std::pair<std::string, int64_t>> out;
    // A missing "entries" field would become null here and read as an empty list.
    for (const json& e : r.body["entries"]) out.emplace_back(e["name"].get<std::string>(), e["rank"].get<int64_t>());
    return out;
  }

 private:
  httplib::Client client;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so no test goes on without a
    // server.
    if (tests::RedisServerProgram().empty()) GTEST_SKIP() << "redis-server is not installed (scripts/install-deps.sh)";
    ASSERT_EQ(service.Start(), "");
  }
  // A member of the fixture, so each test has its own service. The flood test counts on the limit
  // of 40, and the other tests have to stay below it.
  tests::LocalService service{tests::LocalServiceOptions{1, {"--rate-limit", "40"}}};
};

using Entries = std::vector<std::pair<std::string, int64_t>>;

// {"name": ...} with control characters escaped as JSON allows and every other byte as it is
// (so that bytes that are not UTF-8 reach the server).
std::string NameBody(const std::string& name) {
  // Built by hand because json::dump() throws on text that is not UTF-8, and some tests must send
  // exactly that.
  std::string escaped;
  for (char c : name) {
    if (c == '"' || c == '\\') escaped += '\\';
    // Where char is signed, a byte such as 0xff is negative and would pass for a control character
    // without the cast.
    if (static_cast<unsigned char>(c) < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      escaped += u;
    } else {
      escaped += c;
    }
  }
  return "{\"name\":\"" + escaped + "\"}";
}

TEST_F(ServiceTest, EntriesRankByScoreThenEarlierEntryInTheTopAndTheViewersWindow) {
  Api api(service.Url());
  std::vector<std::string> tokens;
  // Ann and Cid tie at 300, and the entries are written in this order, so Ann must rank ahead of
  // Cid.
  const std::vector<std::pair<std::string, int64_t>> players{{"Ann", 300}, {"Bob", 500}, {"Cid", 300}, {"Dee", 100}, {"Eve", 900}};
  for (const auto& [name, score] : players) {
    tokens.push_back(api.Register(name));
    EXPECT_EQ(api.Write(tokens.back(), "level_3", score, "w-" + name).status, 200);
  }
  EXPECT_EQ(api.Read(tokens[0], "level_3", 10, "top"), (Entries{{"Eve", 1}, {"Bob", 2}, {"Ann", 3}, {"Cid", 4}, {"Dee", 5}}));
  // Centred on the viewer, kept full at the ends.
  EXPECT_EQ(api.Read(tokens[0], "level_3", 3, "viewer"), (Entries{{"Bob", 2}, {"Ann", 3}, {"Cid", 4}}));
  // Dee is last, so a window centred on rank 5 would need a rank 6. It slides back to ranks 3 to 5
  // instead; Eve at the other end is read from the top.
  EXPECT_EQ(api.Read(tokens[3], "level_3", 3, "viewer"), (Entries{{"Ann", 3}, {"Cid", 4}, {"Dee", 5}}));
  EXPECT_EQ(api.Read(tokens[4], "level_3", 2, "top"), (Entries{{"Eve", 1}, {"Bob", 2}}));
  // A viewer with no entry has no window; another board is empty.
  std::string newcomer = api.Register("Fay");
  EXPECT_EQ(api.Read(newcomer, "level_3", 5, "viewer"), Entries{});
  EXPECT_EQ(api.Read(newcomer, "level_4", 5, "top"), Entries{});

  // A lower score is kept out; the same write sent again is applied once.
  Reply lower = api.Write(tokens[1], "level_3", 200, "w-lower");
  EXPECT_FALSE(lower.body["changed"].get<bool>());
  // Dee's 1000 replaces her 100 and passes Eve's 900, which the final read confirms.
  Reply better = api.Write(tokens[3], "level_3", 1000, "w-better");
  EXPECT_TRUE(better.body["changed"].get<bool>());
  Reply again = api.Write(tokens[3], "level_3", 1000, "w-better");
  EXPECT_TRUE(again.body["duplicate"].get<bool>());
  EXPECT_EQ(api.Read(tokens[0], "level_3", 2, "top"), (Entries{{"Dee", 1}, {"Eve", 2}}));
}

TEST_F(ServiceTest, AchievementsCountOnceForEachWriteIdAndUnlockAtTheirTarget) {
  Api api(service.Url());
  std::string token = api.Register("Ann");
  Reply defs = api.Send("GET", "/v1/achievements");
  ASSERT_EQ(defs.status, 200);
  EXPECT_EQ(defs.body["definitions"].size(), 6u);
  for (int i = 0; i < 5; ++i) {
    // Every write twice, as after a lost answer: counted once.
    for (int copy = 0; copy < 2; ++copy) {
      // Both copies carry the same id, so ten requests add up to a count of 5. The fifth id
      // reaches the target, and its copy must also say unlocked_now.
      Reply r = api.Send("POST", "/v1/me/achievements/finish_5_rounds/count", json{{"id", std::to_string(i)}, {"amount", 1}}.dump(),
                         token);
      ASSERT_EQ(r.status, 200) << r.body.dump();
      // A copy gets the answer the first one got.
      EXPECT_EQ(r.body["unlocked_now"].get<bool>(), i == 4);
      EXPECT_EQ(r.body["duplicate"].get<bool>(), copy == 1);
    }
  }
  EXPECT_EQ(api.Send("POST", "/v1/me/achievements/level_completed_with_3_stars/unlock", R"({"id":"u1"})", token).status, 200);
  Reply progress = api.Send("GET", "/v1/me/achievements", "", token);
  ASSERT_EQ(progress.status, 200);
  std::map<std::string, std::pair<uint64_t, bool>> got;
  for (const json& p : progress.body["progress"])
    got[p["name"].get<std::string>()] = {p["count"].get<uint64_t>(), p["unlocked"].get<bool>()};
  EXPECT_EQ(got["finish_5_rounds"], std::make_pair(uint64_t{5}, true));
  EXPECT_TRUE(got["level_completed_with_3_stars"].second);
  EXPECT_EQ(api.Send("POST", "/v1/me/achievements/no_such/unlock", R"({"id":"u2"})", token).status, 404);
  // The achievement exists but is unlocked directly, so counting towards it is a bad request
  // (400), while an unknown name is not found (404).
  EXPECT_EQ(api.Send("POST", "/v1/me/achievements/level_completed_with_3_stars/count", R"({"id":"u3","amount":1})", token).status,
            400);
}

TEST_F(ServiceTest, ATokenActsForItsOwnPlayerOnly) {
  Api api(service.Url());
  // Ann's ID is kept for two attempts below: naming her in Bob's request body, and using the ID
  // itself as a token.
  std::string annId, bobId;
  std::string ann = api.Register("Ann", &annId);
  std::string bob = api.Register("Bob", &bobId);
  ASSERT_EQ(api.Write(ann, "level_1", 100, "a1").status, 200);
  // Bob's token with a body that names Ann writes Bob's own entry, never Ann's.
  Reply r = api.Send("POST", "/v1/leaderboards/level_1/entries",
                     json{{"id", "b1"}, {"score", 999}, {"player_id", annId}, {"name", "Ann"}}.dump(), bob);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(api.Read(ann, "level_1", 10, "top"), (Entries{{"Bob", 1}, {"Ann", 2}}));
  // Ann's write id used by Bob is Bob's own write, not a replay of Ann's.
  EXPECT_FALSE(api.Write(bob, "level_1", 5, "a1").body["duplicate"].get<bool>());
  EXPECT_EQ(api.Send("POST", "/v1/me/achievements/finish_5_rounds/count", R"({"id":"x","amount":3})", bob).status, 200);
  Reply annProgress = api.Send("GET", "/v1/me/achievements", "", ann);
  EXPECT_TRUE(annProgress.body["progress"].empty());
  EXPECT_EQ(api.Send("GET", "/v1/me", "", ann).body["name"], "Ann");

  // No token, a malformed one, one never given out, a player's ID in place of a token.
  for (const std::string& token : {std::string(), std::string("Basic abc"), std::string(64, 'a'), annId}) {
    // A plain client is used because Api::Send puts "Bearer " before every token and could not
    // send the Basic header as it stands.
    httplib::Client raw(service.Url());
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", token.rfind("Basic", 0) == 0 ? token : "Bearer " + token);
    auto res = raw.Post("/v1/leaderboards/level_1/entries", headers, R"({"id":"z","score":1})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401) << token;
    EXPECT_EQ(json::parse(res->body)["error"]["code"], "unauthorized");
  }
  // The board is unchanged, so none of the refused requests left an entry behind.
  EXPECT_EQ(api.Read(ann, "level_1", 10, "top"), (Entries{{"Bob", 1}, {"Ann", 2}}));
}

TEST_F(ServiceTest, BadRequestsGetAClearErrorAndTheServerKeepsServing) {
  Api api(service.Url());
  std::string token = api.Register("Ann");
  struct Case {
    const char* what;
    std::string method, path, body;
    int status;
  };
  const std::string big(20 * 1024, 'x');
  // Each case breaks one rule. 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit
  // score; %7B and %7D are braces in URL form; and "9x" shows that text after a number is not
  // ignored.
  const std::vector<Case> cases{
      {"body over the limit", "POST", "/v1/leaderboards/level_1/entries", R"({"id":"a","score":1,"x":")" + big + "\"}", 413},
      {"not JSON", "POST", "/v1/leaderboards/level_1/entries", "{\"id\":", 400},
      {"not an object", "POST", "/v1/leaderboards/level_1/entries", "[1,2]", 400},
      {"score as text", "POST", "/v1/leaderboards/level_1/entries", R"({"id":"a","score":"12"})", 400},
      {"score too large", "POST", "/v1/leaderboards/level_1/entries", R"({"id":"a","score":18446744073709551615})", 400},
      {"fractional score", "POST", "/v1/leaderboards/level_1/entries", R"({"id":"a","score":1.5})", 400},
      {"no write id", "POST", "/v1/leaderboards/level_1/entries", R"({"score":1})", 400},
      {"write id with a space", "POST", "/v1/leaderboards/level_1/entries", R"({"id":"a b","score":1})", 400},
      {"extra not base64", "POST", "/v1/leaderboards/level_1/entries", R"({"id":"a","score":1,"extra":"<>"})", 400},
      {"board name with a brace", "GET", "/v1/leaderboards/lb%7Bx%7D/entries", "", 400},
      {"limit of 0", "GET", "/v1/leaderboards/level_1/entries?limit=0", "", 400},
      {"limit of 101", "GET", "/v1/leaderboards/level_1/entries?limit=101", "", 400},
      {"limit not a number", "GET", "/v1/leaderboards/level_1/entries?limit=9x", "", 400},
      {"unknown start", "GET", "/v1/leaderboards/level_1/entries?start=middle", "", 400},
      {"amount of 0", "POST", "/v1/me/achievements/finish_5_rounds/count", R"({"id":"a","amount":0})", 400},
      {"unknown route", "GET", "/v2/leaderboards", "", 404},
      {"wrong method", "DELETE", "/v1/me", "", 405},
  };
  for (const Case& c : cases) {
    Reply r = api.Send(c.method, c.path, c.body, token);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.dump();
    // Checked before the next line, because indexing a value that is not an object throws and
    // would hide which case failed.
    ASSERT_TRUE(r.body.is_object()) << c.what;
    EXPECT_TRUE(r.body["error"]["message"].is_string()) << c.what;
  }
  EXPECT_EQ(api.Send("GET", "/v1/health").status, 200);
}

TEST_F(ServiceTest, NamesAreCheckedAndKeptAsData) {
  Api api(service.Url());
  // The last two names set the length limit: 24 characters pass and 25 do not. The "rtl" literal
  // is split because the e of "evil" is a hex digit and would otherwise be read as part of the
  // \xae escape.
  const std::vector<std::pair<std::string, bool>> names{
      {"Zoë 3", true},
      {"<b>Bob</b>'; DROP TABLE", true},  // data, shown as it stands
      {"名前", true},
      {"", false},
      {"   ", false},
      {"Bell\x07", false},
      {"two\nlines", false},
      {"tab\there", false},
      {"del\x7f", false},
      {"next\xc2\x85line", false},  // U+0085, a C1 control
      {"rtl\xe2\x80\xae"
       "evil",
       false},              // U+202E turns the text around it
      {"bad\xff", false},   // not UTF-8
      {"\xc0\xaf", false},  // an overlong '/'
      {std::string(25, 'a'), false},
      {std::string(24, 'a'), true},
  };
  for (const auto& [name, ok] : names) {
    Reply r = api.Send("POST", "/v1/players", NameBody(name));
    // The replace handler matters for the message only: a strict dump would throw if the answer
    // held bytes that are not UTF-8.
    EXPECT_EQ(r.status, ok ? 201 : 400) << "[" << name << "] " << r.body.dump(-1, ' ', false, json::error_handler_t::replace);
    if (ok) {
      // An accepted name has to come back unchanged, so markup and quotes are neither stripped nor
      // escaped.
      EXPECT_EQ(r.body["name"], name);
    }
  }
  std::string token = api.Register("Ann");
  EXPECT_EQ(api.Send("PUT", "/v1/me", R"({"name":"Ann\u0000"})", token).status, 400);
  EXPECT_EQ(api.Send("PUT", "/v1/me", R"({"name":"Anna"})", token).status, 200);
  EXPECT_EQ(api.Write(token, "level_1", 10, "w").status, 200);
  EXPECT_EQ(api.Read(token, "level_1", 1, "top"), (Entries{{"Anna", 1}}));
}

TEST_F(ServiceTest, AFloodFromOnePlayerIsCutOffWhileOthersGoOn) {
  Api api(service.Url());
  std::string flooder = api.Register("Flood");
  std::string other = api.Register("Calm");
  int ok = 0, limited = 0;
  std::string retryAfter;
  for (int i = 0; i < 200; ++i) {
    Reply r = api.Send("GET", "/v1/me", "", flooder);
    if (r.status == 200) ++ok;
    // Requests over the limit are answered with 429 and a Retry-After header; the last header seen
    // is checked after the loop.
    if (r.status == 429) {
      ++limited;
      retryAfter = r.retryAfter;
      EXPECT_EQ(r.body["error"]["code"], "rate_limited");
    }
  }
  EXPECT_GT(limited, 0);
  EXPECT_LE(ok, 40 * 3);  // the limit is 40 a second; the loop takes well under 3 s
  EXPECT_EQ(retryAfter, "1");
  // Both players send through the same client, so this passes only if the limit follows the player
  // and not the connection.
  EXPECT_EQ(api.Send("GET", "/v1/me", "", other).status, 200);
}

TEST_F(ServiceTest, WithRedisDownTheServerAnswersUnavailableAndKeepsWhatItAcknowledged) {
  Api api(service.Url());
  std::string token = api.Register("Ann");
  std::vector<std::string> players;
  for (int i = 0; i < 20; ++i) {
    std::string t = api.Register(std::string("P").append(std::to_string(i)));
    // Every player uses the write id "w", which works because ids count per player. ASSERT makes
    // sure that each write was acknowledged before Redis is stopped.
    ASSERT_EQ(api.Write(t, "level_9", 100 + i, "w").status, 200);
  }
  service.KillRedis();
  Reply down = api.Send("GET", "/v1/me", "", token);
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(down.body["error"]["code"], "unavailable");
  EXPECT_EQ(down.retryAfter, "1");
  // The health check depends on Redis too, so it must not report 200 while the store is down.
  EXPECT_EQ(api.Send("GET", "/v1/health").status, 503);
  // Only Redis is started again. The read that follows needs the running server to find it again
  // and all 20 entries to have survived; P19 leads with 100 + 19 = 119.
  ASSERT_EQ(service.StartRedis(), "");
  Entries top = api.Read(token, "level_9", 100, "top");
  ASSERT_EQ(top.size(), 20u);
  EXPECT_EQ(top.front(), (std::pair<std::string, int64_t>{"P19", 1}));
}

}  // namespace
