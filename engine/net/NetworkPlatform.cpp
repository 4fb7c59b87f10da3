/*
 * Talks to the online service over HTTP, keeping reads and writes apart. Reads go out at once on
 * one connection and return the service's answer or an error. Writes are first put in an outbox on
 * disk, and a background thread sends them one by one on a second connection until the service
 * takes or refuses them. Both sides share one account, registered on first need and saved in the
 * data directory. Open builds everything in order and starts the thread last; Close gives queued
 * writes a moment to leave, then stops both connections before the destructor joins the thread.
 */
#include "engine/net/NetworkPlatform.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "engine/base/Log.h"

namespace engine {

using nlohmann::json;

// Status 0 also marks answers made up locally (closing, paused reads, no account), so callers
// handle them exactly like a lost connection.
struct NetworkPlatform::Answer {
  int Status = 0;       // 0: no answer (no connection, time-out, TLS failure)
  std::string Failure;  // what went wrong when there is no answer, or the service's message
  json Body;
  std::string Raw;  // the body as sent (a round file)
  int RetryAfterSeconds = 0;
  bool Ok() const { return Status >= 200 && Status < 300; }
};

// One HTTP client with its time-outs and a stop flag. The platform holds two: Read uses one, the
// delivery thread the other.
class NetworkPlatform::Connection {
 public:
  explicit Connection(const NetworkPlatformSettings& s) : client(s.Url) {
    client.set_connection_timeout(std::chrono::milliseconds(s.ConnectTimeoutMs));
    client.set_read_timeout(std::chrono::milliseconds(s.ReadTimeoutMs));
    client.set_write_timeout(std::chrono::milliseconds(s.ReadTimeoutMs));
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.enable_server_certificate_verification(true);
    if (!s.CaFile.empty()) client.set_ca_cert_path(s.CaFile.c_str());
  }

  Answer Send(const std::string& method, const std::string& path, const std::string& body, const std::string& token,
              const char* contentType = "application/json") {
    // Once Stop has run, a request is refused here without touching the network. Status 0 makes
    // the delivery loop keep the write.
    if (stopped.load()) return Answer{0, "the game is closing", {}, {}};
    httplib::Headers headers;
    // Registration passes an empty token, as there is none yet, and so goes without the header.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    httplib::Result r = method == "GET"   ? client.Get(path.c_str(), headers)
                        : method == "PUT" ? client.Put(path.c_str(), headers, body, contentType)
                                          : client.Post(path.c_str(), headers, body, contentType);
    Answer a;
    if (!r) {
      a.Failure = httplib::to_string(r.error());
      if (r.error() == httplib::Error::SSLServerVerification) a.Failure += " (the service's certificate is not trusted)";
      return a;
    }
    a.Status = r->status;
    // A body that is not JSON becomes a discarded value instead of an exception. It is not an
    // object, so the checks below and Field treat it as having no fields.
    a.Body = json::parse(r->body, nullptr, /*allow_exceptions=*/false);
    // Moves the body out, so it has to come after the parse above.
    if (r->get_header_value("Content-Type") == "application/octet-stream") a.Raw = std::move(r->body);
    // A missing or non-numeric header reads as 0, and 3600 is held to 60, so the service cannot
    // stall the delivery thread for longer than a minute at a time.
    a.RetryAfterSeconds = std::clamp(std::atoi(r->get_header_value("Retry-After").c_str()), 0, 60);
    if (!a.Ok()) {
      const json* message = a.Body.is_object() && a.Body.contains("error") ? &a.Body["error"] : nullptr;
      a.Failure = "HTTP " + std::to_string(a.Status);
      if (message && message->is_object() && message->contains("message") && (*message)["message"].is_string())
        a.Failure += ": " + (*message)["message"].get<std::string>();
    }
    return a;
  }

  void Stop() {
    // The flag is set before the client is stopped, so that a request following the aborted one is
    // refused in Send.
    stopped.store(true);
    client.stop();
  }

