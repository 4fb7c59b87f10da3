/*
 * Sends commands to Redis and copies each reply into values of its own. Command connects on
 * demand, retries once after a broken connection and follows cluster redirections; Script is built
 * on top of it. The home connection and the node connections are owned here as raw pointers and
 * are freed together by Drop.
 */
#include "server/Redis.h"

#include "server/Crypto.h"

#include <hiredis.h>
#include <cstdio>
#include <utility>

namespace croquet::server {
namespace {

// Copies the reply deeply, nested arrays included, so that Send can free the original straight
// away.
RedisValue Convert(const redisReply* r) {
  RedisValue v;
  switch (r->type) {
    case REDIS_REPLY_INTEGER:
      v.type = RedisValue::Type::Integer;
      v.integer = r->integer;
      break;
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
      v.type = RedisValue::Type::String;
      v.text.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ERROR:
      v.type = RedisValue::Type::Error;
      v.text.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ARRAY:
      v.type = RedisValue::Type::Array;
      v.elements.reserve(r->elements);
      for (size_t i = 0; i < r->elements; ++i) v.elements.push_back(Convert(r->element[i]));
      break;
    // Nil and any reply type not listed above stay Nil.
    default: break;
  }
  return v;
}

// "MOVED 3999 127.0.0.1:6381" or "ASK 3999 127.0.0.1:6381": the node to ask instead.
std::optional<RedisAddress> Redirection(const RedisValue& v, bool& ask) {
  if (!v.IsError()) return std::nullopt;
  ask = v.text.rfind("ASK ", 0) == 0;
  if (!ask && v.text.rfind("MOVED ", 0) != 0) return std::nullopt;
  // The last space and the last colon bound the host, so a host that itself contains colons stays
  // whole.
  size_t space = v.text.rfind(' ');
  size_t colon = v.text.rfind(':');
  if (space == std::string::npos || colon == std::string::npos || colon < space) return std::nullopt;
  RedisAddress to;
  to.host = v.text.substr(space + 1, colon - space - 1);
  try {
    to.port = std::stoi(v.text.substr(colon + 1));
  } catch (...) {
    return std::nullopt;
  }
  return to;
}

}  // namespace

std::string ScriptDigest(const std::string& source) { return Sha1Hex(source); }

RedisConnection::RedisConnection(RedisAddress address, int timeoutMs) : home(std::move(address)), timeoutMs(timeoutMs) {}

RedisConnection::~RedisConnection() { Drop(); }

// Leaves context null, which makes the next Command connect again.
void RedisConnection::Drop() {
  if (context) redisFree(context);
  context = nullptr;
  for (auto& [name, c] : nodes) redisFree(c);
  nodes.clear();
}

redisContext* RedisConnection::Connect(const RedisAddress& to, std::string& failure) {
  // Whole seconds, then the rest in microseconds: 2500 ms becomes 2 s and 500000 us.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  redisContext* c = to.socket.empty() ? redisConnectWithTimeout(to.host.c_str(), to.port, tv)
                                      : redisConnectUnixWithTimeout(to.socket.c_str(), tv);
  if (!c || c->err) {
    failure = c ? c->errstr : "out of memory";
    if (c) redisFree(c);
    return nullptr;
  }
  // The timeout given above covers connecting only; this one bounds the reads and writes that
  // follow.
  redisSetTimeout(c, tv);
  return c;
}

RedisResult RedisConnection::Send(redisContext* c, const std::vector<std::string>& args) {
  // The pointers borrow from args, which must outlive the call; explicit lengths let values hold
  // spaces and zero bytes.
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  argv.reserve(args.size());
  lengths.reserve(args.size());
  for (const std::string& a : args) {
    argv.push_back(a.data());
    lengths.push_back(a.size());
  }
  auto* reply = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lengths.data()));
  RedisResult result;
  if (!reply) {
    result.failure = c->errstr[0] ? c->errstr : "no reply from Redis";
    return result;
  }
  result.value = Convert(reply);
  freeReplyObject(reply);
  return result;
}

RedisResult RedisConnection::Command(const std::vector<std::string>& args) {
  RedisResult failed;
  // A connection left over from before a Redis restart fails once; one fresh attempt follows.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A failed connect returns at once; the second attempt is for a connection that broke in use.
    if (!context && !(context = Connect(home, failed.failure))) return failed;
    RedisResult r = Send(context, args);
    if (!r) {
      failed.failure = r.failure;
      // Redis may have run the command before its reply was lost, so a command sent through here
      // must bear being run twice.
      Drop();
      continue;
    }
    // Cluster redirections: a few hops at most, then the error goes back to the caller.
    for (int hop = 0; hop < 3; ++hop) {
      bool ask = false;
      std::optional<RedisAddress> to = Redirection(*r.value, ask);
      if (!to) break;
      std::string name = to->host + ":" + std::to_string(to->port);
      redisContext* node = nullptr;
      for (auto& [n, c] : nodes)
        if (n == name) node = c;
      if (!node) {
        if (!(node = Connect(*to, failed.failure))) return failed;
        nodes.emplace_back(name, node);
      }
      // ASKING holds for just the next command on that connection, so it goes to the same node
      // right before the command.
      if (ask) {
        RedisResult asking = Send(node, {"ASKING"});
        if (!asking) return asking;
      }
      r = Send(node, args);
      // A failure at a redirected node is returned without another attempt.
      if (!r) {
        Drop();
        return r;
      }
    }
    return r;
  }
  return failed;
}

RedisResult RedisConnection::Script(const std::string& source, const std::string& sha1, const std::vector<std::string>& keys,
                                    const std::vector<std::string>& args) {
  std::vector<std::string> command{"EVALSHA", sha1, std::to_string(keys.size())};
  command.insert(command.end(), keys.begin(), keys.end());
  command.insert(command.end(), args.begin(), args.end());
  RedisResult r = Command(command);
  // NOSCRIPT means nothing ran, so sending again cannot apply the script twice. EVAL takes its
  // arguments in the same order, so only the first two change, and Redis then remembers the script
  // for later EVALSHA calls.
  if (r && r.value->IsError() && r.value->text.rfind("NOSCRIPT", 0) == 0) {
    command[0] = "EVAL";
    command[1] = source;
    r = Command(command);
  }
  return r;
}

}  // namespace croquet::server
