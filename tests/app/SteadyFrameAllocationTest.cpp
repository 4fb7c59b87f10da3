// Steady frames of play make no heap allocation: the bot plays courses from the default start
// (the loading scene, then the game scene) with the sound on the loopback mix, and any heap
// allocation during a steady frame fails the test, malloc's as well as operator new's, on any
// thread of the process. The online services answer between frames, and the rounds archive
// finishes its writes and reads between them, so that whatever runs during a frame is the frame's
// own work; and each course's leaderboard reply is held back until the course is in steady play,
// as a slow service's would be.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/Session.h"
#include "app/bot/Autoplay.h"
#include "app/bot/CourseList.h"
#include "app/bot/SteadyPlay.h"
#include "core/GameManager.h"
#include "core/RoundArchive.h"
#include "engine/base/AllocationCounter.h"
#include "engine/base/Log.h"
#include "engine/net/OnlinePlatform.h"
#include "engine/scene/World.h"
#include "engine/xr/XRInput.h"
#include "menus/UIHandler.h"
#include "menus/panels/Level.h"
#include "online/OculusAchievement.h"
#include "online/OculusLeaderboard.h"
#include "presentation/Ghost.h"
#include "tests/app/TestSession.h"

namespace {

constexpr double kFrame = engine::kDefaultFrameSeconds;
constexpr size_t kMaxThreads = 256;

struct Snapshot {
  engine::ThreadAllocations rows[kMaxThreads];
  size_t count = 0;
  void Take() { count = std::min(engine::AllocationsByThread(rows, kMaxThreads), kMaxThreads); }
  uint64_t Of(int thread) const {
    uint64_t n = 0;
    for (size_t i = 0; i < count; ++i)
      if (rows[i].ThreadID == thread) n += rows[i].Count;
    return n;
  }
};

// The bot plays far faster than real time, so the online services' replies would otherwise land
// in whichever frame the machine's load decides. Replies are held during frames and given
// between them, every request made so far answered (and those the answers make in turn), as a
// local service manages within a frame at 90 Hz.
struct OnlineServices {
  engine::OnlinePlatform& platform;
  const engine::World& world;
  OnlineServices(engine::OnlinePlatform& p, const engine::World& w) : platform(p), world(w) { platform.HoldReplies(true); }
  ~OnlineServices() { platform.HoldReplies(false); }

