// Registers every component type and asset loader with the engine, once at start-up.
#pragma once

namespace engine {
class Assets;
}

namespace app {

void RegisterAll(engine::Assets& assets);

}  // namespace app
