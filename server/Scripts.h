// The Lua scripts the service runs in Redis. Each touches the keys of one hash tag only (all its
// keys are passed in KEYS), so that it runs unchanged on Redis Cluster.
#pragma once

namespace croquet::server::scripts {

// KEYS: tok:{h}, tok:{h}:rate. ARGV: window in ms. Yields nil for an unknown token, else
// {player id, name, requests in this window}.
inline constexpr const char* kAuthenticate = R"lua(
local p = redis.call('HMGET', KEYS[1], 'player', 'name')
if not p[1] then return false end
local n = redis.call('INCR', KEYS[2])
if n == 1 then redis.call('PEXPIRE', KEYS[2], ARGV[1]) end
return {p[1], p[2], n}
)lua";

// A leaderboard is lb:{board} (sorted set), lb:{board}:entries (hash: player id -> JSON of the
// entry: m member, s score, t time, n name, x extra data) and lb:{board}:seq (write counter).
// Members are "<999999999999999 - seq>:<player id>": equal scores then list the earlier entry
// first in a reverse range.
//
// KEYS: lb:{b}, lb:{b}:entries, lb:{b}:seq, lb:{b}:op:<player>:<write id>.
// ARGV: player id, score, force (0/1), time, name, extra, seconds the write id is kept.
// Yields "changed" or "kept", prefixed with "again:" when this write id was applied before.
inline constexpr const char* kWriteEntry = R"lua(
local done = redis.call('GET', KEYS[4])
if done then return 'again:' .. done end
local score = tonumber(ARGV[2])
local better = true
local cur = redis.call('HGET', KEYS[2], ARGV[1])
if cur then
  local e = cjson.decode(cur)
  better = ARGV[3] == '1' or score > tonumber(e.s)
  if better then redis.call('ZREM', KEYS[1], e.m) end
end
local result = 'kept'
if better then
  local seq = redis.call('INCR', KEYS[3])
  local m = string.format('%015d', 999999999999999 - seq) .. ':' .. ARGV[1]
  redis.call('ZADD', KEYS[1], score, m)
  redis.call('HSET', KEYS[2], ARGV[1], cjson.encode({m = m, s = ARGV[2], t = ARGV[4], n = ARGV[5], x = ARGV[6]}))
  result = 'changed'
end
redis.call('SET', KEYS[4], result, 'EX', ARGV[7])
return result
)lua";

// KEYS: lb:{b}, lb:{b}:entries. ARGV: limit, "top" or "viewer", viewer's player id.
// Yields {offset of the first entry, entry JSON...}; centred on a viewer with no entry: {0}.
inline constexpr const char* kReadEntries = R"lua(
local limit = tonumber(ARGV[1])
local offset = 0
if ARGV[2] == 'viewer' then
  local cur = redis.call('HGET', KEYS[2], ARGV[3])
  if not cur then return {0} end
  local r = redis.call('ZREVRANK', KEYS[1], cjson.decode(cur).m)
  if not r then return {0} end
  local total = redis.call('ZCARD', KEYS[1])
  offset = r - math.floor((limit - 1) / 2)
  if offset > total - limit then offset = total - limit end
  if offset < 0 then offset = 0 end
end
local out = {offset}
for _, m in ipairs(redis.call('ZREVRANGE', KEYS[1], offset, offset + limit - 1)) do
  out[#out + 1] = redis.call('HGET', KEYS[2], string.sub(m, 17)) or '{}'
end
return out
)lua";

// A player's achievements: player:{id}:ach (hash: name -> JSON c count, u unlocked 0/1, t time).
// KEYS: player:{id}:ach, player:{id}:op:<write id>. ARGV: name, amount (0 unlocks), target,
// time, seconds the write id is kept. Yields "1" when this write unlocked it, else "0", prefixed
// with "again:" when this write id was applied before.
inline constexpr const char* kAchievement = R"lua(
local done = redis.call('GET', KEYS[2])
if done then return 'again:' .. done end
local cur = redis.call('HGET', KEYS[1], ARGV[1])
local e = cur and cjson.decode(cur) or {c = '0', u = '0', t = '0'}
local was = e.u == '1'
local amount = tonumber(ARGV[2])
if amount == 0 then
  e.u = '1'
else
  local c = tonumber(e.c) + amount
  if c > 9007199254740992 then c = 9007199254740992 end
  e.c = string.format('%d', c)
  if c >= tonumber(ARGV[3]) then e.u = '1' end
end
local result = '0'
if not was and e.u == '1' then
  e.t = ARGV[4]
  result = '1'
end
redis.call('HSET', KEYS[1], ARGV[1], cjson.encode(e))
redis.call('SET', KEYS[2], result, 'EX', ARGV[5])
return result
)lua";

}  // namespace croquet::server::scripts
