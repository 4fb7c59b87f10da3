/*
 * Clips writes to the CPU-side bytes and raises the version for each accepted write and each
 * release.
 */
#include "engine/render/GpuBuffer.h"

#include <algorithm>

#include "engine/render/Texture.h"

namespace engine {

GpuBuffer::GpuBuffer(size_t count, size_t stride, GpuBufferKind kind)
    : id(NextRenderResourceId()), count(count), stride(stride), kind(kind), bytes(count * stride) {}

void GpuBuffer::SetBytes(const void* data, size_t n, size_t byteOffset) {
  if (!valid || byteOffset >= bytes.size()) return;
  // Writing 12 bytes at offset 8 of a 16-byte buffer copies the first 8.
  n = std::min(n, bytes.size() - byteOffset);
  std::memcpy(bytes.data() + byteOffset, data, n);
  ++version;
}

void GpuBuffer::Release() {
  valid = false;
  bytes.clear();
  bytes.shrink_to_fit();
  ++version;
}

uint32_t GpuBuffer::Word(size_t index) const {
  // With 20 bytes, index 4 is read and index 5 gives 0.
  if ((index + 1) * 4 > bytes.size()) return 0;
  uint32_t w;
  std::memcpy(&w, bytes.data() + index * 4, 4);
  return w;
}

}  // namespace engine
