/*
 * Runs one course from setup to result. OnCreate places the ball, hooks the path's events and
 * subscribes to messages; a Start transition then sets the state to Running and calls StartLevel.
 * From there path events and messages feed shared counters: strokes, points, bonus points, the
 * clock and two ball positions used to take a stroke back. FinishLevel turns the counters into a
 * LevelResult, stores better stars and hands the result to the game manager, either at the path's
 * finish or, as a loss, at the stroke or time limit.
 */
#include "core/Level.h"

#include <cstdio>

#include "core/GameManager.h"
#include "core/Messaging/Messages.h"
#include "course/BonusPoints.h"
#include "course/Level_Path.h"
#include "course/Preview.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "player/Ball.h"

using namespace engine;
using namespace Messaging::Messages;
using Part = UI::Panels::Tutorial::Part;

namespace Level {
namespace {

bool SamePosition(Vec3 a, Vec3 b) { return glm::length(a - b) < 0.00001f; }

}  // namespace

Level::Level() = default;
Level::~Level() = default;

void Level::Reflect(FieldVisitor& v) {
  Field(v, "ID", ID);
  Field(v, "BonusPoints", BonusPoints);
  Field(v, "LevelPath", LevelPath);
  Field(v, "LevelPreview", LevelPreview);
  Field(v, "BallSpawn", BallSpawn);
  Field(v, "CoinMultiplier", CoinMultiplier);
  Field(v, "MinStars", MinStars);
  Field(v, "TimeForBronze", TimeForBronze);
  Field(v, "TimeForSilver", TimeForSilver);
  Field(v, "TimeForGold", TimeForGold);
  Field(v, "SpawnTransform", SpawnTransform);
}

// The ID is part of the storage key, so changing a course's ID loses sight of its saved stars.
// Without a store the answer is 0.
int32_t Level::Stars() const {
  const KeyValueStore* s = Object().GetWorld().Get<KeyValueStore>();
  return s ? s->GetIntInRange("Level_" + ID + "_Stars", 0, 0, 3) : 0;
}

// Overwrites whatever is stored, even with a lower value; FinishLevel compares first so that the
// best result stays.
void Level::SetStars(int32_t stars) {
  if (KeyValueStore* s = Object().GetWorld().Get<KeyValueStore>()) s->SetInt("Level_" + ID + "_Stars", stars);
}

Ball* Level::SpawnedBall() const { return spawnedBall.Get(); }

bool Level::isLevelActive() const {
  GameManager* gm = GameManager::Instance(GetWorld());
  Level* current = gm ? gm->CurrentLevel() : nullptr;
  return current && current->ID == ID;
}

void Level::OnCreate() {
  GameManager* gm = GameManager::Instance(GetWorld());
  if (gm) {
    if (::Equipment* item = gm->GetEquipped(::Equipment::eEquipmentType::Ball)) {
      Component* tmpl = item->Template.Get();
      SceneObject* spawn = BallSpawn.Get();
      if (tmpl) {
        Vec3 pos = spawn ? spawn->Position() : Object().Position();
        Quat rot = spawn ? spawn->Rotation() : Object().Rotation();
        Component* copy = GetWorld().Instantiate(*tmpl, pos, rot, &Object());
        spawnedBall = dynamic_cast<Ball*>(copy);
      }
    }
  }
  if (!spawnedBall) Log::Warning("Level " + ID + ": no ball could be placed (no equipped ball item)");

  if (Level_Path* path = LevelPath.Get()) {
    // Every path event scores first, then does its own step.
    path->OnPathStarted.Add([this] { GoalPointsStep(); });
    path->OnPathPartPassed.Add([this] { GoalPointsStep(); });
    // The finish must be scored before FinishStep runs, since FinishLevel reads points at once.
    path->OnPathFinished.Add([this] { GoalPointsStep(); });
    path->OnPathStarted.Add([this] { PathStartStep(); });
    path->OnPathPartPassed.Add([this] { GoalStep(); });
    path->OnPathFinished.Add([this] { FinishStep(); });
  }

  messenger.Subscribe<LevelTransitionMessage>(this, &Level::OnLevelTransitionMessage);
  messenger.Subscribe<BallHitMessage>(this, &Level::OnBallHitMessage);
  messenger.Subscribe<BonusPointsMessage>(this, &Level::OnBonusPointsMessage);
  messenger.Subscribe<PerfectShotMessage>(this, &Level::OnPerfectShotMessage);
  messenger.Subscribe<RacketGhostChangeMessage>(this, &Level::OnRacketGhostChangeMessage);
  messenger.Subscribe<HitFinishedMessage>(this, &Level::OnHitFinishedMessage);
}

// Disposing ends the subscriptions even in the middle of a delivery, so no message handler runs on
// a destroyed level.
void Level::OnDestroy() { messenger.Dispose(); }

void Level::OnPhysicsStep() {
  if (State != LevelState::Running) return;
  // The clock stands still until the path's start is passed, and while the course is paused.
  if (startPassed) timePlayedValue += GetWorld().GetTime().FixedDeltaTime();
  if (timePlayedValue / 60.0f > kMinutesLimit) FinishLevel(true);
}

// ---- path steps ----

void Level::GoalPointsStep() {
  GameManager* gm = GameManager::Instance(GetWorld());
  if (!gm) return;
  // With 100 points per goal and a curve value of 0.5 at three strokes, a goal reached in three
  // adds 50. The stroke counter then restarts for the next goal.
  float value = gm->PointsPerGoal * gm->GoalPointsCurve.Evaluate(static_cast<float>(hitsSinceLastGoal));
  // Composed on the stack: a goal passed in play should not reach the heap for its log line.
  char line[96];
  std::snprintf(line, sizeof line, "Added %s Points for this goal", FormatFloat(value).c_str());
  Log::Info(line);
  hitsSinceLastGoal = 0;
  points += value;
}

void Level::PathStartStep() {
  // Time counts from here: strokes made before the start add to hits but not to the clock.
  startPassed = true;
  timePlayedValue = 0.0f;
}

void Level::GoalStep() {
  GoalPassedMessage m;
  messenger.SendMessage(m);
  TutorialCheck(TutorialMoment::Goal);
}

void Level::FinishStep() { FinishLevel(false); }

// ---- messages ----

void Level::OnLevelTransitionMessage(LevelTransitionMessage& message) {
  if (!message.Level || message.Level->ID != ID) return;
  Log::Info(std::string("LevelStateChanged: ") + ToString(message.Transition));
  switch (message.Transition) {
    case LevelTransition::Pause: State = LevelState::Paused; break;
    case LevelTransition::Resume: State = LevelState::Running; break;
    case LevelTransition::Start:
      if (Preview* preview = LevelPreview.Get()) {
        GetWorld().Destroy(preview->Object());
        LevelPreview.Reset();
      }
      State = LevelState::Running;
      StartLevel();
      break;
    case LevelTransition::Loaded:
    case LevelTransition::End: break;
  }
}

void Level::StartLevel() {
  if (Level_Path* path = LevelPath.Get()) path->SetPathIndex(0);
  TeleportPlayerToSpawn();
  if (Ball* ball = spawnedBall.Get()) ballPositionBeforeLastHit = ballPositionAfterLastHit = ball->Object().Position();
  if (GameManager* gm = GameManager::Instance(GetWorld())) gm->SetRacketGhostActive(true);
  RacketTransparentMessage m;
  m.Transparent = false;
  messenger.SendMessage(m);
  TutorialCheck(TutorialMoment::Start);
}

void Level::TeleportPlayerToSpawn() {
  TeleportRequestMessage m;
  // Without a SpawnTransform the request still goes out with the message's defaults, the origin
  // facing +Z.
  if (SceneObject* spawn = SpawnTransform.Get()) {
    m.Location = spawn->Position();
    m.DestinationForward = spawn->Forward();
  }
  messenger.SendMessage(m);
}

void Level::OnBallHitMessage(BallHitMessage&) {
  if (!isLevelActive()) return;
  Log::Info("hits++");
  ++hits;
  ++hitsSinceLastGoal;
  // While the ball rolls, a revert must lead back to where it last lay, so that place is recorded
  // at the hit.
  ballPositionBeforeLastHit = ballPositionAfterLastHit;
}

void Level::OnHitFinishedMessage(HitFinishedMessage&) {
  // The old rest position has to move over before it is overwritten: resting at A and then at B
  // leaves A before and B after.
  ballPositionBeforeLastHit = ballPositionAfterLastHit;
  if (Ball* ball = spawnedBall.Get()) ballPositionAfterLastHit = ball->Object().Position();
  TutorialCheck(TutorialMoment::HitFinished);
}

void Level::OnBonusPointsMessage(BonusPointsMessage& message) {
  if (isLevelActive()) bonusPoints += message.Points;
}

void Level::OnPerfectShotMessage(PerfectShotMessage&) {
  // Adds only the extra share, since GoalPointsStep adds the goal's own points: 100 per goal and a
  // multiplier of 1.5 give 50 here, whatever the strokes used.
  if (GameManager* gm = GameManager::Instance(GetWorld())) points += gm->PointsPerGoal * (gm->PerfectShotMultiplier - 1.0f);
  Log::Info("OnPerfectShotMessage");
}

// At 99 strokes the level is lost, at 98 play goes on. RevertLastHit adds two at once, so the
// count can skip 99 and an equality test would miss it.
void Level::OnRacketGhostChangeMessage(RacketGhostChangeMessage& message) {
  // The hitting body comes back when the ball rests: a 100th stroke would be needed now.
  if (message.Active && hits + 1 >= kStrokeLimit) FinishLevel(true);
}

void Level::RevertLastHit() {
  // A zero position stands for none recorded yet, so there is nothing to take back.
  if (SamePosition(ballPositionBeforeLastHit, Vec3(0.0f))) return;
  Ball* ball = spawnedBall.Get();
  if (!ball) return;
  // The ball already lies there, so a repeated call costs no further strokes.
  if (SamePosition(ball->Object().Position(), ballPositionBeforeLastHit)) return;
  if (Rigidbody* body = ball->Rigidbody.Get()) {
    body->SetVelocity(Vec3(0.0f));
    body->SetAngularVelocity(Vec3(0.0f));
    body->SetPosition(ballPositionBeforeLastHit);
  }
  ballPositionAfterLastHit = ballPositionBeforeLastHit;
  ball->Object().SetPosition(ballPositionBeforeLastHit);
  // The stroke taken back stays counted, so 5 strokes become 7. hitsSinceLastGoal is left alone,
  // which keeps the penalty out of the next goal's points.
  hits += 2;
}

LevelResult Level::GetTemporaryResult() const {
  LevelResult r;
  r.Level = this;
  r.Hits = hits;
  r.Time = timePlayedValue;
  return r;
}

// ---- tutorial ----

bool Level::TutorialCheck(TutorialMoment moment) {
  GameManager* gm = GameManager::Instance(GetWorld());
  if (!gm || !isLevelActive() || gm->CurrentLevelIndex() != 0) return false;
  // tutorialPart holds the page due next. After Start, a moment that comes out of turn shows
  // nothing and changes nothing: a goal passed before the first finished stroke finds Teleport
  // due, not Bonis. Only the Finish moment can return true.
  switch (moment) {
    case TutorialMoment::Start:
      gm->ShowTutorial(tutorialPart);
      tutorialPart = Part::Teleport;
      return false;
    case TutorialMoment::HitFinished:
      if (tutorialPart != Part::Teleport) return false;
      gm->ShowTutorial(Part::Teleport);
      tutorialPart = Part::Bonis;
      return false;
    case TutorialMoment::Goal:
      if (tutorialPart != Part::Bonis) return false;
      gm->ShowTutorial(Part::Bonis);
      tutorialPart = Part::Finish;
      return false;
    case TutorialMoment::Finish:
      if (tutorialPart != Part::Finish) return false;
      gm->ShowTutorial(Part::Finish);
      return true;
  }
  return false;
}

// ---- scoring ----

void Level::FinishLevel(bool forceLoose) {
  if (!isLevelActive()) return;
  GameManager* gm = GameManager::Instance(GetWorld());
  if (!gm) return;
  // Showing the tutorial's last page takes the place of finishing: this call computes and stores
  // nothing, even for a loss.
  if (TutorialCheck(TutorialMoment::Finish)) return;

  LevelResult result;
  result.Lost = forceLoose;
  if (forceLoose) {
    bonusPoints = 0;
    result.HitPoints = 0;
    result.TimePoints = 0;
  } else {
    result.HitPoints = RoundToEven(std::max(points, 0.0f));
    float multiplier = 0.0f;
    bool cup = true;
    if (timePlayedValue <= TimeForGold) multiplier = gm->GoldPointsMultiplier;
    else if (timePlayedValue <= TimeForSilver) multiplier = gm->SilverPointsMultiplier;
    else if (timePlayedValue <= TimeForBronze) multiplier = gm->BronzePointsMultiplier;
    else cup = false;
    // A multiplier of 1.5 on 800 hit points adds 400. Without a cup the multiplier is still 0,
    // which would take 800 away, hence the separate flag.
    result.TimePoints = cup ? RoundToEven((multiplier - 1.0f) * static_cast<float>(result.HitPoints)) : 0;
  }
  int goals = 0;
  if (Level_Path* path = LevelPath.Get()) goals = static_cast<int>(path->Goals.size());
  // The two extras match the path's start and finish, which also score through GoalPointsStep: 6
  // goals at 100 points give 800.
  float perGoalTotal = gm->PointsPerGoal * static_cast<float>(goals + 2);
  // The reference is one stroke per goal. Time, bonus and perfect-shot points are left out, so a
  // total can exceed it.
  result.MaxPoints = RoundToEven(gm->GoalPointsCurve.Evaluate(1.0f) * perGoalTotal);
  float max = static_cast<float>(result.MaxPoints);
  float need1 = gm->PercentageNeededFor1Stars * max;
  float need2 = gm->PercentageNeededFor2Stars * max;
  float need3 = gm->PercentageNeededFor3Stars * max;
  result.NeededPointsFor1Stars = RoundToEven(need1);
  result.NeededPointsFor2Stars = RoundToEven(need2);
  result.NeededPointsFor3Stars = RoundToEven(need3);
  result.TotalPoints = bonusPoints + result.HitPoints + result.TimePoints;
  // Each threshold met adds one star: a total of 650 against 400, 600 and 800 gives two.
  result.Stars = (result.TotalPoints >= result.NeededPointsFor1Stars ? 1 : 0) +
                 (result.TotalPoints >= result.NeededPointsFor2Stars ? 1 : 0) +
                 (result.TotalPoints >= result.NeededPointsFor3Stars ? 1 : 0);
  Log::Info("10: " + std::to_string(result.TotalPoints));
  Log::Info("11: " + FormatFloat(need1));
  Log::Info("12: " + FormatFloat(need2));
  Log::Info("13: " + FormatFloat(need3));
  // The integer division drops a started hundred: 1250 points count as 12, and a CoinMultiplier of
  // 1.5 makes that 18 coins.
  float coins = CoinMultiplier * static_cast<float>(result.TotalPoints / 100);
  result.Coins = RoundToEven(std::clamp(coins, 0.0f, 9999.0f));
  Log::Info("Finished Level with " + std::to_string(hits) + " hits (" + FormatFloat(points) + " hitpoints)");
  // The old values must be read before SetStars and StarsTotal after it, or the result could not
  // show the gain.
  result.OldStars = Stars();
  result.OldStarsTotal = gm->GetStarsTotal();
  if (Stars() < result.Stars) SetStars(result.Stars);
  result.StarsTotal = gm->GetStarsTotal();
  result.BonusPoints = bonusPoints;
  result.Hits = hits;
  result.Level = this;
  result.Time = timePlayedValue;
  result.TimeForGold = TimeForGold;
  result.TimeForSilver = TimeForSilver;
  result.TimeForBronze = TimeForBronze;
  result.HasCupTimes = true;
  gm->FinishLevel(result);
}

}  // namespace Level
