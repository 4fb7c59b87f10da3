// Bullet's memory. Bullet allocates and frees small blocks whenever an object joins or leaves
// its world (a broadphase proxy and tree nodes each time), which the game does in play: the
// racket's hitting body is switched off until the ball rests, the racket is put away and taken
// again. Freed blocks are kept here in free lists by size and given out again, so that play
// reaches the heap only when it needs more blocks than it ever had. Installed before main, for
// every Bullet object of the process; sanitizer builds keep Bullet's own allocator, so that a use
// after free is still caught. The first physics world of a thread fills the lists ahead
// (ReserveBulletMemory, about 0.7 MB).
#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "engine/base/FreeLists.h"
#include "engine/physics/BulletBridge.h"

namespace engine {
namespace {

// Blocks of 2^k bytes, k from kMinShift to kMaxShift; larger ones go to the heap each time.
constexpr int kMinShift = 5;
constexpr int kMaxShift = 16;
constexpr int kClasses = kMaxShift - kMinShift + 1;
constexpr uint32_t kUnpooled = 0xFFFFFFFFu;
// At most this many bytes kept per size class and thread.
constexpr size_t kKeptBytesPerClass = size_t(1) << 20;

// Before every block; 16 bytes, so that blocks stay 16-byte aligned as Bullet asks.
struct alignas(16) Header {
  uint32_t sizeClass;
  void* raw;  // what the heap returned
};
static_assert(sizeof(Header) == 16);

void* HeapBlockOf(void* block) { return (static_cast<Header*>(block) - 1)->raw; }
thread_local FreeLists<kClasses> pool(kKeptBytesPerClass, &HeapBlockOf);

int SizeClass(size_t size) {
  int k = kMinShift;
  while (k <= kMaxShift && (size_t(1) << k) < size) ++k;
  return k <= kMaxShift ? k - kMinShift : -1;
}

void* Allocate(size_t size, int alignment) {
  const int c = alignment <= 16 ? SizeClass(size) : -1;
  if (c < 0) {
    // Unpooled: room for the header and any alignment.
    const size_t align = alignment > 16 ? size_t(alignment) : 16;
    char* raw = static_cast<char*>(::operator new(size + align + sizeof(Header)));
    auto start = reinterpret_cast<uintptr_t>(raw + sizeof(Header));
    start = (start + align - 1) & ~(uintptr_t(align) - 1);
    auto* h = reinterpret_cast<Header*>(start) - 1;
    h->sizeClass = kUnpooled;
    h->raw = raw;
    return reinterpret_cast<void*>(start);
  }
  if (void* block = pool.Pop(size_t(c), size_t(1) << (c + kMinShift))) return block;
  char* raw = static_cast<char*>(::operator new((size_t(1) << (c + kMinShift)) + sizeof(Header)));
  auto* h = reinterpret_cast<Header*>(raw);
  h->sizeClass = uint32_t(c);
  h->raw = raw;
  return raw + sizeof(Header);
}

void Free(void* block) {
  if (!block) return;
  Header* h = static_cast<Header*>(block) - 1;
  const uint32_t c = h->sizeClass;
  if (c == kUnpooled || !pool.Push(c, block, size_t(1) << (c + kMinShift))) ::operator delete(h->raw);
}

struct Installer {
  Installer() {
#ifndef CROQUET_SANITIZER_BUILD
    btAlignedAllocSetCustomAligned(&Allocate, &Free);
    installed = true;
#endif
  }
  bool installed = false;
};

const Installer installer;

}  // namespace

void ReserveBulletMemory() {
  // Once per thread: enough small blocks for a course's broadphase, contacts and solver, so that
  // the first course of a session does not reach the heap in play as its world fills up.
  static thread_local bool reserved = false;
  if (!installer.installed || reserved) return;
  reserved = true;
  struct Batch {
    size_t bytes;
    int count;
  };
  constexpr Batch kBatches[] = {{32, 512},   {64, 2048}, {128, 1024}, {256, 512}, {512, 256},
                                {1024, 256}, {2048, 32}, {4096, 16},  {8192, 8},  {16384, 4}};
  size_t most = 0;
  for (const Batch& b : kBatches) most = std::max(most, size_t(b.count));
  std::vector<void*> blocks;
  blocks.reserve(most);
  for (const Batch& b : kBatches) {
    blocks.clear();
    for (int i = 0; i < b.count; ++i) blocks.push_back(Allocate(b.bytes, 16));
    for (void* block : blocks) Free(block);
  }
}

}  // namespace engine
