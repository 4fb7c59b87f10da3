// The ghost: a round played against on its course. A round of the bot's is replayed (croquet
// --replay) with itself as the ghost: in every frame the ghost stands where its track puts it at
// the course's clock, on the very spot of the replayed ball wherever the track has a sample, and
// the replay still reaches the same result and track bit for bit, so the ghost touched nothing.
// It starts from a replay, not from the default start: only a replay plays one round twice, the
// ghost's and the player's, to the bit. The bot also plays from the default start against its
// own best round, picked on the course's panel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Game.h"
#include "core/CourseRecorder.h"
#include "core/GameManager.h"
#include "core/GhostSelection.h"
#include "core/Level.h"
#include "core/Round.h"
#include "engine/base/Files.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "player/Ball.h"
#include "presentation/Ghost.h"
#include "tests/support/Rounds.h"

namespace {

namespace fs = std::filesystem;

// Watches every frame of the game: where the ghost stands against the course's clock and the
// player's ball.
struct GhostWatch : engine::System {
  engine::World* world = nullptr;
  const Level::Round* round = nullptr;
  std::shared_ptr<const Level::Round> chosen;
  int framesPlaying = 0, framesOnASample = 0, samplesMet = 0;
  float farthest = 0.0f;  // m between the ghost's ball and the player's
  bool outOfStep = false, solid = false;
  size_t hint = 0;

  // Chosen as the course's panel would, while the course waits to start (the panel, opening,
  // clears a choice it did not make).
  void OnFrameBegin(engine::World& w) override {
    GameManager* gm = GameManager::Instance(w);
    Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
    if (level && level->State == Level::LevelState::Initial)
      if (auto* selection = w.Get<Level::GhostSelection>())
        *selection = Level::GhostSelection{chosen->CourseID, chosen, "the round itself"};
  }

  void OnFrameEnd(engine::World& w) override {
    GameManager* gm = GameManager::Instance(w);
    Ghost* ghost = w.FindComponent<Ghost>();
    Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
    if (!ghost || !ghost->Playing() || !level || !level->SpawnedBall()) return;
    ++framesPlaying;
    const float clock = gm->Recorder()->CourseTime();
    const Level::RoundSample expected = Level::SampleAt(round->Track, clock, hint);
    const Level::RoundSample& shown = ghost->Shown();
    if (shown.BallPosition != expected.BallPosition || shown.RacketShown != expected.RacketShown) outOfStep = true;
    if (ghost->BallObject()->Position() != shown.BallPosition) outOfStep = true;
    const engine::Vec3 ball = level->SpawnedBall()->Object().Position();
    farthest = std::max(farthest, glm::length(ball - shown.BallPosition));
    if (round->Track[hint].Time == clock) {
      ++framesOnASample;
      if (ball == shown.BallPosition) ++samplesMet;
    }
    for (engine::SceneObject* part : {ghost->BallObject(), ghost->RacketObject()}) {
      std::vector<engine::Collider*> colliders;
      std::vector<engine::Rigidbody*> bodies;
      part->GetComponentsInChildren(colliders, true);
      part->GetComponentsInChildren(bodies, true);
      solid = solid || !colliders.empty() || !bodies.empty();
    }
  }
};

struct GhostRun : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("croquet-ghost-" + std::to_string(::getpid()));
    fs::remove_all(dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
};

TEST_F(GhostRun, AGhostKeepsStepWithTheCoursesClockAndNeverTouchesTheBall) {
  // Played in this process: a round replays only on the build that recorded it.
  auto play = app::ParseCommandLine(
      {"--headless", "--autoplay", "1-2", "--display-name", "desktop", "--data-dir", (dir / "played").string()});
  ASSERT_TRUE(play) << play.ErrorMessage();
  ASSERT_EQ(app::RunGame(play.Value()), 0);
  const std::vector<std::string> rounds{(dir / "played" / "rounds" / "level_02.round").string()};
  auto round = Level::Round::Decode(engine::ReadWholeFile(rounds[0]).Value());
  ASSERT_TRUE(round) << round.ErrorMessage();
  const auto chosen = std::make_shared<const Level::Round>(round.Value());

  const std::string again = (dir / "again.round").string();
  auto options = app::ParseCommandLine(
      {"--headless", "--replay", rounds[0], "--round-out", again, "--data-dir", (dir / "replay").string()});
  ASSERT_TRUE(options) << options.ErrorMessage();
  GhostWatch watch;
  watch.round = chosen.get();
  watch.chosen = chosen;
  const int status = app::RunGame(options.Value(), std::chrono::steady_clock::now(), [&](engine::World* w) {
    if (!w) {
      if (watch.world) watch.world->RemoveSystem(watch);
      watch.world = nullptr;
      return;
    }
    watch.world = w;
    w->Emplace<Level::GhostSelection>();
    w->AddSystem(watch);
  });
  EXPECT_EQ(status, 0) << "the round with its ghost beside it no longer replays to its result";
  EXPECT_GT(watch.framesPlaying, 600) << "the ghost played the course";
  EXPECT_FALSE(watch.outOfStep) << "the ghost stood elsewhere than its track at the course's clock";
  EXPECT_FALSE(watch.solid) << "the ghost has a body or a collider";
  EXPECT_GT(watch.framesOnASample, static_cast<int>(chosen->Track.size()) * 9 / 10);
  EXPECT_EQ(watch.samplesMet, watch.framesOnASample) << "the ghost's ball was not on the ball at its own samples";
  EXPECT_LT(watch.farthest, 0.05f) << "between samples the ghost strays from the ball it replays";
  // The ball and the racket went exactly as they did without a ghost.
  auto replayed = Level::Round::Decode(engine::ReadWholeFile(again).Value());
  ASSERT_TRUE(replayed) << replayed.ErrorMessage();
  EXPECT_EQ(replayed->Result, chosen->Result);
  ASSERT_EQ(replayed->Track.size(), chosen->Track.size());
  for (size_t i = 0; i < chosen->Track.size(); ++i)
    ASSERT_EQ(replayed->Track[i].BallPosition, chosen->Track[i].BallPosition) << "sample " << i;
}

TEST_F(GhostRun, TheBotPicksItsOwnBestRoundOnTheCoursesPanelAndPlaysAgainstIt) {
  std::string error;
  const std::string played = (dir / "played").string();
  ASSERT_EQ(tests::PlayBotRounds(CROQUET_PROGRAM, played, "1-2", "90", error).size(), 1u);
  ASSERT_EQ(error, "");
  // From the default start again on the same saved game: the course's panel offers the round.
  const std::string command = std::string(CROQUET_PROGRAM) + " --headless --autoplay 2 --ghost --display-name desktop --data-dir " +
                              played + " --log-file " + (dir / "ghost.log").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream log(dir / "ghost.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("Ghost: your best round plays beside you on course 02"), std::string::npos)
      << text.str().substr(0, 2000);
}

}  // namespace
