/*
 * Turns API requests into Redis commands and scripts, and their replies into responses.
 * Service::Handle builds a Call for each request on a connection owned by the calling thread, and
 * Call::Run picks the handler by path; Only checks the method first, and Authorized then resolves
 * the token and the rate limit before a handler sees the player. A score arrives either through
 * Write, when rounds are not checked, or through Submit, which stores the round as pending and
 * then applies a verdict at once or queues it for checking; Submission reports the state. Redis
 * replies pass through Failed before their values are read, and an exception that escapes a
 * handler ends as a 500 in Handle.
 */
#include "server/Service.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "server/Crypto.h"
#include "server/Scripts.h"
#include "server/Submissions.h"

namespace croquet::server {
namespace {

using nlohmann::json;

struct Script {
  // The digest is taken from the member, since the parameter has been moved from by then. This
  // needs source declared before sha1, because members are initialised in order of declaration.
  explicit Script(std::string s) : source(std::move(s)), sha1(ScriptDigest(source)) {}
  std::string source;
  std::string sha1;
};
// Built on the first call and then shared read-only by every thread; C++ makes the initialisation
// of a local static thread-safe. The four accessors below work the same way.
const Script& Authenticate() {
  static const Script s(scripts::kAuthenticate);
  return s;
}
const Script& WriteEntry() {
  static const Script s(scripts::WriteEntry());
  return s;
}
const Script& ReadEntries() {
  static const Script s(scripts::kReadEntries);
  return s;
}
const Script& SubmitScript() {
  static const Script s(scripts::kSubmitRound);
  return s;
}
const Script& AchievementScript() {
  static const Script s(scripts::kAchievement);
  return s;
}

// dump() throws on a string that is not valid UTF-8, which Handle would answer as a 500. The
// content type keeps its default, JSON.
ApiResponse Reply(int status, const json& body) { return {status, body.dump(), 0}; }

ApiResponse Fail(int status, const std::string& code, const std::string& message) {
  ApiResponse r = Reply(status, json{{"error", {{"code", code}, {"message", message}}}});
  // Set here so that neither the rate limit nor Unavailable has to give the delay itself.
  if (status == 429 || status == 503) r.retryAfterSeconds = 1;
  return r;
}

ApiResponse BadRequest(const std::string& message) { return Fail(400, "bad_request", message); }
ApiResponse Unavailable(const std::string& why) {
  return Fail(503, "unavailable", "the service's storage is unavailable (" + why + "); try again later");
}

// A reply from Redis that is an error: Redis loading its data, a cluster moving slots or down.
bool IsTransient(const RedisValue& v) {
  // rfind with position 0 is a prefix test, so only the start of the error text counts. An error
  // that matches none of these becomes a 500 in Failed instead of a 503 with a retry time.
  for (const char* prefix : {"LOADING", "TRYAGAIN", "CLUSTERDOWN", "MASTERDOWN", "BUSY"})
    if (v.text.rfind(prefix, 0) == 0) return true;
  return false;
}

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Accepts only characters that cannot disturb a Redis key: with no ':', '{' or '}', a board name
// stays inside its hash tag and a write id stays one part of its key.
bool IsIdentifier(const std::string& s, size_t maxBytes) {
  if (s.empty() || s.size() > maxBytes) return false;
  // unsigned char matters: std::isalnum is undefined for the negative values a plain char can
  // have.
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

// Parses without exceptions, so bad JSON comes back as a discarded value. On nullopt, `error`
// holds the message for the client.
std::optional<json> ParseObject(const std::string& body, std::string& error) {
  json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    error = "the body is not JSON";
    return std::nullopt;
  }
  if (!j.is_object()) {
    error = "the body must be a JSON object";
    return std::nullopt;
  }
  return j;
}

// The field `name` of `j` as a whole number in [lo, hi]; absent yields `fallback` when given.
std::optional<int64_t> WholeNumber(const json& j, const char* name, int64_t lo, int64_t hi, std::string& error,
                                   std::optional<int64_t> fallback = std::nullopt) {
  auto it = j.find(name);
  if (it == j.end()) {
    // With no fallback the value returned below is nullopt, so the caller sees a failure and needs
    // the message.
    if (!fallback) error = std::string("\"") + name + "\" is missing";
    return fallback;
  }
  int64_t v = 0;
  // Tested first because is_number_integer is also true for unsigned values. The parser stores
  // non-negative numbers as unsigned, and 18446744073709551615 read as int64_t would become -1 and
  // could pass the range check.
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(hi)) {
      error = std::string("\"") + name + "\" is out of range";
      return std::nullopt;
    }
    v = static_cast<int64_t>(u);
  } else if (it->is_number_integer()) {
    v = it->get<int64_t>();
  } else {
    // A number written with a fraction or exponent lands here too: 5.0 is parsed as floating point
    // and refused.
    error = std::string("\"") + name + "\" must be a whole number";
    return std::nullopt;
  }
  if (v < lo || v > hi) {
    error = std::string("\"") + name + "\" is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
    return std::nullopt;
  }
  return v;
}

