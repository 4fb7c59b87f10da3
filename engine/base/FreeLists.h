// Freed blocks kept by size class, for one thread, and handed out again before the heap is asked:
// the memory behind things made and ended again and again in play (routine frames, the physics
// engine's small blocks). A class keeps at most a given number of bytes; what it cannot keep goes
// back to the heap. The lists let go of their blocks when the thread ends, after which blocks are
// neither kept nor handed out.
#pragma once

#include <cstddef>
#include <new>

namespace engine {

template <std::size_t Classes>
class FreeLists {
 public:
  /// `heapBlock` gives what to return to operator delete for a kept block (the block itself
  /// unless it sits behind a header).
  using HeapBlockOf = void* (*)(void* block);

  FreeLists(std::size_t keptBytesPerClass, HeapBlockOf heapBlock) : limit(keptBytesPerClass), heapBlockOf(heapBlock) {}
  FreeLists(const FreeLists&) = delete;
  FreeLists& operator=(const FreeLists&) = delete;
  ~FreeLists() {
    gone = true;
    for (Free*& head : heads) {
      while (Free* b = head) {
        head = b->next;
        ::operator delete(heapBlockOf(b));
      }
    }
  }

  /// A kept block of class `c`, or null.
  void* Pop(std::size_t c, std::size_t bytes) {
    if (gone) return nullptr;
    Free* b = heads[c];
    if (!b) return nullptr;
    heads[c] = b->next;
    kept[c] -= bytes;
    return b;
  }
  /// Keeps a block of class `c` (`bytes` long); false when the class is full or the lists gone,
  /// and the caller frees it.
  bool Push(std::size_t c, void* block, std::size_t bytes) {
    if (gone || kept[c] + bytes > limit) return false;
    auto* b = static_cast<Free*>(block);
    b->next = heads[c];
    heads[c] = b;
    kept[c] += bytes;
    return true;
  }

 private:
  struct Free {
    Free* next;
  };
  Free* heads[Classes] = {};
  std::size_t kept[Classes] = {};
  std::size_t limit;
  HeapBlockOf heapBlockOf;
  bool gone = false;
};

}  // namespace engine
