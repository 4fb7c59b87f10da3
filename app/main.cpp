#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Game.h"
#include "app/Paths.h"
#include "app/QuitSignal.h"
#include "app/SceneCourses.h"
#include "engine/base/BuildId.h"
#include "engine/net/OnlinePlatform.h"
#include "online/AchievementsCommand.h"
#include "online/LeaderboardCommand.h"

namespace {

// Start-up is measured from here: taken while the program is initialised, before main (loading
// its shared libraries before that takes about a millisecond).
const std::chrono::steady_clock::time_point launched = std::chrono::steady_clock::now();

// `croquet leaderboard ...` and `croquet achievements`: read what the online stand-in holds.
// --data-dir may stand anywhere among their words.
int RunOnlineCommand(std::vector<std::string> args) {
  std::string word = args.front();
  args.erase(args.begin());
  std::string dataDirOption;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data-dir" || args[i].rfind("--data-dir=", 0) == 0) {
      if (args[i] == "--data-dir") {
        if (i + 1 >= args.size()) {
          std::fprintf(stderr, "croquet: --data-dir needs a directory\n");
          return 2;
        }
        dataDirOption = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      } else {
        dataDirOption = args[i].substr(11);
        args.erase(args.begin() + static_cast<long>(i));
      }
      break;
    }
  }
  std::string db = (std::filesystem::path(app::DataDirectory(dataDirOption)) / engine::OnlinePlatform::kDefaultFileName).string();
  if (word == "leaderboard") {
    // The level IDs of the game's courses; when the scene files cannot be read, any ID is asked.
    auto ids = app::CourseIDsOfScene(app::AssetsDirectory(), "Game");
    return Leaderboard::RunLeaderboardCommand(db, args, std::cout, std::cerr, ids ? ids.Value() : std::vector<std::string>{});
  }
  return Achievement::RunAchievementsCommand(db, args, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "leaderboard" || args[0] == "achievements")) return RunOnlineCommand(args);
  auto options = app::ParseCommandLine(args);
  if (!options) {
    std::fprintf(stderr, "croquet: %s\n%s\n", options.ErrorMessage().c_str(), app::UsageLine().c_str());
    return 2;
  }
  switch (options->command) {
    case app::Options::Command::Help: std::printf("%s", app::HelpText().c_str()); return 0;
    case app::Options::Command::Version: std::printf("croquet %s build %s\n", CROQUET_VERSION, engine::BuildId().c_str()); return 0;
    case app::Options::Command::Play: break;
  }
  app::InstallQuitSignalHandlers();
  return app::RunGame(options.Value(), launched);
}