 private:
  httplib::Client client;
  std::atomic<bool> stopped{false};
};

namespace {

bool IsLoopbackHost(const std::string& host) { return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0; }

// Letters, digits and -_. pass; everything else of a path segment is percent-encoded.
std::string Segment(const std::string& s) {
  // For example "a b/c" becomes "a%20b%2Fc", so a name cannot add a path level or start a query.
  // The loop reads unsigned chars because std::isalnum is undefined for negative values.
  std::string out;
  char hex[4];
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// 128 random bits: the write's id, by which the service applies it once.
std::string WriteId() {
  // Four 32-bit numbers, each padded to eight hex digits (0x1f gives 0000001f), so the id always
  // has 32 characters.
  std::random_device random;
  std::ostringstream id;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    id << part;
  }
  return id.str();
}

constexpr const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and emits four 6-bit digits, padding a short last group with '='.
// The single byte 77 gives n = 77 << 16, digits 19 and 16, hence "TQ==".
std::string Base64(const std::vector<uint8_t>& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < data.size()) n |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < data.size()) n |= data[i + 2];
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < data.size() ? kBase64[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kBase64[n & 63] : '=';
  }
  return out;
}

// Collects 6 bits per character and emits a byte whenever 8 are there. "TQ==" gives 19, then 19 *
// 64 + 16 = 1232 with 12 bits; 1232 >> 4 is 77 and 4 bits stay over. Old bits running off the top
// of the 32 do no harm, as they were already emitted.
std::vector<uint8_t> FromBase64(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const char* p = std::strchr(kBase64, c);
    // std::strchr also finds the terminating zero of the alphabet, so a zero character needs its
    // own test. Decoding ends at the first foreign character and keeps the bytes before it.
    if (c == '=' || !p || c == '\0') break;
    bits = (bits << 6) | static_cast<uint32_t>(p - kBase64);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

// Reads one member of a service answer or of the account file. A missing member, a wrong type (the
// string "7" or 1.5 for an integer) or a `j` that is no object gives the fallback instead of an
// exception.
template <class T>
T Field(const json& j, const char* name, T fallback) {
  auto it = j.find(name);
  if (it == j.end()) return fallback;
  if constexpr (std::is_same_v<T, std::string>) {
    return it->is_string() ? it->get<std::string>() : fallback;
  } else if constexpr (std::is_same_v<T, bool>) {
    return it->is_boolean() ? it->get<bool>() : fallback;
  } else {
    return it->is_number_integer() ? it->get<T>() : fallback;
  }
}

// The decimal id as a number, with 0 meaning no usable id. The largest 64-bit value has 20 digits,
// so longer text is refused at once; a 20-digit number above it makes std::stoull throw and also
// gives 0.
uint64_t PlayerNumber(const std::string& id) {
  if (id.empty() || id.size() > 20 || id.find_first_not_of("0123456789") != std::string::npos) return 0;
  try {
    return std::stoull(id);
  } catch (...) {
    return 0;
  }
}

Error Unreachable(const std::string& url, const std::string& why) {
  return Error{"the online service at " + url + " did not answer: " + why};
}

}  // namespace

