// The course component: the root of a level's tree. It places the player's ball, follows the
// course through its path, counts strokes, collects goal, bonus and perfect-shot points, runs the
// clock, takes back the last stroke, shows the tutorial pages on the first level and ends the
// level by computing its result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/LevelResult.h"
#include "core/LevelState.h"
#include "core/Messaging/Messenger.h"
#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "menus/panels/Tutorial.h"

namespace Messaging::Messages {
class LevelTransitionMessage;
class BallHitMessage;
class BonusPointsMessage;
class PerfectShotMessage;
class RacketGhostChangeMessage;
class HitFinishedMessage;
}  // namespace Messaging::Messages

namespace Level {

class Ball;
class BonusPoints;
class Level_Path;
class Preview;

class Level : public engine::Component {
  CROQUET_COMPONENT(Level, "Level")
 public:
  Level();
  ~Level() override;

  /// A course is lost when a 100th stroke would be needed, or after more than 99 minutes of play.
  static constexpr int kStrokeLimit = 100;
  static constexpr float kMinutesLimit = 99.0f;

  std::string ID;
  /// The pickups below the level.
  std::vector<engine::Ref<::Level::BonusPoints>> BonusPoints;
  engine::Ref<Level_Path> LevelPath;
  engine::Ref<Preview> LevelPreview;
  /// Pose at which the ball is placed.
  engine::ObjectRef BallSpawn;
  /// Coins per full hundred points.
  float CoinMultiplier = 1.0f;
  /// Total stars needed before the level can be chosen.
  int32_t MinStars = 0;
  float TimeForBronze = 0.0f;
  float TimeForSilver = 0.0f;
  float TimeForGold = 0.0f;
  /// Where the player is placed at the start: its position and forward direction.
  engine::ObjectRef SpawnTransform;
  LevelState State = LevelState::Initial;

  float timePlayed() const { return timePlayedValue; }
  void SetTimePlayed(float seconds) { timePlayedValue = seconds; }
  /// Best stars ever reached on this level (stored "Level_" + ID + "_Stars").
  int32_t Stars() const;
  /// Stores without flushing.
  void SetStars(int32_t stars);

  bool isLevelActive() const;
  void StartLevel();
  void TeleportPlayerToSpawn();
  /// Takes back the last stroke at a cost of two extra strokes.
  void RevertLastHit();
  /// Computes the result and hands it to the game manager; forceLoose for a lost level.
  void FinishLevel(bool forceLoose);
  /// Level, Hits and Time set; every other field 0.
  LevelResult GetTemporaryResult() const;

  void OnLevelTransitionMessage(Messaging::Messages::LevelTransitionMessage& message);
  void OnBallHitMessage(Messaging::Messages::BallHitMessage& message);
  void OnBonusPointsMessage(Messaging::Messages::BonusPointsMessage& message);
  void OnPerfectShotMessage(Messaging::Messages::PerfectShotMessage& message);
  void OnRacketGhostChangeMessage(Messaging::Messages::RacketGhostChangeMessage& message);
  void OnHitFinishedMessage(Messaging::Messages::HitFinishedMessage& message);

  // Read access for the display, tests and the bot.
  int32_t Hits() const { return hits; }
  int32_t HitsSinceLastGoal() const { return hitsSinceLastGoal; }
  float Points() const { return points; }
  int32_t CollectedBonusPoints() const { return bonusPoints; }
  bool StartPassed() const { return startPassed; }
  Ball* SpawnedBall() const;
  UI::Panels::Tutorial::Part TutorialPart() const { return tutorialPart; }

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnPhysicsStep() override;
  void OnDestroy() override;

 private:
  enum class TutorialMoment { Start, HitFinished, Goal, Finish };
  /// Opens the tutorial page due at this moment; true when the level must not finish.
  bool TutorialCheck(TutorialMoment moment);
  void GoalPointsStep();
  void PathStartStep();
  void GoalStep();
  void FinishStep();

  float timePlayedValue = 0.0f;
  bool startPassed = false;
  Messaging::Messenger messenger{this};
  int32_t hits = 0;
  int32_t hitsSinceLastGoal = 0;
  int32_t bonusPoints = 0;
  float points = 0.0f;
  engine::Vec3 ballPositionBeforeLastHit{0.0f};
  engine::Vec3 ballPositionAfterLastHit{0.0f};
  engine::Ref<Ball> spawnedBall;
  UI::Panels::Tutorial::Part tutorialPart = UI::Panels::Tutorial::Part::Level;
};

}  // namespace Level
