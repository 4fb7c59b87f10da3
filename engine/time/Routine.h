// Routines: C++20 coroutines owned by a component, the way work that spans frames is written.
//
//   Routine Ball::ResetCollision() {
//     ...
//     co_await WaitForSeconds(TimeToHit);   // seconds of game time
//     ...
//   }
//   StartRoutine(ResetCollision());
//
// A routine runs synchronously up to its first wait. Waits: NextFrame() (resumes after the next
// frame's OnUpdate calls), WaitForSeconds(s) (game time, which stops while the time scale is 0),
// WaitForSecondsRealtime(s), EndOfFrame() (after the view of this frame is drawn), and another
// Routine (runs it to its end). An exception thrown inside a routine ends it (and the routines
// awaiting it) and is written to the error log.
#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

namespace engine {

class Scheduler;
struct RoutineEntry;

enum class WaitKind : uint8_t { None, NextFrame, Seconds, SecondsRealtime, EndOfFrame, External };

struct RoutineHandle {
  uint32_t id = 0;
  uint32_t generation = 0;
  explicit operator bool() const { return generation != 0; }
  bool operator==(const RoutineHandle&) const = default;
};

struct CallHandle {
  uint32_t id = 0;
  uint32_t generation = 0;
  explicit operator bool() const { return generation != 0; }
};

class [[nodiscard]] Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() const noexcept {}
  };

  struct promise_type {
    RoutineEntry* entry = nullptr;         // scheduler entry of the outermost routine
    std::coroutine_handle<> continuation;  // the routine awaiting this one, if any
    std::exception_ptr exception;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { exception = std::current_exception(); }
    // Frames come from per-thread free lists by size, so that a routine started again and
    // again (every stroke, every sound) reuses the memory of the one before.
    static void* operator new(std::size_t size);
    static void operator delete(void* frame, std::size_t size) noexcept;
  };
  /// Fills this thread's frame lists with the common small sizes, once (each scheduler asks), so
  /// that the first routines of a session do not reach the heap in play.
  static void ReserveFrames();

  Routine() = default;
  explicit Routine(Handle h) : handle(h) {}
  Routine(Routine&& o) noexcept : handle(std::exchange(o.handle, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle) handle.destroy();
      handle = std::exchange(o.handle, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle) handle.destroy();
  }

  /// Awaiting a routine from another routine runs it to its end.
  bool await_ready() const noexcept { return !handle || handle.done(); }
  std::coroutine_handle<> await_suspend(Handle parent) noexcept;
  void await_resume();

  Handle Release() { return std::exchange(handle, {}); }

 private:
  Handle handle;
};

/// Resumes the routine after the next frame's OnUpdate calls.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

/// Resumes the routine once `seconds` of game time (scaled by the time scale) have passed.
struct WaitForSeconds {
  float seconds;
  explicit WaitForSeconds(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

/// Resumes the routine once `seconds` of real time have passed.
struct WaitForSecondsRealtime {
  float seconds;
  explicit WaitForSecondsRealtime(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

/// Resumes the routine at the end of the current frame, after the view is drawn.
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

/// Lets code outside the scheduler (an asynchronous task's completion) resume a routine that
/// waits with WaitKind::External. Holding a waker is safe after the routine is gone.
class RoutineWaker {
 public:
  RoutineWaker() = default;
  /// Resumes the routine now, on the calling (main) thread, when it still waits externally.
  void Wake() const;
  explicit operator bool() const { return scheduler != nullptr; }

 private:
  friend class Scheduler;
  Scheduler* scheduler = nullptr;
  uint32_t id = 0;
  uint32_t generation = 0;
};

/// Suspends the calling routine until its waker is woken. Used to build awaitables for
/// asynchronous tasks: `registerWaker` receives the waker while the routine is suspended.
template <class F>
struct WaitExternal {
  F registerWaker;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Clang before 17 does not deduce aggregate template arguments on its own.
template <class F>
WaitExternal(F) -> WaitExternal<F>;

/// Suspends the routine externally and returns its waker (implementation of WaitExternal).
RoutineWaker SuspendExternally(Routine::Handle h);

template <class F>
void WaitExternal<F>::await_suspend(Routine::Handle h) {
  registerWaker(SuspendExternally(h));
}

}  // namespace engine
