// Runs the continuations of completed tasks on the main thread. As a world service and system it
// dispatches once per frame, in OnAfterUpdate (frame phase 5, after the routines' frame wake-ups
// and the scheduled calls), so a routine awaiting a task resumes there. Without a world (the
// online commands), the owner calls Dispatch itself.
//
//   auto& dispatcher = engine::TaskDispatcher::For(world);
//   engine::TaskCompletionSource<int> done = dispatcher.MakeCompletion<int>();
//   worker.Post([done] { done.SetResult(42); });   // any thread
//   done.GetTask().Then([](const engine::Task<int>& t) { ... });  // next dispatch, main thread
#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/net/DispatchQueue.h"
#include "engine/net/Task.h"
#include "engine/scene/World.h"

namespace engine {

class TaskDispatcher final : public System {
 public:
  /// The thread that creates the dispatcher is its main thread. With a world, it registers as a
  /// system of that world and must be destroyed before it (World::Emplace does that).
  explicit TaskDispatcher(World* world = nullptr);
  /// Closes the queue: continuations still pending, and those posted later, are dropped; task
  /// coroutines waiting in them are destroyed and their tasks fail with TaskAbandoned.
  ~TaskDispatcher() override;
  TaskDispatcher(const TaskDispatcher&) = delete;
  TaskDispatcher& operator=(const TaskDispatcher&) = delete;

  /// The world's dispatcher, created (as a world-owned service) on first use. The first call
  /// adds a system: make it outside systems' callbacks (at start-up, or from a component).
  static TaskDispatcher& For(World& world);

  void OnAfterUpdate(World&) override { Dispatch(); }

  /// Runs every continuation posted so far, and those they post in turn (up to a bound, so a
  /// continuation that keeps re-posting cannot stall the frame). Main thread only; a call from
  /// inside a continuation does nothing. Returns the number run. Exceptions of callbacks are
  /// logged as errors. Allocates nothing when the queue is empty.
  size_t Dispatch();
  /// Blocks until a continuation is pending or `timeout` passes (loops without frames).
  bool WaitForWork(std::chrono::milliseconds timeout) { return queue->WaitForWork(timeout); }

  template <class T>
  TaskCompletionSource<T> MakeCompletion() const {
    return TaskCompletionSource<T>(queue);
  }
  const std::shared_ptr<DispatchQueue>& Queue() const { return queue; }
  bool IsMainThread() const { return std::this_thread::get_id() == mainThread; }

 private:
  World* world;
  std::shared_ptr<DispatchQueue> queue;
  std::vector<Continuation> draining;  // swapped with the queue's buffer; keeps its capacity
  std::thread::id mainThread;
  bool dispatching = false;
};

}  // namespace engine
