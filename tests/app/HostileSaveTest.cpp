// Hostile saves: a saved game edited by hand or by another program, one stored value the game
// must not trust per row. The game starts the player's way (the loading scene, then the game
// scene) on a data directory holding the save. Every row gives one warning naming the file and
// the key (or none), plays with the default, keeps the stored value (unless play writes that key
// anyway) and leaves the game whole: a course spawns the ball and pays out, the hand has a
// racket, the camera stands within the height setting's range, the mix stays between the quiet
// and the full volume. The sanitizer build runs the same table (docs/saved-game.md).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "app/Session.h"
#include "audio/SoundManager.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "core/Messaging/Messages.h"
#include "engine/base/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "menus/UIHandler.h"
#include "player/Ball.h"
#include "player/ControllerSystem.h"
#include "tests/app/TestSession.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

/// One stored row as SQLite holds it: the value's type code (0 integer, 1 float, 2 text) and
/// the three value columns as SQL literals.
struct Row {
  const char* key;
  int type;
  const char* ivalue = "NULL";
  const char* fvalue = "NULL";
  const char* svalue = "NULL";
};

/// The game on a data directory of its own, from the default start.
struct Game {
  app::Session session;
  std::vector<std::string> warnings;
  int sink = -1;

  explicit Game(const fs::path& data) : session(app_test::Options([&](app::SessionOptions& o) { o.dataDir = data.string(); })) {
    sink = engine::Log::AddSink([this](engine::LogLevel l, std::string_view t) {
      if (l >= engine::LogLevel::Warning) warnings.emplace_back(t);
    });
    engine::Log::SetConsoleLevel(engine::LogLevel::Error);
  }
  ~Game() {
    engine::Log::RemoveSink(sink);
    engine::Log::SetConsoleLevel(engine::LogLevel::Info);
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) session.World().RunFrame(1.0 / 90.0);
  }
  /// The loading scene, then the game scene and its managers' start-up (the fade, the menu).
  bool Start() {
    if (!session.Start() || !session.LoadScene("Loading")) return false;
    for (int i = 0; i < 90 * 20 && !GameManager::Instance(session.World()); ++i) Frames(1);
    Frames(180);
    return GameManager::Instance(session.World()) != nullptr;
  }
};

/// What a stored row holds in the file now, as "type:ivalue:fvalue:svalue".
std::string Stored(const fs::path& save, const std::string& key) {
  sqlite3* db = nullptr;
  std::string out = "(absent)";
  if (sqlite3_open_v2(save.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT quote(type), quote(ivalue), quote(fvalue), quote(svalue) FROM kv WHERE key = ?1", -1, &st,
                       nullptr);
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
      out.clear();
      for (int c = 0; c < 4; ++c) out += std::string(c ? ":" : "") + reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

struct HostileSaveTest : ::testing::Test {
  fs::path data;
  void SetUp() override {
    data = fs::temp_directory_path() / ("croquet-hostile-save-" + std::to_string(::getpid()));
    fs::remove_all(data);
  }
  void TearDown() override { fs::remove_all(data); }

  /// A save of ours holding `rows` and nothing else.
  void WriteSave(const std::vector<Row>& rows) {
    fs::remove_all(data);
    fs::create_directories(data);
    engine::Log::SetConsoleEnabled(false);
    ASSERT_TRUE(engine::KeyValueStore::Open((data / "save.db").string()));
    engine::Log::SetConsoleEnabled(true);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data / "save.db").c_str(), &db), SQLITE_OK);
    for (const Row& r : rows) {
      const std::string sql = std::string("INSERT OR REPLACE INTO kv VALUES('") + r.key + "', " + std::to_string(r.type) + ", " +
                              r.ivalue + ", " + r.fvalue + ", " + r.svalue + ")";
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    sqlite3_close(db);
  }
};

}  // namespace

