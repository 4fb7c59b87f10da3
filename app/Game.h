// Builds the world with every facility the options ask for and runs the frame loop.
#pragma once

#include <chrono>

#include "app/CommandLine.h"

namespace app {

/// Runs the game; returns the process exit status. With CROQUET_REPORT_STARTUP set it prints how
/// long after `launched` (the program passes the moment it was started) the first frame finished.
int RunGame(const Options& options, std::chrono::steady_clock::time_point launched = std::chrono::steady_clock::now());

}  // namespace app
