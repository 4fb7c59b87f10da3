/*
 * Runs coroutines and delayed callbacks on the world's two clocks. Start takes over a coroutine
 * and runs it to its first wait; the awaiters record that wait through BeginWait, and RunPhase or
 * WakeExternal later hands the entry to Resume. Finish destroys an ended coroutine, but its entry
 * leaves the list only in Compact, once no Resume or RunPhase is on the stack. Scheduled calls are
 * kept apart, in a queue that RunCalls works through. Until SetClocks is called, both clocks read
 * as 0.
 */
#include "engine/time/Scheduler.h"

#include <algorithm>
#include <string>

#include "engine/base/Log.h"

namespace engine {

Scheduler::Scheduler() {
  entries.reserve(64);
  spare.reserve(64);
  // Entries made ahead: a scene runs a few dozen routines at once, and a new high in play
  // would otherwise make one then.
  for (int i = 0; i < 48; ++i) spare.push_back(std::make_unique<RoutineEntry>());
  Routine::ReserveFrames();
}

Scheduler::~Scheduler() {
  for (auto& e : entries) {
    if (e->alive && e->root) e->root.destroy();
  }
}

RoutineHandle Scheduler::Start(const Component* owner, Routine routine) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  std::unique_ptr<RoutineEntry> fresh;
  if (!spare.empty()) {
    fresh = std::move(spare.back());
    spare.pop_back();
  } else {
    fresh = std::make_unique<RoutineEntry>();
  }
  RoutineEntry* e = fresh.get();
  // Read before the reset below clears it, so a recycled entry moves on: one that last had
  // generation 3 restarts with 4. A new entry gets 1, because 0 marks an empty handle.
  uint32_t gen = e->generation + 1;
  *e = RoutineEntry{};
  e->scheduler = this;
  e->id = nextId++;
  e->generation = gen;
  e->owner = owner;
  e->root = h;
  e->resumePoint = h;
  e->alive = true;
  // Must be set before the first resume, since the awaiters reach the scheduler through this
  // pointer without checking it.
  h.promise().entry = e;
  entries.push_back(std::move(fresh));
  RoutineHandle handle{e->id, e->generation};
  Resume(e);
  return handle;
}

RoutineEntry* Scheduler::Find(uint32_t id, uint32_t generation) const {
  for (auto& e : entries) {
    if (e->alive && e->id == id && e->generation == generation) return e.get();
  }
  return nullptr;
}

bool Scheduler::IsRunning(RoutineHandle handle) const { return Find(handle.id, handle.generation) != nullptr; }

size_t Scheduler::RoutineCount() const {
  size_t n = 0;
  for (auto& e : entries) n += e->alive ? 1 : 0;
  return n;
}

void Scheduler::Stop(RoutineHandle handle) {
  RoutineEntry* e = Find(handle.id, handle.generation);
  if (!e) return;
  if (e->running) {
    e->stopRequested = true;  // destroyed once it suspends; a frame cannot destroy itself
  } else {
    Finish(e);
  }
}

void Scheduler::StopAllOf(const Component* owner) {
  for (size_t i = 0; i < entries.size(); ++i) {
    RoutineEntry* e = entries[i].get();
    if (!e->alive || e->owner != owner) continue;
    if (e->running) e->stopRequested = true;
    else Finish(e);
  }
}

void Scheduler::Finish(RoutineEntry* e) {
  if (!e->alive) return;
  // Cleared before the frame is destroyed, so a destructor in that frame that stops this same
  // routine finds nothing to end.
  e->alive = false;
  if (e->root) {
    auto& p = e->root.promise();
    // Logged before destroy(), which frees the promise that holds the exception. A failure in an
    // awaited routine arrives here too, rethrown by await_resume in its parent.
    if (p.exception) {
      try {
        std::rethrow_exception(p.exception);
      } catch (const std::exception& ex) {
        Log::Error(std::string("A routine failed: ") + ex.what());
      } catch (...) {
        Log::Error("A routine failed with an unknown error");
      }
    }
    e->root.destroy();
    e->root = {};
  }
  e->resumePoint = {};
  needsCompact = true;
  if (depth == 0) Compact();
}

// With A alive, B ended and C alive, C moves to slot 1 and B goes to spare. Waiting for depth 0
// keeps RunPhase's index valid while routines end under it.
void Scheduler::Compact() {
  if (depth != 0 || !needsCompact) return;
  needsCompact = false;
  // In place and in order (std::stable_partition would take a temporary buffer): finished
  // entries go to the spare list, whose capacity is kept, so ending a routine allocates nothing.
  size_t kept = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i]->alive) {
      if (kept != i) entries[kept] = std::move(entries[i]);
      ++kept;
    } else {
      spare.push_back(std::move(entries[i]));
    }
  }
  entries.resize(kept);
}