Result<std::unique_ptr<NetworkPlatform>> NetworkPlatform::Open(NetworkPlatformSettings settings) {
  // Accepts scheme, host and port with at most one trailing slash, no path or query, because Send
  // appends absolute paths to it. Group 1 is the scheme and group 2 the host, with brackets for
  // IPv6.
  static const std::regex kUrl(R"(^(https?)://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:([0-9]{1,5}))?/?$)");
  std::smatch m;
  if (!std::regex_match(settings.Url, m, kUrl))
    return Error{"the online service URL '" + settings.Url + "' is not of the form https://HOST[:PORT]"};
  if (m[1] == "http" && !IsLoopbackHost(m[2]))
    return Error{"the online service URL '" + settings.Url +
                 "' is plain http to another machine; use https:// (plain http is for 127.0.0.1 only)"};
  while (!settings.Url.empty() && settings.Url.back() == '/') settings.Url.pop_back();
  // The match results point into settings.Url, so they must not be used any more once the trailing
  // slash has been cut. The cut makes both spellings one key in the account file and the outbox.
  if (settings.DataDir.empty()) return Error{"the online service needs a data directory for its outbox"};

  // From here on an early return destroys a half-built object, which the destructor allows for by
  // testing `replies` and the thread.
  std::unique_ptr<NetworkPlatform> p(new NetworkPlatform(std::move(settings)));
  auto box = Outbox::Open((std::filesystem::path(p->settings.DataDir) / Outbox::kDefaultFileName).string());
  if (!box) return Error{box.ErrorMessage()};
  p->outbox = std::move(box.Value());

  const std::string accountPath = (std::filesystem::path(p->settings.DataDir) / kAccountFileName).string();
  if (std::ifstream in(accountPath); in) {
    // Accounts are kept per service URL, so switching between services does not lose the player's
    // identity on either.
    json j = json::parse(in, nullptr, /*allow_exceptions=*/false);
    const json* a = nullptr;
    if (j.is_object() && j.contains("accounts") && j["accounts"].is_object() && j["accounts"].contains(p->settings.Url))
      a = &j["accounts"][p->settings.Url];
    if (j.is_discarded()) Log::Warning("The online account file " + accountPath + " cannot be read; registering anew");
    if (a && a->is_object()) {
      Account account{Field<std::string>(*a, "player_id", ""), Field<std::string>(*a, "name", ""),
                      Field<std::string>(*a, "token", "")};
      // An entry without a token or a valid number is ignored; `account` stays empty and
      // EnsureAccount registers on the first request.
      if (!account.Token.empty() && PlayerNumber(account.PlayerID) != 0) p->account = account;
    }
  }
  // Rounds no queued write names (the game stopped between keeping one and queueing it).
  {
    // Has to run before the delivery thread starts and before a new round can be written, or a
    // file not yet queued could be taken for a leftover.
    std::set<std::string> named;
    for (const OutboxItem& item : p->outbox->Items()) named.insert(item.BodyFile);
    // With the error code, a rounds folder that does not exist yet gives an empty loop instead of
    // an exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(p->RoundsFolder(), ec))
      if (!named.count(e.path().filename().string())) std::filesystem::remove(e.path(), ec);
  }
  p->replies = std::make_unique<Connection>(p->settings);
  p->delivery = std::make_unique<Connection>(p->settings);
  // Started last, since the loop uses the outbox, the connections and the account. The raw pointer
  // stays valid because the destructor joins the thread.
  p->deliveryThread = std::thread([raw = p.get()] { raw->DeliveryLoop(); });
  return p;
}

NetworkPlatform::NetworkPlatform(NetworkPlatformSettings s) : settings(std::move(s)) {}

void NetworkPlatform::Close() {
  {
    // A game that quits right after finishing a course lets its last writes go out first, for
    // a moment, while the service answers (a retry waiting out its backoff goes at once); what
    // is left is sent by the next run.
    std::unique_lock lock(wakeMutex);
    // A later call, such as the destructor's after an explicit Close, ends here.
    if (stopping) return;
    quitting = true;
    wake.notify_all();
    // Ends early when the outbox is empty, or when an outage goes on and one attempt since
    // quitting has failed too. Otherwise it gives up after QuitWaitMs.
    delivered.wait_for(lock, std::chrono::milliseconds(settings.QuitWaitMs),
                       [&] { return (outage && attemptsSinceQuit > 0) || outbox->Size() == 0; });
    stopping = true;
  }
  wake.notify_all();
  // Requests under way give up; what they wrote stays queued.
  replies->Stop();
  delivery->Stop();
}

NetworkPlatform::~NetworkPlatform() {
  // Without connections Open failed early: no thread runs and there is nothing to wait for.
  if (replies) Close();
  if (deliveryThread.joinable()) deliveryThread.join();
}

bool NetworkPlatform::WaitUntilDelivered(int ms) {
  std::unique_lock lock(wakeMutex);
  return delivered.wait_for(lock, std::chrono::milliseconds(ms), [&] { return outbox->Size() == 0; });
}

