// Counts heap allocations made by the process (the global operator new is replaced in
// AllocationCounter.cpp; link that file into a benchmark to use this).
#pragma once

#include <cstdint>

namespace bench {

uint64_t AllocationCount();

/// Allocations made between construction and Count().
class AllocationScope {
 public:
  AllocationScope() : start(AllocationCount()) {}
  uint64_t Count() const { return AllocationCount() - start; }

 private:
  uint64_t start;
};

}  // namespace bench
