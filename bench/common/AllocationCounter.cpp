/*
 * Replaces the global allocation operators with versions that count each request and then take
 * memory from the C library. The throwing, nothrow and aligned forms of new pass through one
 * helper, which raises a process-wide total and a per-thread one and then runs the optional hook.
 * Allocators that bypass these operators can report through the same helper.
 */
#include "bench/common/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> allocations{0};
// Constant-initialised, so reading it needs no thread-local set-up (safe inside operator new).
thread_local uint64_t threadAllocations = 0;
bench::AllocationHook hook = nullptr;

// Runs before the memory is requested, so a failed allocation is counted too.
inline void Count() {
  allocations.fetch_add(1, std::memory_order_relaxed);
  ++threadAllocations;
  if (hook) hook();
}
}  // namespace

namespace bench {
uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }
uint64_t ThreadAllocationCount() { return threadAllocations; }
void NoteAllocation() { Count(); }
void SetAllocationHook(AllocationHook h) { hook = h; }
}  // namespace bench

void* operator new(std::size_t size) {
  Count();
  // A zero-byte request becomes one byte, since malloc(0) may return null and would be mistaken
  // for failure.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  Count();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  Count();
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  Count();
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, std::align_val_t align) {
  Count();
  const std::size_t a = static_cast<std::size_t>(align);
  // aligned_alloc wants a multiple of the alignment: 40 bytes at 32 become 71 / 32 * 32 = 64.
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
// Forwards without calling Count itself, so an array is counted once.
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