// Before registration the player has number 0 and the name from the settings. EnsureAccount holds
// the same mutex during its requests, so this call may wait for one.
OnlineUser NetworkPlatform::KnownUser() const {
  std::lock_guard lock(accountMutex);
  if (!account) return OnlineUser{0, settings.PlayerName};
  return OnlineUser{PlayerNumber(account->PlayerID), account->Name};
}

Result<void> NetworkPlatform::SaveAccount(const Account& a) {
  // The whole file is written anew under another name and renamed over the old one, readable by
  // the owner only: it holds the token.
  const std::filesystem::path path = std::filesystem::path(settings.DataDir) / kAccountFileName;
  json j = json::object();
  // Reads the old file first so that accounts for other services are kept. An unreadable file is
  // replaced by a fresh object.
  if (std::ifstream in(path); in) j = json::parse(in, nullptr, false);
  if (!j.is_object()) j = json::object();
  if (!j.contains("accounts") || !j["accounts"].is_object()) j["accounts"] = json::object();
  j["accounts"][settings.Url] = json{{"player_id", a.PlayerID}, {"name", a.Name}, {"token", a.Token}};
  const std::string tmp = path.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"cannot write the online account file " + tmp};
  // The replace handler turns invalid UTF-8 into a replacement character; the default one would
  // throw.
  const std::string text = j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  // The data is synced before the rename, so that a crash leaves the old file or the complete new
  // one under the real name.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) return Error{"cannot write the online account file " + path.string()};
  return {};
}

// Returns a copy of the account, registering the player if there is none. The lock is held across
// the request so that the reply thread and the delivery thread cannot both register.
Result<NetworkPlatform::Account> NetworkPlatform::EnsureAccount(Connection& connection) {
  std::lock_guard lock(accountMutex);
  if (account) {
    if (!nameChecked && account->Name != settings.PlayerName) {
      // The player chose another name since registering; asked once a run.
      Answer renamed = connection.Send("PUT", "/v1/me", json{{"name", settings.PlayerName}}.dump(), account->Token);
      if (renamed.Ok()) {
        account->Name = settings.PlayerName;
        if (auto r = SaveAccount(*account); !r) Log::Warning(r.ErrorMessage());
      } else if (renamed.Status == 0 || renamed.Status >= 500) {
        return *account;  // asked again with the next request
      } else {
        Log::Warning("The online service kept the name '" + account->Name + "': " + renamed.Failure);
      }
    }
    // Reached when the name already fits, was changed or was refused. With no answer or a 5xx the
    // function has returned above, leaving the question open.
    nameChecked = true;
    return *account;
  }
  Answer a = connection.Send("POST", "/v1/players", json{{"name", settings.PlayerName}}.dump(), "");
  if (!a.Ok()) return Unreachable(settings.Url, "registering the player: " + a.Failure);
  Account made{Field<std::string>(a.Body, "player_id", ""), Field<std::string>(a.Body, "name", ""),
               Field<std::string>(a.Body, "token", "")};
  if (made.Token.empty() || PlayerNumber(made.PlayerID) == 0)
    return Error{"the online service at " + settings.Url + " gave an unusable account"};
  // A failed save is only a warning, since the account still works for this run from memory.
  if (auto r = SaveAccount(made); !r) Log::Warning(r.ErrorMessage() + "; the player registers again next time");
  Log::Info("Registered with the online service at " + settings.Url + " as " + made.Name + " (" + made.PlayerID + ")");
  account = made;
  nameChecked = true;
  return made;
}

NetworkPlatform::Answer NetworkPlatform::Call(Connection& connection, const std::string& method, const std::string& path,
                                              const std::string& body, const char* contentType) {
  // Works on a copy of the account, so the lock is not held during the request itself. A failed
  // registration comes back as status 0, which pauses reads and makes the delivery loop try again.
  Result<Account> me = EnsureAccount(connection);
  if (!me) return Answer{0, me.ErrorMessage(), {}, {}};
  Answer a = connection.Send(method, path, body, me->Token, contentType);
  if (a.Status == 401) {
    // The service no longer knows the token (its data was reset): register anew next time.
    std::lock_guard lock(accountMutex);
    // The other thread may have registered anew in the meantime. Comparing tokens keeps that newer
    // account from being thrown away because of an answer to the old one.
    if (account && account->Token == me->Token) account.reset();
    Log::Warning("The online service at " + settings.Url + " no longer knows this player; registering anew");
  }
  return a;
}

