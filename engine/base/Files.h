// Reading a whole file that outside input names (an asset, an input script).
#pragma once

#include <string>

#include "engine/base/Result.h"

namespace engine {

/// The bytes of the file at `path`. Fails with "<path>: ..." for a directory (which opens
/// like an empty file on Linux), a file that cannot be opened, or a read that fails.
Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace engine
