#include "engine/net/Worker.h"

#include <pthread.h>

#include <cassert>

#include "engine/base/Log.h"

namespace engine {

Worker::Worker(std::string name) : shared(std::make_shared<Shared>()) {
  shared->name = std::move(name);
  thread = std::thread([s = shared] { Loop(s); });
  threadId = thread.get_id();
  std::string shortName = shared->name.substr(0, 15);
  pthread_setname_np(thread.native_handle(), shortName.c_str());
}

Worker::~Worker() {
  if (IsWorkerThread()) {
    // Destroyed by one of its own jobs (its last owner went away there): joining would
    // deadlock. The thread runs what is queued and ends by itself.
    {
      std::lock_guard lock(shared->mutex);
      shared->stopping = true;
      shared->wake.notify_all();
    }
    thread.detach();
    return;
  }
  Stop();
}

bool Worker::Post(std::function<void()> job) {
  std::lock_guard lock(shared->mutex);
  if (shared->stopping) return false;
  shared->jobs.push_back(std::move(job));
  shared->wake.notify_one();
  return true;
}

void Worker::Stop() {
  assert(!IsWorkerThread() && "a worker cannot stop itself from one of its jobs");
  {
    std::lock_guard lock(shared->mutex);
    shared->stopping = true;
    shared->wake.notify_all();
  }
  if (thread.joinable()) thread.join();
}

void Worker::WaitUntilIdle() {
  std::unique_lock lock(shared->mutex);
  shared->idle.wait(lock, [&] { return shared->jobs.empty() && !shared->busy; });
}

void Worker::Loop(const std::shared_ptr<Shared>& s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    s->wake.wait(lock, [&] { return s->stopping || !s->jobs.empty(); });
    if (s->jobs.empty()) break;  // stopping, and everything queued has run
    std::function<void()> job = std::move(s->jobs.front());
    s->jobs.pop_front();
    s->busy = true;
    lock.unlock();
    try {
      job();
    } catch (...) {
      Log::Error("A background job of " + s->name + " failed: " + DescribeException(std::current_exception()));
    }
    job = nullptr;  // its captures are released outside the lock too
    lock.lock();
    s->busy = false;
    if (s->jobs.empty()) s->idle.notify_all();
  }
  s->idle.notify_all();
}

}  // namespace engine
