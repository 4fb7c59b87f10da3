// The hand-over point between threads that complete tasks (the online platform's reply thread,
// workers) and the main thread that continues them. Any thread posts; the main thread takes
// everything at once in its TaskDispatcher. Once closed (the dispatcher is gone), posted
// continuations are dropped instead of run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

/// One piece of work to run on the main thread: either resuming a suspended task coroutine or
/// calling a function. Move-only. A coroutine that is dropped without being resumed (its queue
/// was closed) is destroyed with it, so that its locals are released rather than leaked.
class Continuation {
 public:
  Continuation() = default;
  static Continuation Resume(std::coroutine_handle<> handle);
  static Continuation Call(std::function<void()> callback);

  Continuation(Continuation&& other) noexcept;
  Continuation& operator=(Continuation&& other) noexcept;
  Continuation(const Continuation&) = delete;
  Continuation& operator=(const Continuation&) = delete;
  ~Continuation();

  /// Runs it (at most once; afterwards it is empty). Exceptions of a callback propagate.
  void Run();
  /// Gives up a coroutine without destroying it (it was resumed some other way).
  void Release() { handle = {}; }
  explicit operator bool() const { return handle || callback; }

 private:
  std::coroutine_handle<> handle;
  std::function<void()> callback;
};

class DispatchQueue {
 public:
  DispatchQueue();
  /// Thread-safe. After Close the continuation is dropped (on the calling thread).
  void Post(Continuation continuation);
  /// Moves every pending continuation into `out` (which must be empty) by swapping buffers, so
  /// that a frame with nothing to do allocates nothing.
  void TakeAll(std::vector<Continuation>& out);
  /// Blocks until something is pending, the queue is closed, or `timeout` passes. For loops
  /// without frames (commands, tests); returns whether something is pending.
  bool WaitForWork(std::chrono::milliseconds timeout);
  /// Drops everything pending and every later post. Idempotent.
  void Close();
  bool IsClosed() const;

 private:
  mutable std::mutex mutex;
  std::condition_variable posted;
  std::vector<Continuation> pending;
  bool closed = false;
};

}  // namespace engine
