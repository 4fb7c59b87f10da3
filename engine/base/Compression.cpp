/*
 * Packs and unpacks byte strings with zlib. Compress works in one call on a buffer of worst-case
 * size, while Decompress, which can't know the final size, inflates in a loop into a growing
 * string and sorts out the kinds of failure after the loop.
 */
#include "engine/base/Compression.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace engine {

std::string Compress(std::string_view data) {
  // The worst-case size, so the output always fits; compress2 then sets `size` to the length
  // really written.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    return {};  // only out of memory; the caller's data was in memory a moment ago
  out.resize(size);
  return out;
}

Result<std::string> Decompress(std::string_view compressed, size_t maxBytes) {
  if (compressed.size() > std::numeric_limits<uInt>::max()) return Error{"the compressed data is too large"};
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Error{"the decompressor could not start"};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  int status = Z_OK;
  while (status == Z_OK) {
    // One byte more than maxBytes may be produced: that tells data that exactly fills the limit
    // from data that exceeds it.
    if (out.size() >= maxBytes + 1) break;
    // Starts with 64 KiB and then doubles the output, up to the limit. With maxBytes 100000 the
    // steps are 65536 and 34465 bytes.
    const size_t room = std::min<size_t>(std::max<size_t>(out.size(), 1 << 16), maxBytes + 1 - out.size());
    const size_t before = out.size();
    out.resize(before + room);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    z.avail_out = static_cast<uInt>(room);
    status = inflate(&z, Z_NO_FLUSH);
    out.resize(before + room - z.avail_out);
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // input used up before the end
  }
  const size_t leftover = z.avail_in;
  inflateEnd(&z);
  // Checked before the status: a loop stopped at the limit can leave Z_OK, which would otherwise
  // be reported as cut short.
  if (out.size() > maxBytes) return Error{"the data grows beyond " + std::to_string(maxBytes) + " bytes"};
  if (status == Z_DATA_ERROR) return Error{"the compressed data is damaged"};
  if (status != Z_STREAM_END) return Error{"the compressed data is cut short"};
  if (leftover != 0) return Error{"there are bytes after the compressed data"};
  return out;
}

}  // namespace engine