NetworkPlatform::Answer NetworkPlatform::Read(const std::string& path) {
  // After a read that got no answer, reads fail at once for a moment: while the network is cut
  // each would wait out its time-out, and the reply thread would fall far behind the game.
  const auto now = std::chrono::steady_clock::now();
  if (now < readsPausedUntil) return Answer{0, "no answer a moment ago", {}, {}};
  Answer a = Call(*replies, "GET", path, "");
  // The pause counts from the end of the failed call, not from `now`; a long time-out would
  // otherwise have used it up already.
  if (a.Status == 0) readsPausedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.ReadPauseMs);
  return a;
}

// Fetches a list and converts each element of the array named `field`. Elements that are not
// objects are skipped; an empty array is a success with an empty list.
template <class T, class Convert>
Result<std::vector<T>> NetworkPlatform::ReadList(const std::string& path, const char* field, Convert convert) {
  Answer a = Read(path);
  if (!a.Ok()) return Unreachable(settings.Url, a.Failure);
  if (!a.Body.is_object() || !a.Body.contains(field) || !a.Body[field].is_array())
    return Error{"the online service at " + settings.Url + " sent " + field + " that cannot be read"};
  std::vector<T> out;
  for (const json& item : a.Body[field])
    if (item.is_object()) out.push_back(convert(item));
  return out;
}

Result<std::vector<LeaderboardEntry>> NetworkPlatform::ReadEntries(const std::string& board, int limit, LeaderboardStartAt startAt,
                                                                   uint64_t) {
  const std::string path = "/v1/leaderboards/" + Segment(board) + "/entries?limit=" + std::to_string(limit) +
                           "&start=" + (startAt == LeaderboardStartAt::Top ? "top" : "viewer");
  return ReadList<LeaderboardEntry>(path, "entries", [](const json& e) {
    LeaderboardEntry entry;
    // Read as 64 bits and then clamped, so that a rank beyond the 32-bit range becomes INT32_MAX
    // instead of wrapping, and a negative one becomes 0.
    entry.Rank = static_cast<int32_t>(std::clamp<int64_t>(Field<int64_t>(e, "rank", 0), 0, INT32_MAX));
    entry.Score = Field<int64_t>(e, "score", 0);
    entry.Timestamp = Field<int64_t>(e, "timestamp", 0);
    entry.ExtraData = FromBase64(Field<std::string>(e, "extra", ""));
    entry.User = OnlineUser{PlayerNumber(Field<std::string>(e, "player_id", "")), Field<std::string>(e, "name", "")};
    entry.HasRound = Field<bool>(e, "round", false);
    return entry;
  });
}

// Puts a write in the outbox and wakes the delivery thread. Success means only that the write is
// kept; it is stored with the service URL because the loop fetches items by it.
Result<bool> NetworkPlatform::Queue(std::string path, std::string body, std::string bodyFile) {
  if (auto r = outbox->Put(OutboxItem{0, settings.Url, "POST", std::move(path), std::move(body), std::move(bodyFile)}); !r)
    return Error{r.ErrorMessage()};
  {
    std::lock_guard lock(wakeMutex);
    // Set under the lock and after Put, so a loop that has just found the outbox empty sees the
    // flag before it sleeps.
    queuedMore = true;
  }
  wake.notify_all();
  return false;  // made; what it changed is known once the service has it
}

Result<bool> NetworkPlatform::WriteEntry(const std::string& board, uint64_t, int64_t score, const std::vector<uint8_t>& extra,
                                         bool forceUpdate, int64_t) {
  // The id is stored with the queued body, so a resend after a lost answer carries the same one.
  json body{{"id", WriteId()}, {"score", score}, {"force", forceUpdate}};
  if (!extra.empty()) body["extra"] = Base64(extra);
  return Queue("/v1/leaderboards/" + Segment(board) + "/entries", body.dump());
}

