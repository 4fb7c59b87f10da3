// Two games in one process, each in its own world, from the default start (the loading scene,
// then the game scene): each has its own game manager, menu and sound manager, draws its own
// scenery, and hears only its own messages, whether the two run in one thread, frame by frame
// in turn, or in two threads at once.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>

#include "app/Session.h"
#include "audio/SoundManager.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "core/Messaging/Messages.h"
#include "engine/base/Log.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/World.h"
#include "engine/xr/XRRig.h"
#include "menus/UIHandler.h"
#include "player/ControllerSystem.h"
#include "tests/app/TestSession.h"

namespace {

constexpr double kFrame = 1.0 / 90.0;

// One game: a session with the game's own assets, recording its draws, without online services
// (their replies come from a worker thread whenever it gets there).
struct Game {
  app::Session session{app_test::Options()};

  engine::World& World() { return session.World(); }
  GameManager* Manager() { return GameManager::Instance(World()); }
  Level::Level* Course() {
    GameManager* gm = Manager();
    return gm ? gm->CurrentLevel() : nullptr;
  }
  engine::Vec3 RigPosition() {
    auto* controllers = World().FindComponent<ControllerSystem>(true);
    return controllers && controllers->Rig ? controllers->Rig->Object().Position() : engine::Vec3(-1000.0f);
  }
  int InstancesDrawn() { return World().Get<engine::RenderSystem>()->LastFrameStats().Instances; }

  /// Starts from the loading scene; an error says what failed.
  std::string Start() {
    if (auto r = session.Start(); !r) return r.ErrorMessage();
    if (auto r = session.LoadScene("Loading"); !r) return r.ErrorMessage();
    return {};
  }
  void Frame() { World().RunFrame(kFrame); }
  /// Loads course `index` (0 is the tutorial) as the level panels do; starts it when asked.
  void LoadCourse(int index, bool start) {
    Manager()->LoadLevel(index);
    if (!start) return;
    if (UI::UIHandler* menu = UI::UIHandler::Instance(World())) menu->SetActivePanel(nullptr);
    Manager()->StartLevel();
  }
  void SendBonus(int points) {
    Messaging::Messages::BonusPointsMessage m;
    m.Points = points;
    Manager()->GetMessenger().SendMessage(m);
  }
};

// Frames until the game scene's manager has run and its menu has placed itself (2 s at most 10 s
// after the loading scene began), for one game or for two in turn.
template <class... G>
bool RunIntoTheGameScene(G&... games) {
  for (int i = 0; i < 900 && !(games.Manager() && ...); ++i) (games.Frame(), ...);
  if (!(games.Manager() && ...)) return false;
  for (int i = 0; i < 180; ++i) (games.Frame(), ...);
  return true;
}

struct TwoWorldsTest : ::testing::Test {
  void SetUp() override { engine::Log::SetConsoleEnabled(false); }
  void TearDown() override { engine::Log::SetConsoleEnabled(true); }
};

}  // namespace

TEST_F(TwoWorldsTest, TwoGamesInOneThreadHaveTheirOwnManagersSceneryAndMessages) {
  Game a, b;
  ASSERT_EQ(a.Start(), "");
  ASSERT_EQ(b.Start(), "");
  ASSERT_TRUE(RunIntoTheGameScene(a, b)) << "the loading scenes never gave way to the game scenes";

  // Each world's one instance is its own.
  ASSERT_NE(a.Manager(), b.Manager());
  EXPECT_EQ(&a.Manager()->GetWorld(), &a.World());
  EXPECT_EQ(&b.Manager()->GetWorld(), &b.World());
  for (Game* g : {&a, &b}) {
    ASSERT_NE(UI::UIHandler::Instance(g->World()), nullptr);
    EXPECT_EQ(&UI::UIHandler::Instance(g->World())->GetWorld(), &g->World());
    ASSERT_NE(Sounds::SoundManager::Instance(g->World()), nullptr);
    EXPECT_EQ(&Sounds::SoundManager::Instance(g->World())->GetWorld(), &g->World());
  }
  EXPECT_GT(a.InstancesDrawn(), 0);
  EXPECT_EQ(b.InstancesDrawn(), a.InstancesDrawn()) << "the second world draws its own instanced scenery";

  // The same course in both; started in one. The start, and the teleport to the course's spawn
  // point that it asks for, happen in that world alone.
  const engine::Vec3 rigB = b.RigPosition();
  a.LoadCourse(1, true);
  b.LoadCourse(1, false);
  for (int i = 0; i < 10; ++i) a.Frame(), b.Frame();
  ASSERT_NE(a.Course(), nullptr);
  ASSERT_NE(b.Course(), nullptr);
  EXPECT_EQ(a.Course()->State, Level::LevelState::Running);
  EXPECT_EQ(b.Course()->State, Level::LevelState::Initial);
  EXPECT_NE(a.RigPosition(), rigB);
  EXPECT_EQ(b.RigPosition(), rigB) << "the other world's teleport request moved this rig";

  // Bonus points sent in one world count in that world's running course only.
  b.LoadCourse(1, true);
  for (int i = 0; i < 10; ++i) a.Frame(), b.Frame();
  ASSERT_EQ(b.Course()->State, Level::LevelState::Running);
  a.SendBonus(250);
  a.SendBonus(250);
  b.SendBonus(100);
  EXPECT_EQ(a.Course()->CollectedBonusPoints(), 500);
  EXPECT_EQ(b.Course()->CollectedBonusPoints(), 100);
}

TEST_F(TwoWorldsTest, TwoGamesInTwoThreadsAtOnceHearOnlyTheirOwnMessages) {
  // Both threads go through the same steps together (the barrier lines them up), so that one
  // world's sends fall between the other's.
  std::barrier steps(2);
  struct Outcome {
    std::string error;
    const void* manager = nullptr;
    int instances = -1;
    bool running = false;
    int bonus = -1;
  };
  auto play = [&steps](int bonusSends, Outcome& out) {
    Game game;
    out.error = game.Start();
    steps.arrive_and_wait();
    if (out.error.empty() && !RunIntoTheGameScene(game)) out.error = "the loading scene never gave way to the game scene";
    steps.arrive_and_wait();
    if (!out.error.empty()) {
      steps.arrive_and_wait();
      steps.arrive_and_wait();
      return;
    }
    out.manager = game.Manager();
    out.instances = game.InstancesDrawn();
    game.LoadCourse(1, true);
    for (int i = 0; i < 10; ++i) game.Frame();
    steps.arrive_and_wait();
    for (int i = 0; i < bonusSends; ++i) {
      game.SendBonus(10);
      game.Frame();
    }
    steps.arrive_and_wait();
    out.running = game.Course() && game.Course()->State == Level::LevelState::Running;
    out.bonus = game.Course() ? game.Course()->CollectedBonusPoints() : -1;
  };
  Outcome first, second;
  std::thread one([&] { play(30, first); });
  std::thread two([&] { play(50, second); });
  one.join();
  two.join();

  ASSERT_EQ(first.error, "");
  ASSERT_EQ(second.error, "");
  EXPECT_NE(first.manager, second.manager);
  EXPECT_GT(first.instances, 0);
  EXPECT_EQ(second.instances, first.instances);
  EXPECT_TRUE(first.running);
  EXPECT_TRUE(second.running);
  EXPECT_EQ(first.bonus, 30 * 10);
  EXPECT_EQ(second.bonus, 50 * 10);
}
