/*
 * Checks how tasks, routines and worker threads hand results back to the thread that dispatches. A
 * completion may come from another thread, but callbacks and suspended coroutines wait in the
 * dispatcher's queue until it is dispatched. World::RunFrame does that for the dispatcher obtained
 * through TaskDispatcher::For, while the tests that have no world use a dispatcher of their own.
 * The rest covers what happens when the world, the source or the worker goes away first, and that
 * dispatching does not allocate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/AllocationCounter.h"
#include "engine/base/Log.h"
#include "engine/net/Task.h"
#include "engine/net/TaskDispatcher.h"
#include "engine/net/Worker.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {

constexpr double kFrame = 1.0 / 90.0;

struct Host : Component {
  CROQUET_COMPONENT(Host, "TaskTestHost")
};

// Collects error messages for as long as it lives, with console output off. The sink holds this
// object's address, and the mutex guards the list because messages may be logged from other
// threads.
struct ErrorCapture {
  std::vector<std::string> errors;
  std::mutex mutex;
  int id;
  ErrorCapture() {
    Log::SetConsoleEnabled(false);
    id = Log::AddSink([this](LogLevel level, std::string_view text) {
      std::lock_guard lock(mutex);
      if (level == LogLevel::Error) errors.emplace_back(text);
    });
  }
  ~ErrorCapture() {
    Log::RemoveSink(id);
    Log::SetConsoleEnabled(true);
  }
  std::vector<std::string> Errors() {
    std::lock_guard lock(mutex);
    return errors;
  }
};

// The journal shows how far the routine got: a failed task throws at the co_await, so "got" is not
// written. The vector must outlive the routine, which keeps only a pointer.
Routine AwaitInto(Task<int> task, std::vector<std::string>* journal) {
  journal->push_back("before");
  int v = co_await task;
  journal->push_back("got " + std::to_string(v));
}

// The task is taken by value, so the coroutine owns a copy while it is suspended. With a result of
// 3, Twice gives 6 and TwiceOfTwice 12.
Task<int> Twice(Task<int> task) { co_return 2 * co_await task; }
Task<int> TwiceOfTwice(Task<int> task) { co_return co_await Twice(task) * 2; }

// The world comes first because the dispatcher and the host are both obtained from it.
struct TaskTest : ::testing::Test {
  World world;
  TaskDispatcher& dispatcher = TaskDispatcher::For(world);
  Host& host = world.CreateObject("host").AddComponent<Host>();
};

}  // namespace

TEST_F(TaskTest, CompletionOnAnotherThreadContinuesOnceOnTheMainThreadAtTheNextDispatch) {
  TaskCompletionSource<int> done = dispatcher.MakeCompletion<int>();
  int calls = 0, seen = 0;
  std::thread::id ranOn;
  done.GetTask().Then([&](const Task<int>& t) {
    ++calls;
    seen = t.Result();
    ranOn = std::this_thread::get_id();
  });
  // Joining here ensures that the completion has happened, so a count of zero afterwards is down
  // to the missing dispatch and not to timing.
  std::thread([done] { done.SetResult(7); }).join();
  EXPECT_EQ(calls, 0) << "neither on the completing thread nor before the dispatch";

  world.RunFrame(kFrame);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  // A callback added after completion also waits for the dispatch.
  int late = 0;
  done.GetTask().Then([&](const Task<int>&) { ++late; });
  EXPECT_EQ(late, 0);
  world.RunFrame(kFrame);
  world.RunFrame(kFrame);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(late, 1);
}

TEST_F(TaskTest, ASecondCompletionIsAProgrammerErrorAndNeverReplacesTheFirst) {
  TaskCompletionSource<int> done = dispatcher.MakeCompletion<int>();
  done.SetResult(1);
  // In a debug build the statement runs and dies in a child process; in a release build it runs
  // right here. The checks below therefore also show that the first result survives a second
  // completion.
  EXPECT_DEBUG_DEATH(done.SetResult(2), "completes only once");
  EXPECT_DEBUG_DEATH(done.SetException(std::make_exception_ptr(std::runtime_error("x"))), "completes only once");
  EXPECT_EQ(done.GetTask().Result(), 1);
  EXPECT_FALSE(done.GetTask().IsFaulted());
}

TEST_F(TaskTest, ARoutineAwaitingATaskResumesDuringTheFrameAfterCompletion) {
  std::vector<std::string> journal;
  TaskCompletionSource<int> done = dispatcher.MakeCompletion<int>();
  host.StartRoutine(AwaitInto(done.GetTask(), &journal));
  world.RunFrame(kFrame);
  EXPECT_EQ(journal, std::vector<std::string>{"before"}) << "waits without blocking the frame";

  done.SetResult(5);
  EXPECT_EQ(journal.size(), 1u);
  world.RunFrame(kFrame);
  EXPECT_EQ(journal, (std::vector<std::string>{"before", "got 5"}));

  // A task that has completed already does not suspend the routine at all.
  journal.clear();
  host.StartRoutine(AwaitInto(done.GetTask(), &journal));
  // No frame has run since StartRoutine, so the routine went through to its end inside that call.
  EXPECT_EQ(journal, (std::vector<std::string>{"before", "got 5"}));
}

TEST_F(TaskTest, AFailedTaskRethrowsInTheAwaitingRoutineWhichLogsAndEnds) {
  ErrorCapture log;
  std::vector<std::string> journal;
  TaskCompletionSource<int> done = dispatcher.MakeCompletion<int>();
  // Through two task coroutines: the failure travels up to the routine.
  host.StartRoutine(AwaitInto(TwiceOfTwice(done.GetTask()), &journal));
  done.SetException(std::make_exception_ptr(std::runtime_error("no reply")));
  world.RunFrame(kFrame);
  EXPECT_EQ(journal, std::vector<std::string>{"before"}) << "the routine ended at the await";
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_NE(log.Errors()[0].find("no reply"), std::string::npos) << log.Errors()[0];
}

TEST_F(TaskTest, TaskCoroutinesChainAndDeliverTheirValues) {
  TaskCompletionSource<int> done = dispatcher.MakeCompletion<int>();
  Task<int> result = TwiceOfTwice(done.GetTask());
  EXPECT_FALSE(result.IsCompleted());
  std::thread([done] { done.SetResult(3); }).join();
  world.RunFrame(kFrame);
  ASSERT_TRUE(result.IsCompleted()) << "the whole chain continues within one dispatch";
  EXPECT_EQ(result.Result(), 12);
}

TEST(TaskLifetime, CompletingAfterTheWorldIsGoneNeitherCrashesNorLeaks) {
  std::vector<std::string> journal;
  // Declared outside the block so that the source outlives the world and its dispatcher. It is
  // optional because it can only be made once the dispatcher exists.
  std::optional<TaskCompletionSource<int>> done;
  Task<int> chained;
  int thenCalls = 0;
  {
    World world;
    TaskDispatcher& dispatcher = TaskDispatcher::For(world);
    Host& host = world.CreateObject("host").AddComponent<Host>();
    done.emplace(dispatcher.MakeCompletion<int>());
    host.StartRoutine(AwaitInto(done->GetTask(), &journal));
    chained = Twice(done->GetTask());
    done->GetTask().Then([&](const Task<int>&) { ++thenCalls; });
    world.RunFrame(kFrame);
  }
  std::thread([&] { done->SetResult(1); }).join();
  EXPECT_EQ(journal, std::vector<std::string>{"before"});
  EXPECT_EQ(thenCalls, 0);
  // The coroutine waiting in the closed queue was destroyed; its task reports that.
  ASSERT_TRUE(chained.IsCompleted());
  EXPECT_THROW(chained.Result(), TaskAbandoned);
}

TEST(TaskLifetime, ASourceDroppedWithoutCompletingFailsItsTask) {
  TaskDispatcher dispatcher;
  Task<int> task;
  {
    TaskCompletionSource<int> done = dispatcher.MakeCompletion<int>();
    // Copies share one completion, so the task is abandoned when the last of them is gone, not the
    // first.
    TaskCompletionSource<int> copy = done;
    task = done.GetTask();
  }
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_THROW(task.Result(), TaskAbandoned);
}

TEST(WorkerTest, RunsJobsInOrderOnItsThreadAndStopFinishesWhatIsQueued) {
  TaskDispatcher dispatcher;
  std::vector<int> order;
  std::thread::id jobThread;
  std::vector<Task<int>> tasks;
  {
    Worker worker("test-worker");
    for (int i = 0; i < 50; ++i)
      tasks.push_back(worker.Run(dispatcher.Queue(), [&order, &jobThread, i] {
        order.push_back(i);
        jobThread = std::this_thread::get_id();
        return i * i;
      }));
    // Stop returns after the queued jobs have run, so this thread can then read order and
    // jobThread without a lock.
    worker.Stop();
    EXPECT_FALSE(worker.Post([] {})) << "a stopped worker takes nothing";
    // A job refused by a stopped worker gives a task that has already failed, so a caller does not
    // wait for it forever.
    Task<int> late = worker.Run(dispatcher.Queue(), [] { return 1; });
    ASSERT_TRUE(late.IsCompleted());
    EXPECT_THROW(late.Result(), TaskAbandoned);
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_NE(jobThread, std::this_thread::get_id());
  dispatcher.Dispatch();
  EXPECT_EQ(tasks[7].Result(), 49);
}

TEST(WorkerTest, AJobThatThrowsFailsItsTaskAndTheWorkerCarriesOn) {
  TaskDispatcher dispatcher;
  Worker worker("test-worker");
  Task<int> bad = worker.Run(dispatcher.Queue(), []() -> int { throw std::runtime_error("job failed"); });
  Task<int> good = worker.Run(dispatcher.Queue(), [] { return 2; });
  // Once the worker is idle both outcomes can be read without a dispatch, which is needed for
  // running continuations only.
  worker.WaitUntilIdle();
  ASSERT_TRUE(bad.IsFaulted());
  EXPECT_THROW(bad.Result(), std::runtime_error);
  EXPECT_EQ(good.Result(), 2);
}

TEST_F(TaskTest, DispatchAllocatesNothing) {
  std::vector<TaskCompletionSource<int>> sources;
  int calls = 0;
  for (int i = 0; i < 3; ++i) {
    sources.push_back(dispatcher.MakeCompletion<int>());
    sources.back().GetTask().Then([&calls](const Task<int>&) { ++calls; });
  }
  world.RunFrame(kFrame);  // warm-up: buffers reach their working size
  // The sources complete before counting starts, so only the two dispatches are measured. The
  // second one finds an empty queue.
  for (auto& s : sources) s.SetResult(1);

  engine::AllocationScope counter;
  size_t ran = dispatcher.Dispatch();
  size_t empty = dispatcher.Dispatch();
  // Read before the checks, so that allocations made by the test macros are not counted.
  const size_t allocations = counter.Count();
  EXPECT_EQ(ran, 3u);
  EXPECT_EQ(empty, 0u);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(allocations, 0u);
}
