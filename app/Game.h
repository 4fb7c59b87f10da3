// Builds the world with every facility the options ask for and runs the frame loop.
#pragma once

#include <chrono>
#include <functional>

#include "app/CommandLine.h"

namespace engine {
class World;
}

namespace app {

/// Called with the running game's world once its scene has loaded, and with null before the
/// world goes: tests watch a game that RunGame keeps to itself through it.
using WorldWatch = std::function<void(engine::World*)>;

/// Runs the game; returns the process exit status. With CROQUET_REPORT_STARTUP set it prints how
/// long after `launched` (the program passes the moment it was started) the first frame finished.
int RunGame(const Options& options, std::chrono::steady_clock::time_point launched = std::chrono::steady_clock::now(),
            const WorldWatch& watch = {});

}  // namespace app
