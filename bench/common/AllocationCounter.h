// Counts heap allocations made by the process (the global operator new is replaced in
// AllocationCounter.cpp; link that file into a benchmark to use this).
#pragma once

#include <cstdint>

namespace bench {

uint64_t AllocationCount();
/// Allocations made by the calling thread only (a frame's, without a worker thread's).
uint64_t ThreadAllocationCount();
/// Counts one allocation made outside operator new (a library's own allocator routed here).
void NoteAllocation();

/// Called on every allocation of any thread while set (nullptr: none). It runs inside operator
/// new: it must not allocate, and it must not be changed while other threads allocate.
using AllocationHook = void (*)();
void SetAllocationHook(AllocationHook hook);

/// Allocations made between construction and Count().
class AllocationScope {
 public:
  AllocationScope() : start(AllocationCount()) {}
  uint64_t Count() const { return AllocationCount() - start; }

 private:
  uint64_t start;
};

}  // namespace bench
