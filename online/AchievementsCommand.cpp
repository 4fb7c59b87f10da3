/*
 * Opens the platform's database, asks for the achievement definitions and then the user's
 * progress, and prints the two joined by name. The platform answers through callbacks, which
 * AskAndWait turns into blocking calls with a time limit. Nothing is printed to out until both
 * replies have arrived without an error, so a failure leaves only a message on err.
 */
#include "online/AchievementsCommand.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <iomanip>
#include <map>
#include <ostream>

#include "engine/net/OnlinePlatform.h"

namespace Achievement {
namespace {

// Issues one request and waits for its reply (there is no frame loop in a command).
template <class T, class Issue>
engine::PlatformReply<T> AskAndWait(Issue issue) {
  // Shared with the callback, because a reply may still come after the wait has given up; the
  // promise then still exists and the late value goes unread.
  auto promise = std::make_shared<std::promise<engine::PlatformReply<T>>>();
  std::future<engine::PlatformReply<T>> future = promise->get_future();
  issue([promise](engine::PlatformReply<T> reply) { promise->set_value(std::move(reply)); });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    engine::PlatformReply<T> timedOut;
    // A timeout takes the form of an error reply, so the caller handles it like any failure the
    // platform reports; the caller looks at the message, which therefore must not be empty.
    timedOut.IsError = true;
    timedOut.Error.Message = "the online platform did not answer";
    return timedOut;
  }
  return future.get();
}

std::string LocalTime(int64_t secondsSince1970) {
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The format gives 19 characters for a four-digit year, such as "2000-01-31 08:05:09", which
  // fits with its terminator.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

std::string AchievementsCommandUsage() { return "usage: croquet achievements"; }

int RunAchievementsCommand(const std::string& databasePath, const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err) {
  if (!args.empty()) {
    err << "croquet achievements: unexpected argument '" << args.front() << "'\n" << AchievementsCommandUsage() << "\n";
    return 2;
  }
  // With an error code passed, exists does not throw on a file system error; the result is then
  // false and the path is treated as missing.
  std::error_code ec;
  const bool exists = std::filesystem::exists(databasePath, ec);
  auto opened = engine::OnlinePlatform::Open(exists ? databasePath : ":memory:");
  if (!opened) {
    err << "croquet achievements: " << opened.ErrorMessage() << "\n";
    return 1;
  }
  engine::OnlinePlatform& platform = *opened.Value();
  platform.Initialize();
  auto definitions = AskAndWait<std::vector<engine::AchievementDefinition>>(
      [&](auto reply) { platform.GetAllAchievementDefinitions(std::move(reply)); });
  auto progress = AskAndWait<std::vector<engine::AchievementProgress>>(
      [&](auto reply) { platform.GetAllAchievementProgress(std::move(reply)); });
  // A non-empty message marks a failed request. Both have been made by now, and if both failed
  // only the definitions' message is printed.
  for (const auto* failed : {&definitions.Error, &progress.Error}) {
    if (!failed->Message.empty()) {
      err << "croquet achievements: " << failed->Message << "\n";
      return 1;
    }
  }
  std::map<std::string, engine::AchievementProgress> byName;
  for (const auto& p : progress.Data.value_or(std::vector<engine::AchievementProgress>{})) byName[p.Name] = p;

  const engine::OnlineUser& user = platform.LocalUser();
  out << "achievements of " << user.DisplayName << " (" << user.ID << ")\n";
  for (const auto& d : definitions.Data.value_or(std::vector<engine::AchievementDefinition>{})) {
    // A definition without a progress record still gets its line, from a record with only the name
    // filled in.
    engine::AchievementProgress p = byName.count(d.Name) ? byName[d.Name] : engine::AchievementProgress{d.Name};
    // Counting goes on past the target (rounds played after it was reached); show it reached.
    uint64_t count = d.Type == engine::AchievementType::Simple ? (p.IsUnlocked ? 1 : 0) : p.Count;
    // With a target of 10, a count of 13 prints as "10/10". A target of 0 sets no limit.
    if (d.Target > 0 && count > d.Target) count = d.Target;
    // setw affects only the next item written, so count and target are joined into one string to
    // be padded as a single column.
    out << std::left << std::setw(30) << d.Name << std::right << std::setw(12)
        << (std::to_string(count) + "/" + std::to_string(d.Target)) << "  " << std::left << std::setw(8)
        << (p.IsUnlocked ? "unlocked" : "locked") << std::right << "  " << (p.IsUnlocked ? LocalTime(p.UnlockTime) : "-") << "\n";
  }
  return 0;
}

}  // namespace Achievement