void Scheduler::BeginWait(RoutineEntry* e, std::coroutine_handle<> resume, WaitKind kind, double seconds) {
  e->resumePoint = resume;
  e->wait = kind;
  // A wait begun during phase 6 is stamped 6, so phase 6 skips it and phase 7 is the first that
  // can resume it.
  e->stamp = phaseCounter;
  if (kind == WaitKind::Seconds) e->wakeTime = (gameClock ? *gameClock : 0.0) + seconds;
  else if (kind == WaitKind::SecondsRealtime) e->wakeTime = (realClock ? *realClock : 0.0) + seconds;
}

void Scheduler::Resume(RoutineEntry* e) {
  e->running = true;
  ++depth;
  do {
    e->wait = WaitKind::None;
    e->wakePending = false;
    e->resumePoint.resume();
  } while (e->wakePending && !e->stopRequested && e->root && !e->root.done() && e->wait == WaitKind::External);
  --depth;
  e->running = false;
  if (e->stopRequested || !e->root || e->root.done()) Finish(e);
  else if (e->wait == WaitKind::None) Finish(e);  // suspended without a wait: nothing can resume it
  if (depth == 0) Compact();
}

void Scheduler::RunPhase(WaitKind kind) {
  uint64_t phaseStamp = ++phaseCounter;
  double game = gameClock ? *gameClock : 0.0;
  double real = realClock ? *realClock : 0.0;
  ++depth;
  for (size_t i = 0; i < entries.size(); ++i) {
    RoutineEntry* e = entries[i].get();
    if (!e->alive || e->running || e->stamp >= phaseStamp) continue;
    bool due = false;
    if (kind == WaitKind::NextFrame) {
      // The frame phase also serves timed waits, so that start order decides among them.
      due = e->wait == WaitKind::NextFrame || (e->wait == WaitKind::Seconds && game >= e->wakeTime) ||
            (e->wait == WaitKind::SecondsRealtime && real >= e->wakeTime);
    } else {
      due = e->wait == kind;
    }
    if (due) Resume(e);
  }
  --depth;
  Compact();
}

RoutineWaker Scheduler::MakeWaker(RoutineEntry* e) {
  RoutineWaker w;
  w.scheduler = this;
  w.id = e->id;
  w.generation = e->generation;
  return w;
}

void Scheduler::WakeExternal(uint32_t id, uint32_t generation) {
  RoutineEntry* e = Find(id, generation);
  // A waker does nothing once its routine has ended or waits for something other than an external
  // wake.
  if (!e || e->wait != WaitKind::External) return;
  if (e->running) e->wakePending = true;  // woken before it finished suspending
  else Resume(e);
}

CallHandle Scheduler::Schedule(const Component* owner, std::function<void()> fn, double delay, double interval) {
  double now = gameClock ? *gameClock : 0.0;
  CallHandle h{nextCallId++, 1};
  calls.push_back(ScheduledCall{h.id, h.generation, owner, std::move(fn), now + delay, interval, true});
  return h;
}

// Only marks the call; RunCalls erases it after its loop, so a callback can cancel itself without
// destroying the function being run.
void Scheduler::Cancel(CallHandle handle) {
  for (auto& c : calls) {
    if (c.id == handle.id && c.generation == handle.generation) c.alive = false;
  }
}

void Scheduler::CancelAllOf(const Component* owner) {
  for (auto& c : calls) {
    if (c.owner == owner) c.alive = false;
  }
}

void Scheduler::RunCalls() {
  double now = gameClock ? *gameClock : 0.0;
  runningCalls = true;
  // Index-based: a call may schedule further calls (appended, run from the next frame on).
  size_t n = calls.size();
  for (size_t i = 0; i < n; ++i) {
    if (!calls[i].alive || calls[i].due > now) continue;
    ScheduledCall& c = calls[i];
    if (c.interval > 0.0) {
      c.due += c.interval;
      // With an interval of 0.5 and a call due at 10.0, running at 10.2 makes the next due 10.5;
      // running at 12.0 makes it 12.5, skipping the missed times.
      if (c.due <= now) c.due = now + c.interval;  // never run a backlog
    } else {
      c.alive = false;
    }
    c.fn();
  }
  runningCalls = false;
  std::erase_if(calls, [](const ScheduledCall& c) { return !c.alive; });
}

}  // namespace engine
