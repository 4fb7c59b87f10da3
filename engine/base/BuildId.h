// Which build of the game is running: recordings replay bit for bit only on the build that
// made them (the floating-point results of the game's code and of the physics library it is
// linked with), so a recording carries this and a replay checks it.
#pragma once

#include <string>

namespace engine {

/// The linker's build ID of the running program (a hash of its contents) in hex, then "-" and
/// eight hex digits hashed from the build IDs of the physics and maths libraries it runs with:
/// "7623f41e4e2a4385ae0a1c7463df33e57fe12da2-5c0e1a7b". "unknown" when the program has none.
/// Computed once.
const std::string& BuildId();

}  // namespace engine
