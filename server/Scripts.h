// The Lua scripts the service runs in Redis. Each touches the keys of one hash tag only (all its
// keys are passed in KEYS), so that it runs unchanged on Redis Cluster.
#pragma once

#include <string>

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
// put_entry(zset, entries, seq, player, score, force, time, name, extra): stores the score when
// it beats the player's (or with force); yields whether it did and the member. The scripts that
// write entries begin with it (WriteEntry, Verdict).
inline constexpr const char* kPutEntry = R"lua(
local function put_entry(zkey, ekey, seqkey, player, score, force, time, name, extra)
  local better = true
  local cur = redis.call('HGET', ekey, player)
  if cur then
    local e = cjson.decode(cur)
    better = force or tonumber(score) > tonumber(e.s)
    if not better then return false, e.m end
    redis.call('ZREM', zkey, e.m)
  end
  local seq = redis.call('INCR', seqkey)
  local m = string.format('%015d', 999999999999999 - seq) .. ':' .. player
  redis.call('ZADD', zkey, tonumber(score), m)
  redis.call('HSET', ekey, player, cjson.encode({m = m, s = score, t = time, n = name, x = extra}))
  return true, m
end
)lua";

// KEYS: lb:{b}, lb:{b}:entries, lb:{b}:seq, lb:{b}:op:<player>:<write id>.
// ARGV: player id, score, force (0/1), time, name, extra, seconds the write id is kept.
// Yields "changed" or "kept", prefixed with "again:" when this write id was applied before.
inline constexpr const char* kWriteEntryBody = R"lua(
local done = redis.call('GET', KEYS[4])
if done then return 'again:' .. done end
local changed = put_entry(KEYS[1], KEYS[2], KEYS[3], ARGV[1], ARGV[2], ARGV[3] == '1', ARGV[4], ARGV[5], ARGV[6])
local result = changed and 'changed' or 'kept'
redis.call('SET', KEYS[4], result, 'EX', ARGV[7])
return result
)lua";

// A submission waiting for its round to be checked: lb:{b}:pending:<submission> (hash: player,
// score, name, t time, round the file, status pending/accepted/refused, reason, changed,
// replays started, verdicts applied). The top entries keep their rounds in lb:{b}:rounds
// (hash: player id -> round file).
//
// KEYS: lb:{b}:op:<player>:<write id>, lb:{b}:pending:<submission>.
// ARGV: player id, score, name, time, round, seconds kept.
// Yields {"again", submission} for a write id applied before, {"resend"} for a submission made
// before whose write id was not yet marked (the server stopped in between: it is queued again),
// else {"new"}.
inline constexpr const char* kSubmitRound = R"lua(
local done = redis.call('GET', KEYS[1])
if done then return {'again', done} end
if redis.call('EXISTS', KEYS[2]) == 1 then return {'resend'} end
redis.call('HSET', KEYS[2], 'player', ARGV[1], 'score', ARGV[2], 'name', ARGV[3], 't', ARGV[4], 'round', ARGV[5],
           'status', 'pending', 'replays', 0, 'verdicts', 0)
redis.call('EXPIRE', KEYS[2], ARGV[6])
return {'new'}
)lua";

// The verdict on a submission, applied once: a second verdict (a verifier that took over work
// another one finished meanwhile) changes nothing.
// KEYS: lb:{b}:pending:<submission>, lb:{b}, lb:{b}:entries, lb:{b}:seq, lb:{b}:rounds.
// ARGV: "accept" or "refuse", reason, the round to keep (accept), time, rounds kept (the top N).
// Yields "changed" or "kept" (accepted), "refused", "decided" (before) or "gone" (expired).
inline constexpr const char* kVerdictBody = R"lua(
local p = redis.call('HMGET', KEYS[1], 'status', 'player', 'score', 'name')
if not p[1] then return 'gone' end
if p[1] ~= 'pending' then return 'decided' end
redis.call('HINCRBY', KEYS[1], 'verdicts', 1)
redis.call('HDEL', KEYS[1], 'round')
if ARGV[1] ~= 'accept' then
  redis.call('HSET', KEYS[1], 'status', 'refused', 'reason', ARGV[2])
  return 'refused'
end
local changed, m = put_entry(KEYS[2], KEYS[3], KEYS[4], p[2], p[3], false, ARGV[4], p[4], '')
redis.call('HSET', KEYS[1], 'status', 'accepted', 'changed', changed and '1' or '0')
if not changed then return 'kept' end
local kept = tonumber(ARGV[5])
if redis.call('ZREVRANK', KEYS[2], m) < kept then
  redis.call('HSET', KEYS[5], p[2], ARGV[3])
  local out = redis.call('ZREVRANGE', KEYS[2], kept, kept)
  if out[1] then redis.call('HDEL', KEYS[5], string.sub(out[1], 17)) end
end
return 'changed'
)lua";

// KEYS: lb:{b}, lb:{b}:entries, lb:{b}:rounds. ARGV: limit, "top" or "viewer", viewer's player id.
// Yields {offset of the first entry, then for each entry its JSON and 1 when its round is kept};
// centred on a viewer with no entry: {0}.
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
local players = {}
for i, m in ipairs(redis.call('ZREVRANGE', KEYS[1], offset, offset + limit - 1)) do players[i] = string.sub(m, 17) end
if #players == 0 then return out end
-- One HMGET for the entries (a missing one comes back false); the rounds are only asked whether
-- they are there, since a kept round is a whole recording.
local entries = redis.call('HMGET', KEYS[2], unpack(players))
for i, player in ipairs(players) do
  out[#out + 1] = entries[i] or '{}'
  out[#out + 1] = redis.call('HEXISTS', KEYS[3], player)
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

inline std::string WriteEntry() { return std::string(kPutEntry) + kWriteEntryBody; }
inline std::string Verdict() { return std::string(kPutEntry) + kVerdictBody; }

}  // namespace croquet::server::scripts