// Reads the id under which a client sends a write, so that a repeat can be recognised. The message
// spells out the limit, so it has to change together with kMaxWriteIdBytes.
std::optional<std::string> WriteId(const json& j, std::string& error) {
  auto it = j.find("id");
  if (it == j.end() || !it->is_string() || !IsIdentifier(it->get<std::string>(), kMaxWriteIdBytes)) {
    error = "\"id\" must be a write id of 1 to 64 letters, digits, '-', '_' or '.'";
    return std::nullopt;
  }
  return it->get<std::string>();
}

// Yields the non-empty parts of a path, so extra slashes make no difference: "/v1//me/" gives "v1"
// and "me". Nothing is percent-decoded here.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(i, end - i));
    i = end;
  }
  return parts;
}

// Filled by Authorized for the length of one request. The token's hash is kept because Rename must
// also update the record stored under it.
struct Player {
  std::string id;
  std::string name;
  std::string tokenHash;
};

// One request's work: the connection of this thread and the request.
class Call {
 public:
  Call(const ServiceSettings& s, RedisConnection& r, const ApiRequest& q) : settings(s), redis(r), request(q) {}

  ApiResponse Run() {
    std::vector<std::string> p = Split(request.path);
    // A round is a body of its own kind, on its own route, and may be larger.
    const bool round = p.size() == 4 && p[0] == "v1" && p[1] == "leaderboards" && p[3] == "submissions";
    const size_t most = round ? settings.maxRoundBytes : settings.maxBodyBytes;
    // The size is checked before the route, so an oversized body gets 413 even on an unknown path,
    // and before any call to Redis.
    if (request.body.size() > most) return Fail(413, "too_large", "the body is larger than " + std::to_string(most) + " bytes");
    if (p.empty() || p[0] != "v1") return Fail(404, "not_found", "no such route; the API lives under /v1/");
    const std::string& m = request.method;
    const size_t n = p.size();
    if (n == 2 && p[1] == "health") return Only(m, "GET", [&] { return Health(); });
    if (n == 2 && p[1] == "players") return Only(m, "POST", [&] { return Register(); });
    if (n == 2 && p[1] == "achievements") return Only(m, "GET", [&] { return Definitions(); });
    if (n == 2 && p[1] == "me") {
      // GET is taken out first; Only then handles PUT and answers other methods with 405. The
      // entries route below follows the same pattern.
      if (m == "GET") return Authorized([&](const Player& me) { return Me(me); });
      return Only(m, "PUT", [&] { return Authorized([&](const Player& me) { return Rename(me); }); });
    }
    // Guards every leaderboard route below, which is why the handlers can put p[2] into a key
    // unchecked. Later parts such as p[4] are not checked here; Submission and KeptRound do that
    // themselves.
    if (n >= 4 && p[1] == "leaderboards" && !IsIdentifier(p[2], kMaxBoardNameBytes))
      return BadRequest("a leaderboard name is 1 to 64 letters, digits, '-', '_' or '.'");
    if (n == 4 && p[1] == "leaderboards" && p[3] == "entries") {
      if (m == "GET") return Authorized([&](const Player& me) { return Read(me, p[2]); });
      return Only(m, "POST", [&] { return Authorized([&](const Player& me) { return Write(me, p[2]); }); });
    }
    if (n == 4 && p[1] == "leaderboards" && p[3] == "submissions")
      return Only(m, "POST", [&] { return Authorized([&](const Player& me) { return Submit(me, p[2]); }); });
    if (n == 5 && p[1] == "leaderboards" && p[3] == "submissions")
      return Only(m, "GET", [&] { return Authorized([&](const Player& me) { return Submission(me, p[2], p[4]); }); });
    if (n == 6 && p[1] == "leaderboards" && p[3] == "entries" && p[5] == "round")
      return Only(m, "GET", [&] { return Authorized([&](const Player&) { return KeptRound(p[2], p[4]); }); });
    if (n == 3 && p[1] == "me" && p[2] == "achievements")
      return Only(m, "GET", [&] { return Authorized([&](const Player& me) { return Progress(me); }); });
    // Both actions share one handler, and the flag tells it whether an amount is expected.
    if (n == 5 && p[1] == "me" && p[2] == "achievements" && (p[4] == "unlock" || p[4] == "count"))
      return Only(m, "POST",
                  [&] { return Authorized([&](const Player& me) { return ChangeAchievement(me, p[3], p[4] == "count"); }); });
    return Fail(404, "not_found", "no such route");
  }