  size_t Requests() const {
    size_t n = 0;
    for (int kind = 0; kind < engine::kPlatformRequestKinds; ++kind)
      n += platform.RequestCount(static_cast<engine::PlatformRequest>(kind));
    return n;
  }
  void WaitForTheWorkers() const {
    GameManager* gm = GameManager::Instance(world);
    if (!gm) return;
    if (auto* lb = dynamic_cast<Leaderboard::OculusLeaderboard*>(gm->Leaderboard.get())) lb->WaitUntilIdle();
    if (auto* a = dynamic_cast<Achievement::OculusAchievement*>(gm->Achievement.get())) a->WaitUntilIdle();
  }
  void AnswerAll() const {
    for (;;) {
      WaitForTheWorkers();
      const size_t issued = Requests();
      platform.HoldReplies(false);
      platform.WaitUntilIdle();
      platform.HoldReplies(true);
      WaitForTheWorkers();
      if (Requests() == issued) return;
    }
  }
};

// The rounds archive writes a finished course's best round (compressed) and reads the one a ghost
// plays on its own thread, from a course's end and from the level panel, seconds of play away from
// the next course's steady frames. The bot reaches them within milliseconds, so its work is
// finished between frames, as the online replies are.
void FinishTheArchivesWork(const engine::World& world) {
  if (auto* archive = world.Get<Level::RoundArchive>()) archive->WaitUntilIdle();
}

bool LevelPanelShown(const engine::World& world) {
  UI::UIHandler* ui = UI::UIHandler::Instance(world);
  UI::Panel* panel = ui ? ui->GetActivePanel() : nullptr;
  return dynamic_cast<UI::Panels::Level*>(panel) && panel->Object().ActiveInHierarchy();
}

std::string ThreadName(int thread) {
  std::ifstream comm("/proc/self/task/" + std::to_string(thread) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "(ended)" : name;
}

// What a thread allocated by each form; `volatile` keeps the compiler from pairing the
// allocation with its release and leaving both out.
void* volatile sink = nullptr;
template <class T>
T* Keep(T* p) {
  sink = p;
  return p;
}

}  // namespace

TEST(AllocationCounter, CountsEveryFormOfAllocationOnTheThreadThatMadeIt) {
  struct Case {
    const char* form;
    bool viaNew;  // else through the C library, counted where the counter sees malloc
    void (*allocate)();
  };
  const Case cases[] = {
      {"operator new", true, [] { delete Keep(new int(1)); }},
      {"aligned operator new", true,
       [] {
         struct alignas(64) Wide {
           char bytes[64];
         };
         delete Keep(new Wide{});
       }},
      {"malloc", false, [] { std::free(Keep(std::malloc(24))); }},
      {"calloc", false, [] { std::free(Keep(std::calloc(3, 8))); }},
      {"realloc", false, [] { std::free(Keep(std::realloc(nullptr, 40))); }},
      {"aligned_alloc", false, [] { std::free(Keep(std::aligned_alloc(64, 128))); }},
      {"posix_memalign", false,
       [] {
         void* p = nullptr;
         if (::posix_memalign(&p, 64, 100) == 0) std::free(Keep(p));
       }},
      {"strdup", false, [] { std::free(Keep(::strdup("text"))); }},
  };
  for (const Case& c : cases) {
    if (!c.viaNew && !engine::CountsMalloc()) continue;
    uint64_t onThread = 0, all = 0, viaNew = 0;
    int threadID = 0;
    std::thread([&] {
      threadID = static_cast<int>(::gettid());
      const engine::AllocationScope scope;
      const uint64_t start = engine::ThreadAllocationCount();
      c.allocate();
      onThread = engine::ThreadAllocationCount() - start;
      all = scope.Count();
      viaNew = scope.NewCount();
    }).join();
    EXPECT_EQ(onThread, 1u) << c.form;
    EXPECT_EQ(all, 1u) << c.form;
    EXPECT_EQ(viaNew, c.viaNew ? 1u : 0u) << c.form;
    Snapshot table;
    table.Take();
    EXPECT_GE(table.Of(threadID), 1u) << c.form << ": the thread is in the table";
  }
}

// What a run of the bot showed: its steady frames, the leaderboard replies held into play, and
// every steady frame in which a thread allocated.
struct SteadyRun {
  bool succeeded = false;
  std::string failure;
  int steadyFrames = 0, repliesLate = 0, ghostFrames = 0;
  std::vector<std::string> allocations;
};

// The bot plays `courses` from the default start on the data directory `dir`, against the ghost
// each course's panel offers first when `ghost`.
SteadyRun PlaySteadily(const std::filesystem::path& dir, const char* courseList, bool ghost) {
  SteadyRun run;
  auto courses = bot::ParseCourseList(courseList);
  if (!courses) return run;
  bot::AutoplayBackend* player = nullptr;
  // The bot reports the vendor's headset, which replaces the options' display name: the online services are on.
  app::SessionOptions options = app_test::Options();
  options.dataDir = dir.string();
  options.audio = engine::AudioBackend::Loopback;
  options.render = engine::RenderOutput::Recording;
  options.makeXRInput = [&](engine::World&) {
    auto b = std::make_unique<bot::AutoplayBackend>(courses.Value(), "oculus display", [](const std::string&) {});
    b->SetVerbose(false);
    b->SetPlaysAgainstGhost(ghost);
    player = b.get();
    return std::unique_ptr<engine::XRInputBackend>(std::move(b));
  };
  engine::Log::SetConsoleEnabled(false);
  auto session = std::make_unique<app::Session>(options);
  if (!session->Start() || !session->LoadScene("Loading") || !player || !session->Platform()) return run;
  engine::World& world = session->World();
  engine::XRInput& xr = *world.Get<engine::XRInput>();
  OnlineServices online(*session->Platform(), world);

  // From the frame a course's level panel is shown (it asks for the leaderboard) until the
  // course has been in steady play for a while, requests are made but not answered.
  constexpr int kLateIntoPlay = 30;
  const int mainThread = static_cast<int>(::gettid());
  bot::SteadyPlay play(world);
  static Snapshot before, after;  // large: not on the stack
  int steadyInARow = 0;
  bool late = false;
  for (int64_t frame = 0; !player->Finished() && frame < 90 * 60 * 30; ++frame) {
    before.Take();
    const uint64_t start = engine::AllocationCount();
    xr.SetFrameDuration(kFrame);
    world.RunFrame(kFrame);
    const uint64_t made = engine::AllocationCount() - start;
    after.Take();

    const bool steady = play.AfterFrame();
    steadyInARow = steady ? steadyInARow + 1 : 0;
    if (!late && LevelPanelShown(world)) late = true;
    if (late && steadyInARow >= kLateIntoPlay) {
      late = false;
      ++run.repliesLate;
    }
    if (late) online.WaitForTheWorkers();  // the requests are made, their replies wait
    else online.AnswerAll();
    FinishTheArchivesWork(world);
    if (!steady) continue;
    ++run.steadyFrames;
    if (const Ghost* g = world.FindComponent<Ghost>(); g && g->Playing()) ++run.ghostFrames;
    if (made == 0) continue;
    for (size_t i = 0; i < after.count; ++i) {
      const int id = after.rows[i].ThreadID;
      if (const uint64_t n = after.Of(id) - before.Of(id))
        run.allocations.push_back("frame " + std::to_string(frame) + " of course " + std::to_string(play.Course()) + ": " +
                                  std::to_string(n) + " on thread " + (id == mainThread ? std::string("main") : ThreadName(id)));
    }
  }
  engine::Log::SetConsoleEnabled(true);
  run.succeeded = player->Succeeded();
  run.failure = player->FailureReason();
  return run;
}

std::string Listed(const std::vector<std::string>& allocations) {
  std::string listed;
  for (size_t i = 0; i < std::min<size_t>(allocations.size(), 10); ++i) listed += "\n  " + allocations[i];
  return listed;
}

TEST(SteadyFrames, TheBotPlaysCoursesFromTheDefaultStartWithoutAHeapAllocationInASteadyFrame) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("croquet-steady-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Every course (about 5 s); CROQUET_STEADY_COURSES (a course list such as 3-5) plays fewer.
  const char* courses = std::getenv("CROQUET_STEADY_COURSES");
  const SteadyRun run = PlaySteadily(dir, courses && *courses ? courses : "all", false);
  EXPECT_TRUE(run.succeeded) << run.failure;
  EXPECT_GT(run.steadyFrames, 5000);
  EXPECT_GE(run.repliesLate, courses && *courses ? 1 : 3) << "the leaderboard replies of the courses came during play";
  EXPECT_TRUE(run.allocations.empty()) << run.allocations.size() << " times a thread allocated in a steady frame"
                                       << " (bench_game_frames --where shows where):" << Listed(run.allocations);
  std::filesystem::remove_all(dir);
}

TEST(SteadyFrames, AGhostInPlayMakesNoHeapAllocationInASteadyFrameEither) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("croquet-steady-ghost-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(PlaySteadily(dir, "1-3", false).succeeded) << "the rounds of courses 2 and 3 to play against";
  const SteadyRun run = PlaySteadily(dir, "2-3", true);
  EXPECT_TRUE(run.succeeded) << run.failure;
  EXPECT_GT(run.ghostFrames, 2000) << "the ghost played in steady frames";
  EXPECT_TRUE(run.allocations.empty()) << run.allocations.size() << " times a thread allocated in a steady frame"
                                       << " (bench_game_frames --where shows where):" << Listed(run.allocations);
  std::filesystem::remove_all(dir);
}
