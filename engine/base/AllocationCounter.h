// Counts the process's heap allocations, per thread and in all: malloc, calloc, realloc, the
// aligned forms, and operator new. For tests and benchmarks only: linking the
// engine_allocation_counter target replaces the C library's allocation functions and operator
// new for the whole program (they forward to the C library's own allocator), so it never goes
// into the game.
//
//   engine::AllocationScope scope;
//   world.RunFrame(dt);
//   EXPECT_EQ(scope.Count(), 0u);
//
// In sanitizer builds the sanitizer owns malloc: only operator new is counted there
// (CountsMalloc() says which).
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

/// Allocations made by every thread of the process so far.
uint64_t AllocationCount();
/// Of these, those made through operator new: the C++ code's, without the C libraries' (an
/// OpenGL driver's, for one, which allocates for every frame it draws).
uint64_t NewAllocationCount();
/// Allocations made by the calling thread only (a frame's, without a worker thread's).
uint64_t ThreadAllocationCount();
/// Whether malloc and its kin are counted (false in sanitizer builds: operator new only).
bool CountsMalloc();

/// Called on every allocation of any thread while set (nullptr: none). It runs inside malloc:
/// it must not allocate, and it must not be changed while other threads allocate.
using AllocationHook = void (*)();
void SetAllocationHook(AllocationHook hook);

/// One thread's allocations so far, by its kernel thread ID (see /proc/self/task).
struct ThreadAllocations {
  int ThreadID = 0;
  uint64_t Count = 0;
};
/// Copies the table of every thread that has allocated (ended threads stay in it) into `out`,
/// up to `capacity` rows, and returns the number of rows there are. Allocates nothing.
size_t AllocationsByThread(ThreadAllocations* out, size_t capacity);

/// Allocations made by any thread between construction and Count() (NewCount(): through
/// operator new).
class AllocationScope {
 public:
  AllocationScope() : start(AllocationCount()), startNew(NewAllocationCount()) {}
  uint64_t Count() const { return AllocationCount() - start; }
  uint64_t NewCount() const { return NewAllocationCount() - startNew; }

 private:
  uint64_t start;
  uint64_t startNew;
};

}  // namespace engine
