#include "engine/time/Routine.h"

#include "engine/time/Scheduler.h"

namespace engine {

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
