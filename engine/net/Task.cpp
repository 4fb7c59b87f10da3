#include "engine/net/Task.h"

#include "engine/base/Log.h"

namespace engine {

std::string DescribeException(const std::exception_ptr& exception) {
  if (!exception) return "no error";
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown error";
  }
}

namespace detail {
namespace {

// Only a task coroutine that never waited has no queue; it lives on the main thread, so its
// late continuations run at once, and a failing callback must not unwind into the caller.
void RunNow(Continuation& c) {
  try {
    c.Run();
  } catch (...) {
    Log::Error("A task continuation failed: " + DescribeException(std::current_exception()));
  }
}

}  // namespace

TaskStateBase::~TaskStateBase() {
  // A failure nobody awaited or looked at would otherwise vanish without a trace.
  if (exception && !observed.load(std::memory_order_relaxed))
    Log::Error("An asynchronous task failed and nobody awaited it: " + DescribeException(exception));
}

bool TaskStateBase::SetException(std::exception_ptr e) {
  std::unique_lock lock(mutex);
  if (IsCompleted()) return false;
  exception = std::move(e);
  Publish(lock);
  return true;
}

void TaskStateBase::Abandon() {
  std::unique_lock lock(mutex);
  if (IsCompleted()) return;
  exception = std::make_exception_ptr(TaskAbandoned());
  // Abandonment happens at shutdown; it is an error only for someone who still waits.
  observed.store(true, std::memory_order_relaxed);
  Publish(lock);
}

void TaskStateBase::Publish(std::unique_lock<std::mutex>& lock) {
  completed.store(true, std::memory_order_release);
  std::vector<Continuation> waiting = std::move(continuations);
  continuations.clear();
  std::shared_ptr<DispatchQueue> q = queue;
  lock.unlock();
  for (Continuation& c : waiting) {
    if (q) q->Post(std::move(c));
    else RunNow(c);
  }
}

bool TaskStateBase::AddContinuation(Continuation& c) {
  std::lock_guard lock(mutex);
  if (IsCompleted()) return false;
  continuations.push_back(std::move(c));
  return true;
}

void TaskStateBase::Schedule(Continuation c) {
  std::shared_ptr<DispatchQueue> q = Queue();
  if (q) q->Post(std::move(c));
  else RunNow(c);
}

void TaskStateBase::AdoptQueue(const std::shared_ptr<DispatchQueue>& q) {
  std::lock_guard lock(mutex);
  if (!queue) queue = q;
}

std::shared_ptr<DispatchQueue> TaskStateBase::Queue() const {
  std::lock_guard lock(mutex);
  return queue;
}

}  // namespace detail
}  // namespace engine