 private:
  // Checks the method before running `f`. As Authorized is called inside `f`, a wrong method costs
  // no Redis call and is answered without looking at the token.
  template <class F>
  ApiResponse Only(const std::string& method, const char* allowed, F f) {
    if (method != allowed) return Fail(405, "method_not_allowed", std::string("this route answers ") + allowed);
    return f();
  }

  // Runs `f` for the player whose token the request carries.
  template <class F>
  ApiResponse Authorized(F f) {
    const std::string prefix = "Bearer ";
    if (request.authorization.rfind(prefix, 0) != 0)
      return Fail(401, "unauthorized", "the request carries no token (Authorization: Bearer <token>)");
    const std::string token = request.authorization.substr(prefix.size());
    // A token of another length is refused without asking Redis.
    if (token.size() != 64) return Fail(401, "unauthorized", "the token is not one this service gave out");
    Player me;
    me.tokenHash = Sha256Hex(token);
    // Keys are built from the token's hash, not the token. The braces give both keys the same hash
    // tag, so a cluster puts them in one slot, as a script's keys must be.
    const std::string tag = "tok:{" + me.tokenHash + "}";
    RedisResult r = redis.Script(Authenticate().source, Authenticate().sha1, {tag, tag + ":rate"},
                                 {std::to_string(settings.rateWindowMs)});
    if (auto bad = Failed(r)) return *bad;
    const RedisValue& v = *r.value;
    // Nil means that no player belongs to this token, unlike an error reply, which Failed has
    // already handled.
    if (v.IsNil()) return Fail(401, "unauthorized", "the token is not one this service gave out");
    if (v.type != RedisValue::Type::Array || v.elements.size() != 3) return Internal("an unexpected reply to a login");
    me.id = v.elements[0].text;
    me.name = v.elements[1].text;
    // A count equal to the limit still passes: with a limit of 50, a reply of 50 runs `f` and 51
    // is answered 429. The handler's own commands are not sent in that case.
    if (v.elements[2].integer > settings.rateLimit)
      return Fail(429, "rate_limited",
                  "too many requests; at most " + std::to_string(settings.rateLimit) + " every " +
                      std::to_string(settings.rateWindowMs) + " ms");
    return f(me);
  }

  // An answer for a command that did not get a usable reply.
  std::optional<ApiResponse> Failed(const RedisResult& r) {
    // Callers must test this before they dereference r.value: nullopt means that a reply is there
    // and is not an error. No reply at all is a 503; an error reply is a 503 if transient and a
    // 500 otherwise.
    if (!r) return Unavailable(r.failure);
    if (r.value->IsError()) {
      if (IsTransient(*r.value)) return Unavailable(r.value->text);
      return Internal(r.value->text);
    }
    return std::nullopt;
  }

  ApiResponse Internal(const std::string& what) { return Fail(500, "internal", "the service failed (" + what + ")"); }

  // The returned string carries nothing; only its presence counts. Present means `out` holds a
  // JSON object, nullopt means `failure` holds the response to send.
  std::optional<std::string> Body(json& out, ApiResponse& failure) {
    std::string error;
    std::optional<json> j = ParseObject(request.body, error);
    if (!j) {
      failure = BadRequest(error);
      return std::nullopt;
    }
    out = std::move(*j);
    return std::string();
  }

