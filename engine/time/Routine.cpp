#include "engine/time/Routine.h"

#include <new>

#include "engine/time/Scheduler.h"

namespace engine {

// ---- frame memory ----

namespace {

constexpr std::size_t kGranule = 64;     // bytes: frames are rounded up to this
constexpr std::size_t kClasses = 64;     // frames up to 4 KiB are kept
constexpr int kKeptPerClass = 256;

struct FreeFrame {
  FreeFrame* next;
};

struct FramePool {
  FreeFrame* heads[kClasses] = {};
  int counts[kClasses] = {};
  bool gone = false;
  ~FramePool() {
    gone = true;
    for (FreeFrame*& head : heads) {
      while (FreeFrame* f = head) {
        head = f->next;
        ::operator delete(f);
      }
    }
  }
};

thread_local FramePool framePool;

// Sanitizer builds allocate every frame afresh, so that a use after the end is still caught.
#ifdef CROQUET_SANITIZER_BUILD
constexpr bool kPoolFrames = false;
#else
constexpr bool kPoolFrames = true;
#endif

}  // namespace

void* Routine::promise_type::operator new(std::size_t size) {
  const std::size_t c = (size + kGranule - 1) / kGranule;
  if (!kPoolFrames || c == 0 || c > kClasses) return ::operator new(size);
  FramePool& pool = framePool;
  if (!pool.gone) {
    if (FreeFrame* f = pool.heads[c - 1]) {
      pool.heads[c - 1] = f->next;
      --pool.counts[c - 1];
      return f;
    }
  }
  return ::operator new(c * kGranule);
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
  const std::size_t c = (size + kGranule - 1) / kGranule;
  if (!kPoolFrames || c == 0 || c > kClasses) {
    ::operator delete(frame);
    return;
  }
  FramePool& pool = framePool;
  if (pool.gone || pool.counts[c - 1] >= kKeptPerClass) {
    ::operator delete(frame);
    return;
  }
  auto* f = static_cast<FreeFrame*>(frame);
  f->next = pool.heads[c - 1];
  pool.heads[c - 1] = f;
  ++pool.counts[c - 1];
}

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
  auto& p = h.promise();
  if (p.continuation) {
    // Hand control back to the awaiting routine; it becomes the entry's resume point again.
    if (p.entry) p.entry->resumePoint = p.continuation;
    return p.continuation;
  }
  return std::noop_coroutine();
}

std::coroutine_handle<> Routine::await_suspend(Handle parent) noexcept {
  auto& child = handle.promise();
  child.entry = parent.promise().entry;
  child.continuation = parent;
  if (child.entry) child.entry->resumePoint = handle;
  return handle;
}

void Routine::await_resume() {
  if (handle && handle.promise().exception) std::rethrow_exception(handle.promise().exception);
}

void NextFrame::await_suspend(Routine::Handle h) const noexcept {
  RoutineEntry* e = h.promise().entry;
  e->scheduler->BeginWait(e, h, WaitKind::NextFrame, 0.0);
}

void WaitForSeconds::await_suspend(Routine::Handle h) const noexcept {
  RoutineEntry* e = h.promise().entry;
  e->scheduler->BeginWait(e, h, WaitKind::Seconds, seconds);
}

void WaitForSecondsRealtime::await_suspend(Routine::Handle h) const noexcept {
  RoutineEntry* e = h.promise().entry;
  e->scheduler->BeginWait(e, h, WaitKind::SecondsRealtime, seconds);
}

void EndOfFrame::await_suspend(Routine::Handle h) const noexcept {
  RoutineEntry* e = h.promise().entry;
  e->scheduler->BeginWait(e, h, WaitKind::EndOfFrame, 0.0);
}

RoutineWaker SuspendExternally(Routine::Handle h) {
  RoutineEntry* e = h.promise().entry;
  e->scheduler->BeginWait(e, h, WaitKind::External, 0.0);
  return e->scheduler->MakeWaker(e);
}

void RoutineWaker::Wake() const {
  if (scheduler) scheduler->WakeExternal(id, generation);
}

}  // namespace engine
