#include "engine/net/TaskDispatcher.h"

#include <cassert>

#include "engine/base/Log.h"

namespace engine {
namespace {

// Continuations that post more continuations (a task coroutine completing wakes its awaiter)
// are run in the same dispatch, pass after pass, up to this many passes per frame.
constexpr int kMaxPasses = 16;

}  // namespace

TaskDispatcher::TaskDispatcher(World* w)
    : world(w), queue(std::make_shared<DispatchQueue>()), mainThread(std::this_thread::get_id()) {
  draining.reserve(64);
  if (world) world->AddSystem(*this);
}

TaskDispatcher::~TaskDispatcher() {
  if (world) world->RemoveSystem(*this);
  queue->Close();
}

TaskDispatcher& TaskDispatcher::For(World& world) {
  if (TaskDispatcher* existing = world.Get<TaskDispatcher>()) return *existing;
  return world.Emplace<TaskDispatcher>(&world);
}

size_t TaskDispatcher::Dispatch() {
  assert(IsMainThread() && "tasks are dispatched on the main thread");
  if (dispatching) return 0;
  dispatching = true;
  size_t ran = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    queue->TakeAll(draining);
    if (draining.empty()) break;
    for (Continuation& c : draining) {
      try {
        c.Run();
      } catch (...) {
        Log::Error("A task continuation failed: " + DescribeException(std::current_exception()));
      }
      ++ran;
    }
    draining.clear();
  }
  dispatching = false;
  return ran;
}

}  // namespace engine
