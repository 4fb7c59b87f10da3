#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Game.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = app::ParseCommandLine(args);
  if (!options) {
    std::fprintf(stderr, "croquet: %s\n%s\n", options.ErrorMessage().c_str(), app::UsageLine().c_str());
    return 2;
  }
  switch (options->command) {
    case app::Options::Command::Help: std::printf("%s", app::HelpText().c_str()); return 0;
    case app::Options::Command::Version: std::printf("croquet %s\n", CROQUET_VERSION); return 0;
    case app::Options::Command::Play: break;
  }
  return app::RunGame(options.Value());
}