  // Shared by Register and Rename so that both apply the rules of CheckName. On nullopt, `failure`
  // is ready to be returned.
  std::optional<std::string> NameField(const json& j, ApiResponse& failure) {
    auto it = j.find("name");
    if (it == j.end() || !it->is_string()) {
      failure = BadRequest("\"name\" must be a string");
      return std::nullopt;
    }
    std::string name = it->get<std::string>();
    if (std::string why = CheckName(name); !why.empty()) {
      failure = BadRequest("the name is refused: " + why);
      return std::nullopt;
    }
    return name;
  }

  // Needs no token, and asks Redis, so a 200 means that storage answered as well as this process.
  ApiResponse Health() {
    RedisResult r = redis.Command({"PING"});
    if (auto bad = Failed(r)) return *bad;
    return Reply(200, json{{"status", "ok"}});
  }

  // Creates a player and gives out the token in this one reply; only its hash is stored. The
  // token's record is written last, so a login cannot find a player whose own record is still
  // unfinished.
  ApiResponse Register() {
    json body;
    ApiResponse failure;
    if (!Body(body, failure)) return failure;
    std::optional<std::string> name = NameField(body, failure);
    if (!name) return failure;
    std::optional<std::string> token = RandomHex(32);
    if (!token) return Internal("no random numbers");
    const std::string hash = Sha256Hex(*token);
    // A fresh random ID; the unlikely clash with an existing player draws again.
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::optional<uint64_t> n = RandomNumber();
      if (!n) return Internal("no random numbers");
      // The shift keeps the ID within a signed 64-bit integer and the low bit keeps it from being
      // zero: 0 becomes 1, 12 becomes 7, and the largest draw becomes 9223372036854775807, which
      // has 19 digits.
      const std::string id = std::to_string((*n >> 1) | 1);
      const std::string key = "player:{" + id + "}";
      // HSETNX claims the ID atomically: it returns 0 if the field exists already, so two servers
      // that draw the same ID cannot both take it.
      RedisResult r = redis.Command({"HSETNX", key, "token_hash", hash});
      if (auto bad = Failed(r)) return *bad;
      if (r.value->integer == 0) continue;
      r = redis.Command({"HSET", key, "name", *name, "created", std::to_string(Now())});
      if (auto bad = Failed(r)) return *bad;
      // The name is copied next to the ID so that a login finds both under the token's own hash
      // tag, without a second lookup in another slot.
      r = redis.Command({"HSET", "tok:{" + hash + "}", "player", id, "name", *name});
      if (auto bad = Failed(r)) return *bad;
      return Reply(201, json{{"player_id", id}, {"name", *name}, {"token", *token}});
    }
    return Internal("no free player ID");
  }

  // Answers from what Authorized has already loaded, with no further Redis call.
  ApiResponse Me(const Player& me) { return Reply(200, json{{"player_id", me.id}, {"name", me.name}}); }

  // The name is stored twice, under the player and under the token, and the two keys have
  // different hash tags, so they are set by separate commands. Sending the same PUT again after a
  // failure between them sets both.
  ApiResponse Rename(const Player& me) {
    json body;
    ApiResponse failure;
    if (!Body(body, failure)) return failure;
    std::optional<std::string> name = NameField(body, failure);
    if (!name) return failure;
    RedisResult r = redis.Command({"HSET", "player:{" + me.id + "}", "name", *name});
    if (auto bad = Failed(r)) return *bad;
    r = redis.Command({"HSET", "tok:{" + me.tokenHash + "}", "name", *name});
    if (auto bad = Failed(r)) return *bad;
    return Reply(200, json{{"player_id", me.id}, {"name", *name}});
  }

  // Returns the first match when a parameter is repeated. A parameter that is present but empty
  // differs from an absent one: "limit=" is refused by Read, while no limit means 10.
  std::optional<std::string> Query(const char* name) const {
    for (const auto& [k, v] : request.query)
      if (k == name) return v;
    return std::nullopt;
  }

  ApiResponse Read(const Player& me, const std::string& board) {
    int limit = 10;
    if (std::optional<std::string> l = Query("limit")) {
      // The order of these tests matters: std::stoi runs only on one to three digits, so it can
      // neither throw nor overflow. "007" is accepted as 7; "0" and "101" are refused.
      if (l->empty() || l->size() > 3 || l->find_first_not_of("0123456789") != std::string::npos || std::stoi(*l) < 1 ||
          std::stoi(*l) > kMaxReadLimit)
        return BadRequest("\"limit\" is a whole number from 1 to " + std::to_string(kMaxReadLimit));
      limit = std::stoi(*l);
    }
    std::string start = Query("start").value_or("top");
    if (start != "top" && start != "viewer") return BadRequest("\"start\" is \"top\" or \"viewer\"");
    const std::string key = "lb:{" + board + "}";
    RedisResult r = redis.Script(ReadEntries().source, ReadEntries().sha1, {key, key + ":entries", key + ":rounds"},
                                 {std::to_string(limit), start, me.id});
    if (auto bad = Failed(r)) return *bad;
    const RedisValue& v = *r.value;
    if (v.type != RedisValue::Type::Array || v.elements.empty()) return Internal("an unexpected reply to a read");
    json entries = json::array();
    // The first element is the number of entries ranked before the first one returned. It is
    // raised before each use, so a reply of 0 starts at rank 1 and a reply of 4 at rank 5.
    int64_t rank = v.elements[0].integer;
    // The rest comes in pairs, an entry's JSON and then a flag for whether its round is kept. The
    // rank rises before the skip below, so a skipped entry still uses up its rank.
    for (size_t i = 1; i + 1 < v.elements.size(); i += 2) {
      ++rank;
      json e = json::parse(v.elements[i].text, nullptr, false);
      if (!e.is_object() || !e.contains("m")) continue;  // an entry being rewritten
      // The player ID is what follows the first 16 characters of the member: a member of 35
      // characters yields an ID of 19. One of 16 or fewer yields an empty ID.
      const std::string member = e.value("m", "");
      // Numbers are stored as text and converted here. value() uses its default only for an absent
      // key and throws on a value of another type, which reaches the client as a 500.
      entries.push_back(json{{"rank", rank},
                             {"score", std::stoll(e.value("s", "0"))},
                             {"timestamp", std::stoll(e.value("t", "0"))},
                             {"player_id", member.size() > 16 ? member.substr(16) : std::string()},
                             {"name", e.value("n", "")},
                             {"extra", e.value("x", "")},
                             {"round", v.elements[i + 1].integer == 1}});
    }
    return Reply(200, json{{"leaderboard", board}, {"entries", std::move(entries)}});
  }

  // Counts a score sent without its round, so it is open only when checkRounds is off; otherwise
  // the client is pointed to the submissions route before its body is even parsed.
  ApiResponse Write(const Player& me, const std::string& board) {
    if (settings.checkRounds)
      return Fail(
          400, "round_required",
          "this service counts a score only with the round that reached it: POST it to /v1/leaderboards/" + board + "/submissions");
    json body;
    ApiResponse failure;
    if (!Body(body, failure)) return failure;
    std::string error;
    std::optional<std::string> id = WriteId(body, error);
    if (!id) return BadRequest(error);
    std::optional<int64_t> score = WholeNumber(body, "score", -kMaxScore, kMaxScore, error);
    if (!score) return BadRequest(error);
    bool force = false;
    if (auto it = body.find("force"); it != body.end()) {
      if (!it->is_boolean()) return BadRequest("\"force\" must be true or false");
      force = it->get<bool>();
    }
    std::string extra;
    if (auto it = body.find("extra"); it != body.end()) {
      // The limit applies to the base64 text, not to what it decodes to: 2048 characters carry at
      // most 1536 bytes. Only the alphabet is checked, not the padding.
      if (!it->is_string() || it->get<std::string>().size() > kMaxExtraBytes ||
          it->get<std::string>().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
              std::string::npos)
        return BadRequest("\"extra\" must be base64 text of at most " + std::to_string(kMaxExtraBytes) + " bytes");
      extra = it->get<std::string>();
    }
    const std::string key = "lb:{" + board + "}";
    // All four keys share the board's hash tag. The last one includes the player's ID, so two
    // players may use the same write id without colliding.
    RedisResult r = redis.Script(WriteEntry().source, WriteEntry().sha1,
                                 {key, key + ":entries", key + ":seq", key + ":op:" + me.id + ":" + *id},
                                 {me.id, std::to_string(*score), force ? "1" : "0", std::to_string(Now()), me.name, extra,
                                  std::to_string(settings.writeIdSeconds)});
    if (auto bad = Failed(r)) return *bad;
    std::string outcome = r.value->text;
    // The prefix marks a write id seen before, and what follows is its outcome: "again:changed" is
    // answered with both changed and duplicate true.
    const bool again = outcome.rfind("again:", 0) == 0;
    if (again) outcome = outcome.substr(6);
    return Reply(200, json{{"status", "accepted"}, {"changed", outcome == "changed"}, {"duplicate", again}});
  }

  // POST /v1/leaderboards/{board}/submissions?id=W&score=N with the round as the body.
  ApiResponse Submit(const Player& me, const std::string& board) {
    // The id and score travel in the query because the body is the round itself. A missing id
    // becomes empty, which IsIdentifier refuses.
    const std::string id = Query("id").value_or("");
    if (!IsIdentifier(id, kMaxWriteIdBytes))
      return BadRequest("\"id\" must be a write id of 1 to 64 letters, digits, '-', '_' or '.'");
    const std::string scoreText = Query("score").value_or("");
    int64_t score = 0;
    // std::stoll throws on text without a number and on overflow, and the check of `used` refuses
    // trailing text: "12abc" stops after 2 of 5 characters. All these cases end in the one answer
    // below.
    try {
      size_t used = 0;
      score = std::stoll(scoreText, &used);
      if (used != scoreText.size() || score < -kMaxScore || score > kMaxScore) throw std::out_of_range("score");
    } catch (const std::exception&) {
      return BadRequest("\"score\" must be a whole number of magnitude up to 2^53");
    }
    std::string why;
    if (!RoundBuild(request.body, why)) return BadRequest(why);
    // Derived from player, board and write id instead of drawn at random, so a resend of the same
    // write arrives at the same submission. None of the parts can contain ':', so different
    // triples never join to the same text.
    const std::string submission = Sha256Hex(me.id + ":" + board + ":" + id).substr(0, 32);
    const std::string key = "lb:{" + board + "}";
    RedisResult r = redis.Script(
        SubmitScript().source, SubmitScript().sha1, {key + ":op:" + me.id + ":" + id, PendingKey(board, submission)},
        {me.id, std::to_string(score), me.name, std::to_string(Now()), request.body, std::to_string(settings.submissionSeconds)});
    if (auto bad = Failed(r)) return *bad;
    const RedisValue& v = *r.value;
    if (v.type != RedisValue::Type::Array || v.elements.empty()) return Internal("an unexpected reply to a submission");
    // A write id that has gone through before gets its submission back and is neither applied nor
    // queued again. The answer says pending whatever has happened since; the submission's own
    // route gives its state.
    if (v.elements[0].text == "again")
      return Reply(202, json{{"status", "pending"},
                             {"submission", v.elements.size() > 1 ? v.elements[1].text : submission},
                             {"duplicate", true}});
    if (!settings.checkRounds) {
      // Counted at once, as sent.
      RedisResult done = ApplyVerdict(redis, board, submission, Verdict{true, "", request.body}, settings.keptRounds, Now());
      if (auto bad = Failed(done)) return *bad;
    } else {
      // The stream has a key of its own, outside the board's hash tag, hence a separate command.
      // With "~" Redis trims only roughly, so the stream can hold somewhat more than 1000000
      // entries.
      RedisResult queued = redis.Command(
          {"XADD", kVerifyStream, "MAXLEN", "~", "1000000", "*", "board", board, "submission", submission});
      if (auto bad = Failed(queued)) return *bad;
    }
    // The write id is marked only after the round has been applied or queued. Marked earlier, a
    // failure in that step would make the client's retry look like a duplicate while nothing was
    // waiting to be checked.
    RedisResult marked = redis.Command(
        {"SET", key + ":op:" + me.id + ":" + id, submission, "EX", std::to_string(settings.writeIdSeconds)});
    if (auto bad = Failed(marked)) return *bad;
    // The verdict is already in, so the stored state is returned with a 200 instead of a 202.
    if (!settings.checkRounds) return Submission(me, board, submission);
    return Reply(202, json{{"status", "pending"}, {"submission", submission}, {"duplicate", false}});
  }

  // GET /v1/leaderboards/{board}/submissions/{submission}: its player only.
  ApiResponse Submission(const Player& me, const std::string& board, const std::string& submission) {
    // The id comes straight from the path and becomes part of a key, so it is checked first; a
    // malformed one is answered like an unknown one.
    if (!IsIdentifier(submission, 64)) return Fail(404, "not_found", "no such submission");
    RedisResult r = redis.Command({"HMGET", PendingKey(board, submission), "player", "status", "reason", "score", "changed"});
    if (auto bad = Failed(r)) return *bad;
    const auto& e = r.value->elements;
    // HMGET returns one element per field in the order asked, all nil when the key is absent or
    // has expired. Another player's submission gets the same 404, so the answer does not reveal
    // that it exists.
    if (e.size() != 5 || e[0].IsNil() || e[0].text != me.id) return Fail(404, "not_found", "no such submission of yours");
    json answer{{"submission", submission}, {"status", e[1].text}, {"score", std::stoll(e[3].IsNil() ? "0" : e[3].text)}};
    // The reason and the changed flag appear in the answer only once they are stored.
    if (!e[2].IsNil()) answer["reason"] = e[2].text;
    if (!e[4].IsNil()) answer["changed"] = e[4].text == "1";
    return Reply(200, answer);
  }

  // GET /v1/leaderboards/{board}/entries/{player}/round: the round a top entry keeps.
  ApiResponse KeptRound(const std::string& board, const std::string& player) {
    // Accepts 1 to 20 digits, which covers the IDs Register makes, at most 19 digits long.
    // Anything else is refused before it is used as a hash field.
    if (player.empty() || player.size() > 20 || player.find_first_not_of("0123456789") != std::string::npos)
      return Fail(404, "not_found", "no such player");
    RedisResult r = redis.Command({"HGET", "lb:{" + board + "}:rounds", player});
    if (auto bad = Failed(r)) return *bad;
    if (r.value->IsNil())
      return Fail(404, "not_found", "that entry keeps no round (only the top " + std::to_string(settings.keptRounds) + " do)");
    // Built directly and not through Reply, because the body is the round's raw bytes and needs
    // its own content type.
    ApiResponse a{200, r.value->text, 0, "application/octet-stream"};
    return a;
  }

  // Served from the settings alone, with no token and no Redis call.
  ApiResponse Definitions() {
    json defs = json::array();
    for (const AchievementSetting& a : settings.achievements)
      defs.push_back(json{{"name", a.name}, {"type", a.isCount ? "count" : "simple"}, {"target", a.target}});
    return Reply(200, json{{"definitions", std::move(defs)}});
  }

  ApiResponse Progress(const Player& me) {
    RedisResult r = redis.Command({"HGETALL", "player:{" + me.id + "}:ach"});
    if (auto bad = Failed(r)) return *bad;
    json progress = json::array();
    const auto& e = r.value->elements;
    // HGETALL returns a flat list of name, value, name, value, so the loop moves in twos. Values
    // that do not parse as an object are left out.
    for (size_t i = 0; i + 1 < e.size(); i += 2) {
      json p = json::parse(e[i + 1].text, nullptr, false);
      if (!p.is_object()) continue;
      progress.push_back(json{{"name", e[i].text},
                              {"count", std::stoull(p.value("c", "0"))},
                              {"unlocked", p.value("u", "0") == "1"},
                              {"unlock_time", std::stoll(p.value("t", "0"))}});
    }
    return Reply(200, json{{"progress", std::move(progress)}});
  }

  // Handles both unlock and count. A count is refused for a simple achievement, while an unlock is
  // accepted for either type.
  ApiResponse ChangeAchievement(const Player& me, const std::string& name, bool count) {
    const AchievementSetting* def = nullptr;
    // `def` points into the settings, which outlive the call. If two definitions had the same
    // name, the last would be used.
    for (const AchievementSetting& a : settings.achievements)
      if (a.name == name) def = &a;
    if (!def) return Fail(404, "not_found", "no achievement of that name is defined");
    if (count && !def->isCount) return BadRequest("that achievement is not a count achievement");
    json body;
    ApiResponse failure;
    if (!Body(body, failure)) return failure;
    std::string error;
    std::optional<std::string> id = WriteId(body, error);
    if (!id) return BadRequest(error);
    // An unlock sends 0. A count must be at least 1, so 0 never stands for a count.
    int64_t amount = 0;
    if (count) {
      std::optional<int64_t> a = WholeNumber(body, "amount", 1, kMaxScore, error);
      if (!a) return BadRequest(error);
      amount = *a;
    }
    const std::string key = "player:{" + me.id + "}";
    // The key for the write id names the player but not the achievement, so a client needs a fresh
    // id for each change, even across different achievements.
    RedisResult r = redis.Script(AchievementScript().source, AchievementScript().sha1, {key + ":ach", key + ":op:" + *id},
                                 {name, std::to_string(amount), std::to_string(def->target), std::to_string(Now()),
                                  std::to_string(settings.writeIdSeconds)});
    if (auto bad = Failed(r)) return *bad;
    std::string outcome = r.value->text;
    // As in Write, the prefix marks a repeat and the first outcome follows it: "again:1" reports
    // unlocked_now and duplicate both true.
    const bool again = outcome.rfind("again:", 0) == 0;
    if (again) outcome = outcome.substr(6);
    return Reply(200, json{{"status", "accepted"}, {"unlocked_now", outcome == "1"}, {"duplicate", again}});
  }

  // References only, so a Call must not outlive what it was built from; Handle runs it within a
  // single expression.
  const ServiceSettings& settings;
  RedisConnection& redis;
  const ApiRequest& request;
};

