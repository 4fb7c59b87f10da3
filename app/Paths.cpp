/*
 * Picks the game's directories from an ordered chain of settings; no directory is created or
 * checked here.
 */
#include "app/Paths.h"

#include <cstdlib>
#include <filesystem>

namespace app {

std::string DataDirectory(const std::string& option) {
  if (!option.empty()) return option;
  // A variable set to an empty string counts as unset, so the search goes on.
  if (const char* d = std::getenv("CROQUET_DATA_DIR"); d && *d) return d;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return (std::filesystem::path(x) / "croquet").string();
  if (const char* h = std::getenv("HOME"); h && *h) return (std::filesystem::path(h) / ".local/share/croquet").string();
  return "croquet-data";
}

std::string AssetsDirectory() {
  if (const char* a = std::getenv("CROQUET_ASSETS_DIR"); a && *a) return a;
  return CROQUET_ASSETS_DIR;
}

}  // namespace app
