/*
 * Reads a file in binary mode, so its bytes arrive untranslated, and reports failures as an Error
 * beginning with the path.
 */
#include "engine/base/Files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace engine {

Result<std::string> ReadWholeFile(const std::string& path) {
  std::error_code ec;
  // With an error code this doesn't throw; a missing path is left for the open to report.
  if (std::filesystem::is_directory(path, ec)) return Error{path + ": is a directory; expected a file"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{path + ": cannot be opened for reading"};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Error{path + ": cannot be read"};
  return text.str();
}

}  // namespace engine
