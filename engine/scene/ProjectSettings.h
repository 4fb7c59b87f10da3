// Project-wide settings read once at start-up from assets/project.json: the names of the 32
// layers, the physics step and which layer pairs do not collide.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/base/Result.h"
#include "engine/time/Time.h"

namespace engine {

class World;

struct ProjectSettings {
  float FixedTimestep = static_cast<float>(kDefaultFrameSeconds);
  std::vector<std::pair<std::string, std::string>> IgnoredLayerPairs;
};

/// Reads the settings file (asset path) and applies layers and the physics step to the world.
Result<ProjectSettings> LoadProjectSettings(World& world, const std::string& assetPath = "project.json");

}  // namespace engine
