// Asynchronous tasks: results that arrive later, possibly on another thread, and are used on the
// main thread.
//
// A Task<T> completes exactly once, with a value or an exception. Whoever waits for it continues
// on the main thread, during the TaskDispatcher's dispatch (frame phase 5, OnAfterUpdate) that
// follows the completion — never on the completing thread:
//
//   Routine LevelPanel::Fill() {                       // an engine routine
//     auto entries = co_await leaderboard.GetEntries("3", 10, View::Combined);
//     ...                                              // main thread, a frame or more later
//   }
//   Task<int> Twice(Task<int> t) { co_return 2 * co_await t; }   // a task coroutine
//   task.Then([](const Task<int>& t) { ... });         // a plain callback
//
// Awaiting a task that failed rethrows its exception at the co_await: in a routine the routine
// machinery logs it as an error and ends the routine; in a task coroutine it fails that task.
//
// Producers complete tasks through a TaskCompletionSource, made with the queue of the dispatcher
// whose main thread continues them (TaskDispatcher::MakeCompletion). A source whose every copy
// is destroyed before completing fails its task with TaskAbandoned, so nobody waits forever.
//
// Task coroutines start at once on the calling thread and must only await Tasks; they run on the
// main thread between awaits. Their frames own themselves: dropping the returned Task does not
// cancel them. Pass their arguments by value (a reference parameter dangles across an await).
#pragma once

#include <atomic>
#include <cassert>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/net/DispatchQueue.h"
#include "engine/time/Routine.h"

namespace engine {

/// The failure of a task whose producer went away without completing it (the worker or the
/// platform shut down, the world was destroyed while a task coroutine waited).
class TaskAbandoned : public std::runtime_error {
 public:
  TaskAbandoned() : std::runtime_error("the asynchronous operation was abandoned before it completed") {}
};

/// The text of an exception for a log line.
std::string DescribeException(const std::exception_ptr& exception);

template <class T>
class Task;
template <class T>
class TaskCompletionSource;

namespace detail {

// The completion state shared by a task, its producers and its waiters. Thread-safe.
class TaskStateBase {
 public:
  explicit TaskStateBase(std::shared_ptr<DispatchQueue> queue) : queue(std::move(queue)) {}
  TaskStateBase(const TaskStateBase&) = delete;
  TaskStateBase& operator=(const TaskStateBase&) = delete;
  ~TaskStateBase();

  bool IsCompleted() const { return completed.load(std::memory_order_acquire); }
  bool IsFaulted() const { return IsCompleted() && exception != nullptr; }
  /// Valid once completed.
  const std::exception_ptr& Exception() const { return exception; }
  void MarkObserved() { observed.store(true, std::memory_order_relaxed); }
  void RethrowIfFaulted() const {
    if (exception) std::rethrow_exception(exception);
  }

  /// Completes with a failure; false (and nothing changes) when already completed.
  bool SetException(std::exception_ptr e);
  /// Completes with TaskAbandoned, which is not reported when nobody observes it.
  void Abandon();

  /// Registers `c` to be posted when the task completes and takes it (true); false when the task
  /// has completed already, in which case `c` is left untouched for the caller to handle.
  bool AddContinuation(Continuation& c);
  /// Posts `c` to this task's queue, or runs it at once when the task has none (a task coroutine
  /// that completed without ever waiting; it lives on the main thread).
  void Schedule(Continuation c);
  /// A task coroutine continues on the queue of the first task it waits for.
  void AdoptQueue(const std::shared_ptr<DispatchQueue>& q);
  std::shared_ptr<DispatchQueue> Queue() const;

 protected:
  // Called with `lock` held and the result already stored: publishes the completion, releases
  // the lock and posts the waiters.
  void Publish(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex;
  std::atomic<bool> completed{false};
  std::atomic<bool> observed{false};
  std::exception_ptr exception;

 private:
  std::shared_ptr<DispatchQueue> queue;
  std::vector<Continuation> continuations;
};

template <class T>
class TaskState final : public TaskStateBase {
 public:
  using TaskStateBase::TaskStateBase;
  template <class U>
  bool SetValue(U&& v) {
    std::unique_lock lock(mutex);
    if (IsCompleted()) return false;
    value.emplace(std::forward<U>(v));
    Publish(lock);
    return true;
  }
  const T& Value() const { return *value; }

 private:
  std::optional<T> value;
};

template <>
class TaskState<void> final : public TaskStateBase {
 public:
  using TaskStateBase::TaskStateBase;
  bool SetValue() {
    std::unique_lock lock(mutex);
    if (IsCompleted()) return false;
    Publish(lock);
    return true;
  }
};

template <class T>
struct TaskPromise;

// Keeps the task alive while copies of its completion source exist; the last copy to go fails
// a task that is still pending.
template <class T>
struct SourceToken {
  std::shared_ptr<TaskState<T>> state;
  SourceToken() = default;
  SourceToken(const SourceToken&) = delete;
  SourceToken& operator=(const SourceToken&) = delete;
  ~SourceToken() {
    if (state && !state->IsCompleted()) state->Abandon();
  }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using ValueType = T;
  using promise_type = detail::TaskPromise<T>;

  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state(std::move(s)) {}