std::string NetworkPlatform::RoundsFolder() const { return (std::filesystem::path(settings.DataDir) / "online-rounds").string(); }

Result<bool> NetworkPlatform::WriteRound(const std::string& board, uint64_t, int64_t score, const std::string& round, int64_t) {
  // The round waits in a file of its own, whole and synced before its write is queued.
  const std::string id = WriteId();
  const std::string file = id + ".round";
  std::error_code ec;
  std::filesystem::create_directories(RoundsFolder(), ec);
  const std::string path = (std::filesystem::path(RoundsFolder()) / file).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  // write may take only part of the data, so the loop goes on from `done`: of 100 bytes with 60
  // taken, the next call offers the last 40. An empty round gives an empty file.
  for (size_t done = 0; ok && done < round.size();) {
    const ssize_t n = ::write(fd, round.data() + done, round.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ok && ::fdatasync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) {
    std::filesystem::remove(path, ec);
    return Error{"the round cannot be kept for sending in " + path};
  }
  // The request body is the round itself, so id and score travel in the query. The item holds only
  // the file name. Should queueing fail, the file is left for the next Open to remove.
  return Queue("/v1/leaderboards/" + Segment(board) + "/submissions?id=" + id + "&score=" + std::to_string(score), "", file);
}

Result<std::optional<std::string>> NetworkPlatform::ReadRound(const std::string& board, uint64_t user) {
  Answer a = Read("/v1/leaderboards/" + Segment(board) + "/entries/" + std::to_string(user) + "/round");
  // No round for this player is a normal outcome: a success holding an empty optional, unlike the
  // errors below.
  if (a.Status == 404) return std::optional<std::string>();
  if (!a.Ok()) return Unreachable(settings.Url, a.Failure);
  return std::optional<std::string>(std::move(a.Raw));
}

std::optional<RoundSubmission> NetworkPlatform::LatestSubmission(const std::string& board) const {
  std::lock_guard lock(submissionsMutex);
  auto it = submissions.find(board);
  if (it == submissions.end()) return std::nullopt;
  return it->second;
}

// Records the state of a round the service has just taken and, if it is still being checked, has
// the delivery loop ask after it. Board and score are read back from the queued path.
void NetworkPlatform::Watch(const OutboxItem& item, const Answer& a) {
  // "/v1/leaderboards/<board>/submissions?id=...&score=N"
  const std::string prefix = "/v1/leaderboards/";
  const size_t end = item.Path.find("/submissions?");
  if (item.Path.rfind(prefix, 0) != 0 || end == std::string::npos) return;
  const std::string board = item.Path.substr(prefix.size(), end - prefix.size());
  const size_t scoreAt = item.Path.find("&score=");
  // The 7 skips "&score=" itself, so "&score=120" gives 120.
  const int64_t score = scoreAt == std::string::npos ? 0 : std::atoll(item.Path.c_str() + scoreAt + 7);
  const std::string status = Field<std::string>(a.Body, "status", "");
  RoundSubmission state{status == "accepted" ? RoundSubmission::State::Accepted : RoundSubmission::State::Pending, score, ""};
  {
    std::lock_guard lock(submissionsMutex);
    submissions[board] = state;
  }
  const std::string submission = Field<std::string>(a.Body, "submission", "");
  // Without a submission id there is nothing to ask for, and a status other than pending needs no
  // further question.
  if (status != "pending" || submission.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  watched.push_back(Watched{board, submission, score, now + std::chrono::milliseconds(500), now + std::chrono::minutes(10)});
}

// Asks about each watched submission that is due and returns when the next one is, or the maximum
// time point if none is left. Runs on the delivery thread, as Watch does, so `watched` needs no
// lock.
std::chrono::steady_clock::time_point NetworkPlatform::AskAfterSubmissions() {
  auto next = std::chrono::steady_clock::time_point::max();
  for (size_t i = 0; i < watched.size();) {
    Watched& w = watched[i];
    const auto now = std::chrono::steady_clock::now();
    if (w.Next > now) {
      next = std::min(next, w.Next);
      ++i;
      continue;
    }
    Answer a = Call(*delivery, "GET", "/v1/leaderboards/" + Segment(w.Board) + "/submissions/" + Segment(w.Submission), "");
    // A failed request leaves the status empty, so the submission is asked about again unless it
    // got a 404 or ran past its time limit.
    const std::string status = a.Ok() ? Field<std::string>(a.Body, "status", "") : "";
    if (status == "accepted" || status == "refused" || a.Status == 404 || now > w.Until) {
      RoundSubmission state{RoundSubmission::State::Pending, w.Score, ""};
      if (status == "accepted") {
        state.Status = RoundSubmission::State::Accepted;
        Log::Info("The online service checked your round on " + w.Board + ": its " + std::to_string(w.Score) + " points count");
      } else if (status == "refused") {
        state.Status = RoundSubmission::State::Refused;
        state.Reason = Field<std::string>(a.Body, "reason", "");
        Log::Warning("The online service refused your round on " + w.Board + ": " + state.Reason);
      }
      // After a 404 or the time limit the outcome is unknown: watching ends and the stored state
      // stays as it was.
      if (state.Status != RoundSubmission::State::Pending) {
        std::lock_guard lock(submissionsMutex);
        submissions[w.Board] = state;
      }
      // `i` is not advanced, as the next element moves into this place. `w` must not be used after
      // the erase.
      watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Checks take a second or so; asked again soon, then less often.
    w.Next = now + std::chrono::milliseconds(a.Status == 0 ? 5000 : 1000);
    next = std::min(next, w.Next);
    ++i;
  }
  return next;
}

Result<bool> NetworkPlatform::Unlock(uint64_t, const std::string& name, int64_t) {
  return Queue("/v1/me/achievements/" + Segment(name) + "/unlock", json{{"id", WriteId()}}.dump());
}

// The id matters most here: if the answer to an amount of 5 is lost, the resend must not count as
// another 5.
Result<bool> NetworkPlatform::AddCount(uint64_t, const std::string& name, uint64_t amount, int64_t) {
  return Queue("/v1/me/achievements/" + Segment(name) + "/count", json{{"id", WriteId()}, {"amount", amount}}.dump());
}

Result<std::vector<AchievementDefinition>> NetworkPlatform::Definitions() {
  return ReadList<AchievementDefinition>("/v1/achievements", "definitions", [](const json& d) {
    // Any type other than "count" is taken as a simple achievement, and a missing target counts as
    // 1.
    const bool count = Field<std::string>(d, "type", "") == "count";
    return AchievementDefinition{Field<std::string>(d, "name", ""), count ? AchievementType::Count : AchievementType::Simple,
                                 Field<uint64_t>(d, "target", 1)};
  });
}

Result<std::vector<AchievementProgress>> NetworkPlatform::Progress(uint64_t) {
  return ReadList<AchievementProgress>("/v1/me/achievements", "progress", [](const json& p) {
    return AchievementProgress{Field<std::string>(p, "name", ""), Field<uint64_t>(p, "count", 0), Field<bool>(p, "unlocked", false),
                               Field<int64_t>(p, "unlock_time", 0)};
  });
}

// Each turn asks after submissions, takes the front item of the outbox and sends it. A write stays
// at the front until it is accepted or finally refused, so writes go out in order.
void NetworkPlatform::DeliveryLoop() {
  std::mt19937 jitter{std::random_device{}()};
  int backoffMs = 0;
  for (;;) {
    {
      std::lock_guard lock(wakeMutex);
      if (stopping) return;
      // Cleared before the outbox is looked at. A write queued after that look sets it again and
      // the wait below returns at once; clearing it later could lose that wake-up.
      queuedMore = false;
    }
    const auto askAgain = AskAfterSubmissions();
    std::optional<OutboxItem> item = outbox->Front(settings.Url);
    if (!item) {
      std::unique_lock lock(wakeMutex);
      // With nothing to ask after, the thread sleeps until a write or the stop; otherwise at the
      // latest until the next question is due.
      if (askAgain == std::chrono::steady_clock::time_point::max()) wake.wait(lock, [&] { return stopping || queuedMore; });
      else wake.wait_until(lock, askAgain, [&] { return stopping || queuedMore; });
      continue;
    }
    std::string body = item->Body;
    const std::string bodyFile = item->BodyFile.empty() ? std::string()
                                                        : (std::filesystem::path(RoundsFolder()) / item->BodyFile).string();
    if (!bodyFile.empty()) {
      std::ifstream in(bodyFile, std::ios::binary);
      if (!in) {
        Log::Error("A queued round to " + item->Path + " is gone from " + bodyFile + "; its score is not sent");
        // The item has to go, or it would stay at the front and block every write behind it.
        if (auto r = outbox->Done(item->Seq); !r) Log::Error(r.ErrorMessage());
        continue;
      }
      std::ostringstream bytes;
      bytes << in.rdbuf();
      body = bytes.str();
    }
    Answer a = Call(*delivery, item->Method, item->Path, body, bodyFile.empty() ? "application/json" : "application/octet-stream");
    // These may succeed later, 401 because Call has dropped the account and the next attempt
    // registers. Other failures, such as 400, would repeat for ever and hold up the queue.
    const bool transient = a.Status == 0 || a.Status == 401 || a.Status == 408 || a.Status == 429 || a.Status >= 500;
    if (a.Ok() || !transient) {
      if (!a.Ok()) Log::Error("The online service refused a queued write to " + item->Path + " (" + a.Failure + "); it is dropped");
      else if (!bodyFile.empty()) Watch(*item, a);
      // The item is removed before its file. A stop in between leaves only a stray file that Open
      // clears; the other order would leave an item whose round is gone.
      if (auto r = outbox->Done(item->Seq); !r) Log::Error(r.ErrorMessage());
      if (!bodyFile.empty()) {
        std::error_code ec;
        std::filesystem::remove(bodyFile, ec);
      }
      std::lock_guard lock(wakeMutex);
      // A refusal ends the outage too, since the service has answered.
      if (outage) {
        Log::Info("The online service at " + settings.Url + " answers again; queued writes are being delivered");
        outage = false;
      }
      delivered.notify_all();
      backoffMs = 0;
      continue;
    }
    if (a.Status == 429) {
      // Over the player's rate (a backlog after an outage): no outage, just slower.
      std::unique_lock lock(wakeMutex);
      if (quitting) ++attemptsSinceQuit;
      delivered.notify_all();
      // Waits at least one second even without Retry-After. Quitting does not shorten this wait,
      // only stopping does, and the backoff is left unchanged.
      wake.wait_for(lock, std::chrono::seconds(std::max(1, a.RetryAfterSeconds)), [&] { return stopping; });
      continue;
    }
    {
      std::lock_guard lock(wakeMutex);
      if (stopping) return;
      // Counted before the notification below, so that Close, waking up, sees both the outage and
      // the failed attempt and stops waiting.
      if (quitting) ++attemptsSinceQuit;
      // Warns once per outage, not on each retry.
      if (!outage) {
        Log::Warning("The online service at " + settings.Url + " cannot take writes now (" + a.Failure + "); " +
                     std::to_string(outbox->Size()) + " write(s) wait in " + outbox->FilePath() + " and are sent again");
        outage = true;
      }
      delivered.notify_all();
    }
    // Doubles up to RetryMostMs: a first value of 1000 gives 1000, 2000, 4000. The spread of a
    // quarter either way turns 1000 into 750 to 1250, so that many games do not retry in step.
    backoffMs = backoffMs == 0 ? settings.RetryFirstMs : std::min(settings.RetryMostMs, backoffMs * 2);
    std::uniform_int_distribution<int> spread(backoffMs * 3 / 4, backoffMs * 5 / 4);
    std::unique_lock lock(wakeMutex);
    // Quitting cuts the wait short for one attempt. If that fails, the counter is no longer 0 and
    // the loop waits normally until it is stopped.
    wake.wait_for(lock, std::chrono::milliseconds(spread(jitter)),
                  [&] { return stopping || (quitting && attemptsSinceQuit == 0); });
  }
}

}  // namespace engine
