// The world's routine and scheduled-call runner. Entries run in the order they were started;
// a routine that suspends during a phase is not resumed again in that same phase.
#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/time/Routine.h"

namespace engine {

class Component;

struct RoutineEntry {
  Scheduler* scheduler = nullptr;
  uint32_t id = 0;
  uint32_t generation = 0;
  const Component* owner = nullptr;
  Routine::Handle root;
  std::coroutine_handle<> resumePoint;
  WaitKind wait = WaitKind::None;
  double wakeTime = 0.0;
  uint64_t stamp = 0;  // phase counter when the wait began
  bool running = false;
  bool stopRequested = false;
  bool wakePending = false;  // woken externally while still running up to its wait
  bool alive = false;
};

class Scheduler {
 public:
  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  /// Clocks read when a wait begins and when a phase runs.
  void SetClocks(const double* gameTime, const double* realTime) {
    gameClock = gameTime;
    realClock = realTime;
  }

  RoutineHandle Start(const Component* owner, Routine routine);
  void Stop(RoutineHandle handle);
  void StopAllOf(const Component* owner);
  bool IsRunning(RoutineHandle handle) const;

  CallHandle Schedule(const Component* owner, std::function<void()> fn, double delay, double interval);
  void Cancel(CallHandle handle);
  void CancelAllOf(const Component* owner);

  /// Resumes the routines whose wait of `kind` is over. Seconds waits are tested against the
  /// game clock, realtime waits against the real clock.
  void RunPhase(WaitKind kind);
  /// Runs the scheduled calls that are due on the game clock.
  void RunCalls();

  size_t RoutineCount() const;

  // Used by the awaiters.
  void BeginWait(RoutineEntry* entry, std::coroutine_handle<> resume, WaitKind kind, double seconds);
  void Resume(RoutineEntry* entry);
  RoutineWaker MakeWaker(RoutineEntry* entry);
  void WakeExternal(uint32_t id, uint32_t generation);

 private:
  RoutineEntry* Find(uint32_t id, uint32_t generation) const;
  void Finish(RoutineEntry* entry);
  void Compact();

  std::vector<std::unique_ptr<RoutineEntry>> entries;  // in start order
  std::vector<std::unique_ptr<RoutineEntry>> spare;    // recycled entries, kept to avoid allocation
  uint32_t nextId = 1;
  uint64_t phaseCounter = 0;
  int depth = 0;  // nesting of RunPhase/Resume; compaction waits for 0
  bool needsCompact = false;

  struct ScheduledCall {
    uint32_t id;
    uint32_t generation;
    const Component* owner;
    std::function<void()> fn;
    double due;
    double interval;  // <= 0: once
    bool alive;
  };
  std::deque<ScheduledCall> calls;  // references stay valid while calls append more
  uint32_t nextCallId = 1;
  bool runningCalls = false;

  const double* gameClock = nullptr;
  const double* realClock = nullptr;
};

}  // namespace engine