  bool IsValid() const { return state != nullptr; }
  bool IsCompleted() const { return state && state->IsCompleted(); }
  bool IsFaulted() const { return state && state->IsFaulted(); }
  /// The failure, once completed; null for a success.
  std::exception_ptr Exception() const {
    assert(IsCompleted() && "a task's exception is read only once it has completed");
    state->MarkObserved();
    return state->Exception();
  }
  /// The value of a completed task (a reference into the task); rethrows its exception.
  decltype(auto) Result() const {
    assert(IsCompleted() && "a task's result is read only once it has completed");
    state->MarkObserved();
    state->RethrowIfFaulted();
    if constexpr (!std::is_void_v<T>) return static_cast<const T&>(state->Value());
  }

  /// Calls `callback(const Task<T>&)` on the main thread at the dispatch after completion (also
  /// when it has completed already). An exception of the callback is logged as an error.
  template <class F>
  void Then(F&& callback) const;

  struct Awaiter {
    std::shared_ptr<detail::TaskState<T>> state;

    bool await_ready() const noexcept { return state->IsCompleted(); }
    // From an engine routine: suspends it externally; the completion wakes it on the main thread.
    void await_suspend(Routine::Handle routine) {
      WaitExternal wait{[s = state.get()](RoutineWaker waker) {
        Continuation wake = Continuation::Call([waker] { waker.Wake(); });
        // Completed in the meantime: the scheduler resumes it as soon as it has suspended.
        if (!s->AddContinuation(wake)) waker.Wake();
      }};
      wait.await_suspend(routine);
    }
    // From a task coroutine: resumed from the dispatch queue.
    template <class P>
    bool await_suspend(std::coroutine_handle<detail::TaskPromise<P>> coroutine) {
      coroutine.promise().State().AdoptQueue(state->Queue());
      Continuation resume = Continuation::Resume(coroutine);
      if (state->AddContinuation(resume)) return true;
      resume.Release();  // completed meanwhile: carry on without suspending
      return false;
    }
    T await_resume() const {
      state->MarkObserved();
      state->RethrowIfFaulted();
      if constexpr (!std::is_void_v<T>) return state->Value();
    }
  };

  Awaiter operator co_await() const noexcept {
    assert(state && "awaiting an empty task");
    return Awaiter{state};
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state;
};

/// The producer's side of a task. Copies share one task; completing it twice is a programmer's
/// error (an assertion in debug builds; ignored otherwise, the first result stays).
template <class T>
class TaskCompletionSource {
 public:
  explicit TaskCompletionSource(std::shared_ptr<DispatchQueue> queue) : token(std::make_shared<detail::SourceToken<T>>()) {
    token->state = std::make_shared<detail::TaskState<T>>(std::move(queue));
    assert(token->state->Queue() && "a completion source needs the queue of a dispatcher");
  }

  Task<T> GetTask() const { return Task<T>(token->state); }

  template <class U = T>
  requires(!std::is_void_v<U>) void SetResult(U&& value) const {
    [[maybe_unused]] bool first = token->state->SetValue(std::forward<U>(value));
    assert(first && "a task completes only once");
  }
  void SetResult() const requires std::is_void_v<T> {
    [[maybe_unused]] bool first = token->state->SetValue();
    assert(first && "a task completes only once");
  }
  void SetException(std::exception_ptr e) const {
    [[maybe_unused]] bool first = token->state->SetException(std::move(e));
    assert(first && "a task completes only once");
  }
  bool IsCompleted() const { return token->state->IsCompleted(); }

 private:
  std::shared_ptr<detail::SourceToken<T>> token;
};

namespace detail {

template <class T>
struct TaskPromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>(nullptr);

  TaskPromiseBase() = default;
  TaskPromiseBase(const TaskPromiseBase&) = delete;
  TaskPromiseBase& operator=(const TaskPromiseBase&) = delete;
  // Destroyed while suspended (its queue was closed): fail the task so its waiters are released.
  ~TaskPromiseBase() {
    if (!state->IsCompleted()) state->Abandon();
  }

  Task<T> get_return_object() { return Task<T>(state); }
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { state->SetException(std::current_exception()); }
  TaskStateBase& State() { return *state; }
};

template <class T>
struct TaskPromise : TaskPromiseBase<T> {
  template <class U>
  void return_value(U&& value) {
    this->state->SetValue(std::forward<U>(value));
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase<void> {
  void return_void() { state->SetValue(); }
};

}  // namespace detail

template <class T>
template <class F>
void Task<T>::Then(F&& callback) const {
  assert(state && "Then on an empty task");
  state->MarkObserved();
  Continuation c = Continuation::Call([s = state, fn = std::forward<F>(callback)]() mutable {
    const Task<T> task(s);
    fn(task);
  });
  if (!state->AddContinuation(c)) state->Schedule(std::move(c));
}

}  // namespace engine
