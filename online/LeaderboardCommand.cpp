/*
 * Checks the command's words, reads the level's entries through OculusLeaderboard and prints them
 * as a table. All arguments are checked before the database is opened, so a bad one returns 2
 * without touching it. The read is an asynchronous task whose continuations need the dispatcher,
 * so the command pumps that itself until the task completes or 30 seconds have passed. The outcome
 * is then tested in order: not completed, faulted, result.
 */
#include "online/LeaderboardCommand.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <ostream>

#include "engine/net/OnlinePlatform.h"
#include "engine/net/TaskDispatcher.h"
#include "online/OculusLeaderboard.h"

namespace Leaderboard {
namespace {

constexpr int kMaxLimit = 1000;

const char* ViewName(View view) {
  switch (view) {
    case View::Combined: return "combined";
    case View::Surrounding: return "surrounding";
    case View::Top: return "top";
  }
  // Reached only by a value outside the enum, as each listed view returns above.
  return "?";
}

// Display names come from other players: keep them from breaking the one-line-per-entry layout.
std::string Printable(const std::string& text) {
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
  // negative, count as less than 0x20 and turn into '?'. As it is, only control characters are
  // replaced, one '?' per byte.
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

// Returns the exit code for a bad argument, so callers can report and leave in one statement.
int Usage(std::ostream& err, const std::string& message) {
  err << "croquet leaderboard: " << message << "\n" << LeaderboardCommandUsage() << "\n";
  return 2;
}

}  // namespace

std::string LeaderboardCommandUsage() {
  return "usage: croquet leaderboard LEVEL_ID [--view combined|top|surrounding] [--limit N]";
}

int RunLeaderboardCommand(const std::string& databasePath, const std::vector<std::string>& args, std::ostream& out,
                          std::ostream& err, const std::vector<std::string>& levelIDs) {
  std::string levelID;
  bool haveLevel = false;
  View view = View::Combined;
  int limit = 10;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--view" || a == "--limit") {
      if (i + 1 >= args.size()) return Usage(err, a + " expects a value");
      // Steps over the value so that the loop does not take it for a level ID. When an option is
      // given twice, the last value holds.
      const std::string& value = args[++i];
      if (a == "--view") {
        if (value == "combined") view = View::Combined;
        else if (value == "top") view = View::Top;
        else if (value == "surrounding") view = View::Surrounding;
        else return Usage(err, "--view expects combined, top or surrounding, got '" + value + "'");
      } else {
        size_t used = 0;
        int n = 0;
        try {
          n = std::stoi(value, &used);
        } catch (...) {
          used = 0;
        }
        // stoi stops at the first character that is not a digit, so used must cover the whole
        // word: "12abc" gives 12 with used 3 of 5 and is refused. For "abc" stoi throws and used
        // is 0. An empty value also throws and there used equals the size, but n is still 0 and
        // fails the lower bound.
        if (used != value.size() || n < 1 || n > kMaxLimit)
          return Usage(err, "--limit expects a whole number from 1 to " + std::to_string(kMaxLimit) + ", got '" + value + "'");
        limit = n;
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage(err, "unknown option '" + a + "'");
    } else if (haveLevel) {
      return Usage(err, "one level ID only, got '" + levelID + "' and '" + a + "'");
    } else {
      levelID = a;
      haveLevel = true;
    }
  }
  if (!haveLevel) return Usage(err, "a level ID is needed");
  // An empty list means the caller gave no IDs to check against, so any level ID is accepted.
  if (!levelIDs.empty() && std::find(levelIDs.begin(), levelIDs.end(), levelID) == levelIDs.end()) {
    std::string known;
    for (const std::string& id : levelIDs) known += (known.empty() ? "" : ", ") + id;
    return Usage(err, "no course has the level ID '" + Printable(levelID) + "'; the level IDs are " + known);
  }

  std::error_code ec;
  const bool exists = std::filesystem::exists(databasePath, ec);
  // The path is passed on only if the file exists, so asking about a missing one does not create
  // it.
  auto opened = engine::OnlinePlatform::Open(exists ? databasePath : ":memory:");
  if (!opened) {
    err << "croquet leaderboard: " << opened.ErrorMessage() << "\n";
    return 1;
  }
  engine::OnlinePlatform& platform = *opened.Value();
  engine::TaskDispatcher dispatcher;
  // Declared outside the block because it is read after the leaderboard object has been destroyed.
  engine::Task<std::vector<Entry>> task;
  {
    OculusLeaderboard leaderboard(platform, dispatcher);
    task = leaderboard.GetEntries(levelID, limit, view);
    // No frames here: continuations run as they arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!task.IsCompleted() && std::chrono::steady_clock::now() < deadline) {
      // Waits in short steps so that the loop gets back to its deadline test even when no work
      // arrives.
      dispatcher.WaitForWork(std::chrono::milliseconds(50));
      dispatcher.Dispatch();
    }
  }
  if (!task.IsCompleted()) {
    err << "croquet leaderboard: the online platform did not answer\n";
    return 1;
  }
  if (task.IsFaulted()) {
    err << "croquet leaderboard: " << engine::DescribeException(task.Exception()) << "\n";
    return 1;
  }
  const std::vector<Entry>& entries = task.Result();
  out << "leaderboard level_" << Printable(levelID) << " (" << ViewName(view) << ", limit " << limit << ")\n";
  if (entries.empty()) out << "(no entries)\n";
  // std::left stays in force until changed, so std::right is set again after the name; without it
  // the score and the next row's rank would line up on the left. A name longer than 24 characters
  // is not cut and pushes its score to the right.
  for (const Entry& e : entries)
    out << std::setw(6) << e.Rank << "  " << std::left << std::setw(24) << Printable(e.PlayerName) << std::right << " "
        << std::setw(12) << e.Score << "\n";
  return 0;
}

}  // namespace Leaderboard
