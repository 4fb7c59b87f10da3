// A buffer of fixed-size elements for shaders (storage buffers) or indirect draw arguments.
// The data stays on the CPU as well, so the recording backend and tests can read it; the
// OpenGL backend uploads it whenever Version changes. Released buffers draw nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace engine {

enum class GpuBufferKind : int32_t {
  Structured = 0,        // a storage buffer read by shaders
  IndirectArguments = 1  // five 32-bit words per draw: index count, instance count, first index, base vertex, first instance
};

class GpuBuffer {
 public:
  /// `count` elements of `stride` bytes, zero-filled.
  GpuBuffer(size_t count, size_t stride, GpuBufferKind kind = GpuBufferKind::Structured);

  size_t Count() const { return count; }
  size_t Stride() const { return stride; }
  GpuBufferKind Kind() const { return kind; }
  /// False once released.
  bool IsValid() const { return valid; }

  /// Copies elements into the buffer from element `offset` on; data beyond the end is cut.
  template <class T>
  void SetData(std::span<const T> values, size_t offset = 0) {
    SetBytes(values.data(), values.size_bytes(), offset * stride);
  }
  template <class T>
  void SetData(const std::vector<T>& values, size_t offset = 0) {
    SetData(std::span<const T>(values), offset);
  }
  void SetBytes(const void* data, size_t bytes, size_t byteOffset = 0);
  /// Frees the data; the buffer stays invalid.
  void Release();

  const std::vector<std::byte>& Bytes() const { return bytes; }
  /// The 32-bit word at `index` (indirect arguments); 0 outside the data.
  uint32_t Word(size_t index) const;

  uint64_t Id() const { return id; }
  uint64_t Version() const { return version; }

 private:
  uint64_t id;
  uint64_t version = 1;
  size_t count;
  size_t stride;
  GpuBufferKind kind;
  bool valid = true;
  std::vector<std::byte> bytes;
};

}  // namespace engine
