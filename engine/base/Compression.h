// Compression of files the game keeps and sends (recordings of rounds): zlib's format, whose
// checksum also tells a damaged file from a good one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/base/Result.h"

namespace engine {

std::string Compress(std::string_view data);
/// The data `compressed` holds. Fails for data that is not zlib's, is cut short or damaged
/// (its checksum), has bytes after its end, or would grow beyond `maxBytes` (the limit stops a
/// small hostile file that inflates without end).
Result<std::string> Decompress(std::string_view compressed, size_t maxBytes);

}  // namespace engine
