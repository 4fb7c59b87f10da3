// Where the game finds its assets and keeps its data.
#pragma once

#include <string>

namespace app {

/// The data directory: the option when given, else $CROQUET_DATA_DIR, else $XDG_DATA_HOME/croquet,
/// else ~/.local/share/croquet.
std::string DataDirectory(const std::string& option);
/// The assets folder: $CROQUET_ASSETS_DIR when set, else the source tree's assets/.
std::string AssetsDirectory();

}  // namespace app
