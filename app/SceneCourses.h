// The courses a first scene leads to, read from the scene files alone: the command line checks
// course numbers and level IDs against them before anything starts.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Result.h"

namespace app {

/// The level IDs of the courses the game manager of `sceneName` plays, in order (the first is
/// course 1). A scene that loads the game scene in the background (the loading scene) leads to
/// the courses of "Game". An error names the file that cannot be read.
engine::Result<std::vector<std::string>> CourseIDsOfScene(const std::string& assetsDir, const std::string& sceneName);

}  // namespace app
