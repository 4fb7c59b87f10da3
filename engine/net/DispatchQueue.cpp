#include "engine/net/DispatchQueue.h"

#include <utility>

namespace engine {

Continuation Continuation::Resume(std::coroutine_handle<> handle) {
  Continuation c;
  c.handle = handle;
  return c;
}

Continuation Continuation::Call(std::function<void()> callback) {
  Continuation c;
  c.callback = std::move(callback);
  return c;
}

Continuation::Continuation(Continuation&& other) noexcept
    : handle(std::exchange(other.handle, {})), callback(std::move(other.callback)) {
  other.callback = nullptr;
}

Continuation& Continuation::operator=(Continuation&& other) noexcept {
  if (this != &other) {
    if (handle) handle.destroy();
    handle = std::exchange(other.handle, {});
    callback = std::move(other.callback);
    other.callback = nullptr;
  }
  return *this;
}

Continuation::~Continuation() {
  if (handle) handle.destroy();
}

void Continuation::Run() {
  if (handle) {
    std::exchange(handle, {}).resume();
  } else if (callback) {
    // Moved out first: the callback may destroy what owns this continuation.
    std::function<void()> fn = std::move(callback);
    callback = nullptr;
    fn();
  }
}

DispatchQueue::DispatchQueue() { pending.reserve(64); }

void DispatchQueue::Post(Continuation continuation) {
  {
    std::lock_guard lock(mutex);
    if (!closed) {
      pending.push_back(std::move(continuation));
      posted.notify_all();
      return;
    }
  }
  // Closed: `continuation` is destroyed here, outside the lock (it may post again).
}

void DispatchQueue::TakeAll(std::vector<Continuation>& out) {
  std::lock_guard lock(mutex);
  out.swap(pending);
}

bool DispatchQueue::WaitForWork(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  posted.wait_for(lock, timeout, [&] { return closed || !pending.empty(); });
  return !pending.empty();
}

void DispatchQueue::Close() {
  std::vector<Continuation> dropped;
  {
    std::lock_guard lock(mutex);
    closed = true;
    dropped.swap(pending);
    posted.notify_all();
  }
  // Destroyed outside the lock: a dropped coroutine's locals may post to this queue again.
  dropped.clear();
}

bool DispatchQueue::IsClosed() const {
  std::lock_guard lock(mutex);
  return closed;
}

}  // namespace engine
