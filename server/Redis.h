// A connection to Redis over hiredis, for one thread at a time. Commands go as argument vectors,
// so keys and values are data and never change what a command does. A connection that broke is
// made again on the next command; a Redis Cluster redirection (MOVED, ASK) is followed to the
// node it names, so every key layout that keeps one operation in one slot runs unchanged there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct redisContext;

namespace croquet::server {

struct RedisAddress {
  std::string host = "127.0.0.1";
  int port = 6379;
  std::string socket;  // a Unix socket path; used instead of host and port when set
};

/// One reply, as Redis gave it. Status replies read as strings.
struct RedisValue {
  enum class Type : uint8_t { Nil, Integer, String, Array, Error };
  Type type = Type::Nil;
  int64_t integer = 0;
  std::string text;  // a string, or an error's message
  std::vector<RedisValue> elements;

  bool IsNil() const { return type == Type::Nil; }
  bool IsError() const { return type == Type::Error; }
};

/// The outcome of a command: a reply (which may be an error reply), or none when Redis could not
/// be reached or did not answer in time, with what went wrong.
struct RedisResult {
  std::optional<RedisValue> value;
  std::string failure;
  explicit operator bool() const { return value.has_value(); }
};

class RedisConnection {
 public:
  explicit RedisConnection(RedisAddress address, int timeoutMs = 2000);
  ~RedisConnection();
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  RedisResult Command(const std::vector<std::string>& args);
  /// Runs a Lua script by its digest, loading it when this Redis does not know it yet.
  RedisResult Script(const std::string& source, const std::string& sha1, const std::vector<std::string>& keys,
                     const std::vector<std::string>& args);

 private:
  RedisResult Send(redisContext* context, const std::vector<std::string>& args);
  redisContext* Connect(const RedisAddress& to, std::string& failure);
  void Drop();

  RedisAddress home;
  int timeoutMs;
  redisContext* context = nullptr;
  // Cluster nodes that redirected us, kept open for the commands that follow.
  std::vector<std::pair<std::string, redisContext*>> nodes;
};

/// The SHA-1 digest of a script, in lower-case hex, as EVALSHA names it.
std::string ScriptDigest(const std::string& source);

}  // namespace croquet::server
