// Registers every component type of the game, from every game folder, with the engine's
// registry. It lives above the game folders because it names them all.
#pragma once

namespace app {

void RegisterGameComponents();

}  // namespace app
