/*
 * Replaces the global allocation operators with malloc and free, and counts each allocation made
 * while at least one counter object is alive. The tallies are atomic because any thread may
 * allocate.
 */
#include "tests/engine/net/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> counters{0};
std::atomic<size_t> allocations{0};

// Returns null on failure and leaves throwing to the callers that must throw. Zero bytes become
// one, since malloc(0) may return null, which would look like running out of memory.
void* Allocate(std::size_t n) noexcept {
  if (counters.load(std::memory_order_relaxed) > 0) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
}  // namespace

namespace net_test {
// Zeroes a total shared by all counters, so a second one started while the first lives also
// restarts the first one's count.
AllocationCounter::AllocationCounter() {
  allocations = 0;
  ++counters;
}
AllocationCounter::~AllocationCounter() { --counters; }
size_t AllocationCounter::Count() const { return allocations.load(); }
}  // namespace net_test

// Every form is replaced, so that allocation and release always pair up (also under sanitizers).
void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
