#include "engine/time/Routine.h"

#include <new>

#include "engine/base/FreeLists.h"
#include "engine/time/Scheduler.h"

namespace engine {

// ---- frame memory ----

namespace {

constexpr std::size_t kGranule = 64;                              // bytes: frames are rounded up to this
constexpr std::size_t kClasses = 64;                              // frames up to 4 KiB are kept
constexpr std::size_t kKeptBytesPerClass = std::size_t(1) << 20;  // 256 of the largest frames

void* Itself(void* block) { return block; }
thread_local FreeLists<kClasses> framePool(kKeptBytesPerClass, &Itself);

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
  if (void* frame = framePool.Pop(c - 1, c * kGranule)) return frame;
  return ::operator new(c* kGranule);
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
  const std::size_t c = (size + kGranule - 1) / kGranule;
  if (!kPoolFrames || c == 0 || c > kClasses || !framePool.Push(c - 1, frame, c * kGranule)) ::operator delete(frame);
}

void Routine::ReserveFrames() {
  static thread_local bool reserved = false;
  if (!kPoolFrames || reserved) return;
  reserved = true;
  // 32 frames of each size up to 512 bytes: most routines of the game are that small.
  constexpr int kEach = 32;
  void* frames[kEach];
  for (std::size_t c = 1; c <= 8; ++c) {
    for (void*& f : frames) f = promise_type::operator new(c* kGranule);
    for (void* f : frames) promise_type::operator delete(f, c* kGranule);
  }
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
