// Counts heap allocations made on any thread while a counter is alive (the global operator new
// is replaced in AllocationCounter.cpp, a file of its own so that the compiler never sees the
// replacements inlined into their callers).
#pragma once

#include <cstddef>

namespace net_test {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  size_t Count() const;
};

}  // namespace net_test
