// Builds the world with every facility the options ask for and runs the frame loop.
#pragma once

#include "app/CommandLine.h"

namespace app {

/// Runs the game; returns the process exit status.
int RunGame(const Options& options);

}  // namespace app
