#include "engine/base/AllocationCounter.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

// Everything here may run inside malloc, before main and before this file's own initialisation
// (the dynamic loader allocates through the program's malloc once the C library is loaded):
// every variable is constant-initialised, the thread-local ones in the initial-exec model so
// that reading them never allocates. Counting is a thread's own increments and plain stores (no
// shared read-modify-write), so that it barely slows what a benchmark times; the process's
// totals are the sums over the threads, taken when asked.
namespace {

constexpr size_t kMaxThreads = 1024;
struct Slot {
  std::atomic<int> threadID{0};
  std::atomic<uint64_t> count{0};
  std::atomic<uint64_t> newCount{0};
};
Slot slots[kMaxThreads];
std::atomic<size_t> slotsUsed{0};
// Threads beyond kMaxThreads count here.
std::atomic<uint64_t> overflow{0};
std::atomic<uint64_t> overflowNew{0};
std::atomic<engine::AllocationHook> hook{nullptr};
__attribute__((tls_model("initial-exec"))) thread_local uint64_t threadAllocations = 0;
__attribute__((tls_model("initial-exec"))) thread_local uint64_t threadNewAllocations = 0;
__attribute__((tls_model("initial-exec"))) thread_local Slot* threadSlot = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool slotClaimed = false;

inline void Count(bool viaNew) {
  ++threadAllocations;
  threadNewAllocations += viaNew;
  if (!slotClaimed) {
    slotClaimed = true;
    const size_t i = slotsUsed.fetch_add(1, std::memory_order_acq_rel);
    if (i < kMaxThreads) {
      threadSlot = &slots[i];
      threadSlot->threadID.store(static_cast<int>(::gettid()), std::memory_order_release);
    }
  }
  if (threadSlot) {
    threadSlot->count.store(threadAllocations, std::memory_order_relaxed);
    threadSlot->newCount.store(threadNewAllocations, std::memory_order_relaxed);
  } else {
    overflow.fetch_add(1, std::memory_order_relaxed);
    overflowNew.fetch_add(viaNew, std::memory_order_relaxed);
  }
  if (engine::AllocationHook h = hook.load(std::memory_order_relaxed)) h();
}

template <class Read>
uint64_t Sum(Read read) {
  const size_t used = std::min(slotsUsed.load(std::memory_order_acquire), kMaxThreads);
  uint64_t n = 0;
  for (size_t i = 0; i < used; ++i) n += read(slots[i]);
  return n;
}

}  // namespace

namespace engine {

uint64_t AllocationCount() {
  return overflow.load(std::memory_order_relaxed) + Sum([](const Slot& s) { return s.count.load(std::memory_order_relaxed); });
}
uint64_t NewAllocationCount() {
  return overflowNew.load(std::memory_order_relaxed) +
         Sum([](const Slot& s) { return s.newCount.load(std::memory_order_relaxed); });
}
uint64_t ThreadAllocationCount() { return threadAllocations; }
void SetAllocationHook(AllocationHook h) { hook.store(h, std::memory_order_relaxed); }

size_t AllocationsByThread(ThreadAllocations* out, size_t capacity) {
  const size_t used = std::min(slotsUsed.load(std::memory_order_acquire), kMaxThreads);
  size_t rows = 0;
  for (size_t i = 0; i < used; ++i) {
    const int id = slots[i].threadID.load(std::memory_order_acquire);
    if (id == 0) continue;  // claimed a moment ago, not yet named
    if (rows < capacity) out[rows] = {id, slots[i].count.load(std::memory_order_relaxed)};
    ++rows;
  }
  return rows;
}

#ifdef CROQUET_SANITIZER_BUILD
bool CountsMalloc() { return false; }
#else
bool CountsMalloc() { return true; }
#endif

}  // namespace engine

#ifndef CROQUET_SANITIZER_BUILD

// The C library's allocator under its own names (glibc), which the replacements forward to; its
// free, malloc_usable_size and the rest therefore work unchanged on what they return. The C
// library and every other library call these through the program, so their allocations are
// counted here too.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);

void* malloc(size_t size) noexcept {
  Count(false);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  Count(false);
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept {
  if (size > 0) Count(false);  // a size of 0 frees
  return __libc_realloc(p, size);
}
void* reallocarray(void* p, size_t count, size_t size) noexcept {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, bytes);
}
void* memalign(size_t alignment, size_t size) noexcept {
  Count(false);
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  Count(false);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  Count(false);
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t size) noexcept {
  Count(false);
  return __libc_valloc(size);
}
void* pvalloc(size_t size) noexcept {
  Count(false);
  return __libc_pvalloc(size);
}
}  // extern "C"

namespace {
// operator new takes its memory past the counting malloc, so that it is counted once.
void* Take(size_t size) { return __libc_malloc(size); }
void* TakeAligned(size_t size, size_t alignment) { return __libc_memalign(alignment, size); }
}  // namespace

#else

// The sanitizer's malloc stays as it is and is not counted.
namespace {
void* Take(size_t size) { return std::malloc(size); }
void* TakeAligned(size_t size, size_t alignment) {
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
}  // namespace

#endif

// operator new, counted on its own too; every form of delete with it, so that allocation and
// release pair up (as sanitizers check).
namespace {
void* New(size_t size) {
  Count(true);
  return Take(size ? size : 1);
}
void* NewAligned(size_t size, std::align_val_t align) {
  Count(true);
  return TakeAligned(size ? size : 1, static_cast<size_t>(align));
}
}  // namespace

void* operator new(size_t size) {
  if (void* p = New(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = New(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return New(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return New(size); }
void* operator new(size_t size, std::align_val_t align) {
  if (void* p = NewAligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t align) {
  if (void* p = NewAligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept { return NewAligned(size, align); }
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept { return NewAligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
