// A background thread that runs posted functions one after another, in posting order: where the
// online services issue their platform requests, and the platform's reply thread.
//
//   engine::Worker worker("online");
//   engine::Task<int> t = worker.Run(dispatcher.Queue(), [] { return SlowThing(); });
//
// Stop (or destruction) runs what is already queued, then joins the thread. Posting afterwards
// fails; a task started by Run on a stopped worker fails with TaskAbandoned.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "engine/net/Task.h"

namespace engine {

class Worker {
 public:
  /// Starts the thread; `name` (up to 15 characters) shows in debuggers and profilers.
  explicit Worker(std::string name);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  /// Thread-safe. False (and the job is destroyed unrun) once the worker is stopping. A job's
  /// exception is logged as an error and does not end the thread.
  bool Post(std::function<void()> job);

  /// Runs `fn` (copyable) on the worker; the task yields its result or its exception, continued
  /// on the main thread of `queue`.
  template <class F>
  auto Run(const std::shared_ptr<DispatchQueue>& queue, F fn) -> Task<std::invoke_result_t<F&>>;

  /// Runs the jobs already queued and joins the thread. Idempotent. Must not be called from a
  /// job of this worker.
  void Stop();
  /// Blocks until no job is queued or running (tests, commands).
  void WaitUntilIdle();
  bool IsWorkerThread() const { return std::this_thread::get_id() == threadId; }

 private:
  // Owned jointly with the thread, so that a worker destroyed by one of its own jobs can let
  // its thread finish on its own.
  struct Shared {
    std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    bool busy = false;
  };
  static void Loop(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared;
  std::thread thread;
  std::thread::id threadId;
};

template <class F>
auto Worker::Run(const std::shared_ptr<DispatchQueue>& queue, F fn) -> Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  TaskCompletionSource<R> done(queue);
  Task<R> task = done.GetTask();
  // Not posted: the job and its source are destroyed here, which fails the task (abandoned).
  Post([done, fn = std::move(fn)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        done.SetResult();
      } else {
        done.SetResult(fn());
      }
    } catch (...) {
      done.SetException(std::current_exception());
    }
  });
  return task;
}

}  // namespace engine