TEST_F(HostileSaveTest, NoStoredValueBreaksTheGame) {
  using Check = std::function<void(GameManager&, Game&)>;
  struct Case {
    const char* name;
    std::vector<Row> rows;
    const char* warning;  // in the one warning about the key; null: none
    Check check;          // the value the game plays with
  };
  auto coins = [](int32_t expected) { return Check([=](GameManager& gm, Game&) { EXPECT_EQ(gm.Coins(), expected); }); };
  auto offset = [](GameManager& gm, Game&) { EXPECT_EQ(gm.TrackingOffset(), 0.25f); };
  auto angle = [](GameManager&, Game& g) { EXPECT_EQ(g.session.World().FindComponent<ControllerSystem>()->racketAngle(), 0.0f); };
  auto master = [](GameManager& gm, Game&) {
    EXPECT_FLOAT_EQ(Sounds::SoundManager::Instance(gm.GetWorld())->MasterVolume(), 100.0f);
  };
  const Case cases[] = {
      {"coins at the 32-bit limit", {{"Coins", 0, "2147483647"}}, nullptr, coins(kMaxInt)},
      {"negative coins",
       {{"Coins", 0, "-5"}},
       "\"Coins\" holds -5, expected a whole number from 0 to 2147483647; 0 is used instead",
       coins(0)},
      {"coins beyond 32 bits",
       {{"Coins", 0, "5000000000"}},
       "\"Coins\" holds 5000000000, beyond a 32-bit whole number; 2147483647 is used",
       coins(kMaxInt)},
      {"coins as text",
       {{"Coins", 2, "NULL", "NULL", "'lots'"}},
       "\"Coins\" holds the text \"lots\", expected a whole number",
       coins(0)},
      {"coins as a number with a fraction",
       {{"Coins", 0, "2.5"}},
       "\"Coins\" holds no whole number; the key is taken as absent",
       coins(0)},
      {"stars above 3",
       {{"Level_03_Stars", 0, "99"}},
       "\"Level_03_Stars\" holds 99, expected a whole number from 0 to 3",
       [](GameManager& gm, Game&) { EXPECT_EQ(gm.Levels[2]->Stars(), 0); }},
      {"two huge star counts",
       {{"Level_03_Stars", 0, "2147483647"}, {"Level_04_Stars", 0, "2147483647"}},
       "\"Level_04_Stars\" holds 2147483647",
       [](GameManager& gm, Game&) { EXPECT_EQ(gm.GetStarsTotal(), 0); }},
      {"negative stars",
       {{"Level_05_Stars", 0, "-3"}},
       "\"Level_05_Stars\" holds -3",
       [](GameManager& gm, Game&) { EXPECT_EQ(gm.GetStarsTotal(), 0); }},
      {"an equipped ball that names no item",
       {{"equipped_Ball", 2, "NULL", "NULL", "'ball_gone'"}},
       "\"equipped_Ball\" names \"ball_gone\", which is no ball of the game; the one equipped at first is used",
       [](GameManager& gm, Game&) { EXPECT_EQ(gm.GetEquipped(Equipment::eEquipmentType::Ball)->ID, "ball_wood"); }},
      {"an equipped ball that names a racket",
       {{"equipped_Ball", 2, "NULL", "NULL", "'racket_long'"}},
       "\"equipped_Ball\" names \"racket_long\", which is no ball",
       nullptr},
      {"an equipped racket that names no item",
       {{"equipped_Racket", 2, "NULL", "NULL", "''"}},
       "\"equipped_Racket\" names \"\", which is no racket of the game",
       [](GameManager& gm, Game&) { EXPECT_EQ(gm.GetEquipped(Equipment::eEquipmentType::Racket)->ID, "racket_standard"); }},
      {"an equipped ball stored as a number",
       {{"equipped_Ball", 0, "3"}},
       "\"equipped_Ball\" names \"\", which is no ball",
       nullptr},
      {"an infinite tracking offset",
       {{"TrackingOffset", 1, "NULL", "1e999"}},
       "\"TrackingOffset\" holds Infinity, expected a number from 0 to 0.5; 0.25 is used instead",
       offset},
      {"a huge tracking offset", {{"TrackingOffset", 1, "NULL", "1e300"}}, "\"TrackingOffset\" holds Infinity", offset},
      {"a tracking offset far below the floor", {{"TrackingOffset", 1, "NULL", "-40"}}, "\"TrackingOffset\" holds -40", offset},
      {"a tracking offset with no number",
       {{"TrackingOffset", 1}},
       "\"TrackingOffset\" holds no number; the key is taken as absent",
       offset},
      {"an infinite racket angle",
       {{"RacketAngle", 1, "NULL", "-1e999"}},
       "\"RacketAngle\" holds -Infinity, expected a number from 0 to 360",
       angle},
      {"a huge racket angle", {{"RacketAngle", 1, "NULL", "1e30"}}, "\"RacketAngle\" holds 1E+30", angle},
      {"a master volume far above 100",
       {{"masterVolume", 1, "NULL", "1000000"}},
       "\"masterVolume\" holds 1000000, expected a number from 0 to 100; 100 is used instead",
       master},
      {"a music volume far below 0",
       {{"musicVolume", 1, "NULL", "-1e6"}},
       "\"musicVolume\" holds -1000000",
       [](GameManager& gm, Game&) { EXPECT_FLOAT_EQ(Sounds::SoundManager::Instance(gm.GetWorld())->MusicVolume(), 100.0f); }},
      {"a volume as text", {{"effectsVolume", 2, "NULL", "NULL", "'loud'"}}, "\"effectsVolume\" holds the text \"loud\"", nullptr},
      {"a value of an unknown type",
       {{"Coins", 7, "100"}},
       "\"Coins\" has an unknown value type; the key is taken as absent",
       coins(0)},
  };
  // One row; an assertion ends the row, not the table.
  auto play = [&](const Case& c) {
    WriteSave(c.rows);
    const fs::path save = data / "save.db";
    std::vector<std::string> before;
    for (const Row& r : c.rows) before.push_back(Stored(save, r.key));
    {
      Game game(data);
      ASSERT_TRUE(game.Start());
      GameManager& gm = *GameManager::Instance(game.session.World());
      if (c.check) c.check(gm, game);

      // The game is whole: menus within reach, the mix within its range, a racket for the hand.
      engine::SceneObject* camera = gm.CameraOffset.Get();
      ASSERT_NE(camera, nullptr);
      EXPECT_TRUE(std::abs(camera->LocalPosition().y) <= 0.25f) << camera->LocalPosition().y;
      Sounds::SoundManager* sound = Sounds::SoundManager::Instance(game.session.World());
      ASSERT_NE(sound, nullptr);
      for (float v : {sound->MasterVolume(), sound->MusicVolume(), sound->EffectsVolume()})
        EXPECT_TRUE(v >= 0.0f && v <= 100.0f) << v;
      ControllerSystem* controllers = game.session.World().FindComponent<ControllerSystem>();
      ASSERT_NE(controllers, nullptr);
      EXPECT_NE(controllers->RacketTemplate(), nullptr) << "the hand gets a racket";
      const int total = gm.GetStarsTotal();
      EXPECT_TRUE(total >= 0 && total <= 3 * static_cast<int>(gm.Levels.size())) << total;

      // A course is playable and pays out: the ball is there, and the coins never wrap.
      const int32_t coinsBefore = gm.Coins();
      gm.LoadLevel(1);
      if (UI::UIHandler* menu = UI::UIHandler::Instance(game.session.World())) menu->SetActivePanel(nullptr);
      gm.StartLevel();
      game.Frames(2);
      Level::Level* level = gm.CurrentLevel();
      ASSERT_NE(level, nullptr);
      Level::Ball* ball = level->SpawnedBall();
      ASSERT_NE(ball, nullptr) << "the course has its ball";
      const engine::Vec3 p = ball->Object().Position();
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
      Messaging::Messages::BonusPointsMessage bonus;
      bonus.Points = 30000;
      gm.GetMessenger().SendMessage(bonus);
      level->FinishLevel(false);
      game.Frames(5);
      EXPECT_GT(gm.Coins(), coinsBefore == kMaxInt ? kMaxInt - 1 : coinsBefore) << "the course paid out";

      std::vector<std::string> aboutTheSave;
      for (const std::string& w : game.warnings)
        if (w.find(save.string() + ": \"") == 0) aboutTheSave.push_back(w);
      if (!c.warning) {
        EXPECT_TRUE(aboutTheSave.empty()) << aboutTheSave.front();
      } else {
        ASSERT_EQ(aboutTheSave.size(), c.rows.size()) << "one warning per key, however often it is read";
        EXPECT_NE(aboutTheSave.back().find(c.warning), std::string::npos) << aboutTheSave.back();
      }
    }
    // Play wrote the coins and the finished course's stars; every other value stays as stored.
    for (size_t i = 0; i < c.rows.size(); ++i) {
      if (std::string(c.rows[i].key) == "Coins") continue;
      EXPECT_EQ(Stored(save, c.rows[i].key), before[i]) << c.rows[i].key;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(c);
  }
}