// The Redis connection of the calling thread, made for the service that asks.
RedisConnection& ThreadConnection(uint64_t service, const ServiceSettings& settings) {
  thread_local uint64_t owner = 0;
  thread_local std::unique_ptr<RedisConnection> connection;
  // Services are compared by number, not by address, because a new service may be given the
  // address of a destroyed one. A thread holds one connection at a time, so switching between
  // services replaces it.
  if (owner != service || !connection) {
    connection = std::make_unique<RedisConnection>(settings.redis, settings.redisTimeoutMs);
    // Set after the connection is made: if its constructor throws, the old owner stays and the
    // next call tries again.
    owner = service;
  }
  return *connection;
}

}  // namespace

std::vector<AchievementSetting> GameAchievements() {
  std::vector<AchievementSetting> a{{"level_completed_with_3_stars", false, 1}};
  // The number in a counter's name is also its target, so "finish_15_rounds" has a target of 15.
  for (uint64_t n : {5, 15, 50, 100, 250}) a.push_back({"finish_" + std::to_string(n) + "_rounds", true, n});
  return a;
}

// Decodes the name one code point at a time and returns the first problem found. Length and
// visibility are judged only after the whole name has proved to be valid UTF-8.
std::string CheckName(const std::string& name) {
  size_t codePoints = 0;
  bool visible = false;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    uint32_t cp = 0;
    size_t len = 0;
    // The lead byte gives the length of the sequence and its first bits. A stray continuation
    // byte, or 0xF8 and above, matches no pattern and is refused.
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      return "it is not valid UTF-8";
    }
    // Must come before the loop, which would otherwise read past the end when a sequence is cut
    // short.
    if (i + len > name.size()) return "it is not valid UTF-8";
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(name[i + k]);
      if ((cc & 0xC0) != 0x80) return "it is not valid UTF-8";
      // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 and then to
      // 0x20AC, the euro sign.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by length, the smallest code point that needs that many bytes. This refuses overlong
    // forms: C0 AF decodes to 0x2F, which is below 0x80. Surrogates and values above 0x10FFFF are
    // refused with them.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return "it is not valid UTF-8";
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return "it contains control characters";
    // Line and paragraph separators, the marks, embeddings, overrides and isolates that control
    // text direction, and the byte order mark.
    if (cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E ||
        cp == 0x200F || cp == 0xFEFF)
      return "it contains characters that change how text around it is shown";
    if (cp != ' ') visible = true;
    ++codePoints;
    i += len;
  }
  if (codePoints == 0) return "it is empty";
  if (!visible) return "it has only spaces";
  // The two limits agree: 24 code points of at most 4 bytes each make 96 bytes.
  if (codePoints > kMaxNameCodePoints || name.size() > kMaxNameBytes)
    return "it is longer than " + std::to_string(kMaxNameCodePoints) + " characters";
  return {};
}

Service::Service(ServiceSettings s) : settings(std::move(s)) {
  static std::atomic<uint64_t> services{0};
  // The counter is shared by all services in the process and the first gets 1, so no service has
  // the 0 that a thread's owner starts with.
  id = ++services;
}

ApiResponse Service::Handle(const ApiRequest& request) const {
  try {
    // The connection is obtained inside the try, so a failure to create it is answered as a 500
    // too.
    return Call(settings, ThreadConnection(id, settings), request).Run();
  } catch (const std::exception& e) {
    // Nothing a request carries should get here; answer it rather than take the server down.
    return Fail(500, "internal", std::string("the service failed (") + e.what() + ")");
  }
}

}  // namespace croquet::server
