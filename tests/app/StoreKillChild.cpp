// A game that keeps saving, for DataDirectoryTest to kill at random moments.
//
//   store_kill_child DATA_DIR SEED
//
// It builds the game on the Game scene (at once, without the loading scene: what is tested is the
// store under kills, and the sooner the saving starts the more kills land in it) with the data
// directory given and then, until it is killed, finishes courses with random scores, buys and equips items, turns the racket and
// passes the tutorial, each through the game's own operation, which flushes the store. Before each operation it stores the
// operation's number under "killtest_step", so that the number goes to disk in the same flush. After every flush it writes one line
// to stdout with a single write:
//
//   flushed STEP KEY=i:INT KEY=f:FLOAT KEY=s:TEXT ...
//
// every saved key of the game as it now stands on disk. "ready STEP KEY=..." comes first, once
// the game has started: what it found in the store. Log lines go to stderr.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "app/Session.h"
#include "core/Equipment.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "core/Messaging/Messages.h"
#include "engine/base/Diagnostics.h"
#include "engine/base/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "menus/EquipmentEntry.h"
#include "menus/UIHandler.h"
#include "player/ControllerSystem.h"
#include "tests/app/TestSession.h"

namespace {

constexpr const char* kStepKey = "killtest_step";

void WriteLine(const std::string& line) {
  const std::string out = line + "\n";
  // One write (well under PIPE_BUF): the test reads whole lines or nothing.
  if (::write(STDOUT_FILENO, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::_Exit(5);
}

std::string Report(const char* word, const engine::KeyValueStore& store, GameManager& gm) {
  char buf[64];
  std::string line = word;
  CROQUET_GCC12_FALSE_RESTRICT_BEGIN
  line += " " + std::to_string(store.GetInt(kStepKey, 0));
  CROQUET_GCC12_FALSE_RESTRICT_END
  auto integer = [&](const std::string& key) {
    if (store.HasKey(key)) line += " " + key + "=i:" + std::to_string(store.GetInt(key, 0));
  };
  integer("Coins");
  integer("TutorialPassed");
  if (store.HasKey("RacketAngle")) {
    std::snprintf(buf, sizeof buf, "%.9g", store.GetFloat("RacketAngle", 0.0f));
    line += std::string(" RacketAngle=f:") + buf;
  }
  for (const auto& level : gm.Levels)
    if (level) integer("Level_" + level->ID + "_Stars");
  for (const auto& item : gm.Equipment)
    if (item) integer("equipment_" + item->ID);
  for (const char* key : {"equipped_Racket", "equipped_Ball"})
    if (store.HasKey(key)) line += std::string(" ") + key + "=s:" + store.GetString(key);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_kill_child DATA_DIR SEED\n");
    return 2;
  }
  engine::Log::SetConsoleLevel(engine::LogLevel::Warning);
  app::SessionOptions options = app_test::Options();
  options.dataDir = argv[1];
  app::Session session(options);
  if (auto r = session.Start(); !r) {
    std::fprintf(stderr, "%s\n", r.ErrorMessage().c_str());
    return 3;
  }
  if (auto r = session.LoadScene("Game"); !r) {
    std::fprintf(stderr, "%s\n", r.ErrorMessage().c_str());
    return 3;
  }
  engine::World& world = session.World();
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) world.RunFrame(1.0 / 90.0);
  };
  frames(90);  // the managers' start-up routines: the game manager hears equipment changes after them
  GameManager* gm = GameManager::Instance(world);
  UI::UIHandler* menu = UI::UIHandler::Instance(world);
  ControllerSystem* controllers = world.FindComponent<ControllerSystem>();
  if (!gm || !menu || !controllers || gm->Levels.size() < 2) {
    std::fprintf(stderr, "the Game scene lacks its game manager, menu, controller system or courses\n");
    return 3;
  }
  // A shop row for every item, as the shop makes them: its Unlock and Equip are the buttons'.
  std::vector<UI::EquipmentEntry*> rows;
  engine::SceneObject& shop = world.CreateObject("KillTestShop");
  for (const auto& item : gm->Equipment) {
    if (!item) continue;
    auto& row = world.CreateObject(item->ID, &shop).AddComponent<UI::EquipmentEntry>();
    row.Equipment = item.Get();
    rows.push_back(&row);
  }

  engine::KeyValueStore& store = session.Store();
  int step = store.GetInt(kStepKey, 0);
  WriteLine(Report("ready", store, *gm));
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };

  for (;;) {
    store.SetInt(kStepKey, ++step);
    const uint64_t flushes = store.FlushCount();
    const int what = pick(10);
    if (what < 5) {
      // A course played to its end: the stars (when better) and the coins are saved.
      gm->LoadLevel(1 + pick(static_cast<int>(gm->Levels.size()) - 1));
      menu->SetActivePanel(nullptr);
      gm->StartLevel();
      frames(2);
      Level::Level* level = gm->CurrentLevel();
      if (!level) return 4;
      Messaging::Messages::BonusPointsMessage bonus;
      bonus.Points = pick(40000);
      gm->GetMessenger().SendMessage(bonus);
      level->FinishLevel(false);
      for (int i = 0; i < 10 && gm->CurrentLevel(); ++i) frames(1);
      if (gm->CurrentLevel()) return 4;
      menu->SetActivePanel(nullptr);
    } else if (what < 7) {
      // The unlock button is shown only on a locked item's row.
      UI::EquipmentEntry* row = rows[static_cast<size_t>(pick(static_cast<int>(rows.size())))];
      if (row->Equipment && !row->Equipment->IsUnlocked()) row->Unlock();
    } else if (what < 9) {
      UI::EquipmentEntry* row = rows[static_cast<size_t>(pick(static_cast<int>(rows.size())))];
      if (row->Equipment && row->Equipment->IsUnlocked()) row->Equip();
    } else if (pick(8) == 0) {
      gm->SetTutorialPassed(true);
    } else {
      controllers->SetRacketAngle(controllers->racketAngle() + (pick(2) ? 45.0f : -45.0f));
    }
    if (store.FlushCount() != flushes) {
      if (store.PendingCount() != 0) {
        std::fprintf(stderr, "a flush left %zu changes pending\n", store.PendingCount());
        return 6;
      }
      WriteLine(Report("flushed", store, *gm));
    }
  }
}
