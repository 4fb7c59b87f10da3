// The one controller of the whole game: it holds the level templates, the equipment catalogue and
// the scoring parameters; owns the level currently loaded and drives its lifecycle through
// LevelTransitionMessages; opens the pause, tutorial and level-completed panels; runs the
// level-finish flow (coins, result, stop, score submission, achievements); and exposes the saved
// settings. Every other component reaches it through Instance().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Equipment.h"
#include "core/LevelResult.h"
#include "core/LevelState.h"
#include "core/Messaging/Messenger.h"
#include "engine/base/AnimationCurve.h"
#include "engine/base/Event.h"
#include "engine/net/Task.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "menus/panels/Tutorial.h"

namespace engine {
class Material;
class MeshRenderer;
class KeyValueStore;
}  // namespace engine
namespace Level {
class CourseRecorder;
class Level;
struct Round;
}  // namespace Level
namespace Leaderboard {
class ILeaderboard;
}
namespace Achievement {
class IAchievement;
}
namespace Messaging::Messages {
class ChangeEquipmentMessage;
}

class GameManager : public engine::Component {
  CROQUET_COMPONENT(GameManager, "GameManager")
 public:
  enum class SurfaceType : int32_t { Opaque = 0, Transparent = 1 };
  /// The meaning of a material's "_Blend" value.
  enum class BlendMode : int32_t { Alpha = 0, Premultiply = 1, Additive = 2, Multiply = 3 };

  GameManager();
  ~GameManager() override;

  /// The world's live instance, or null.
  static GameManager* Instance(const engine::World& world);

  /// Online services; empty unless the display device is the vendor's headset.
  std::shared_ptr<::Leaderboard::ILeaderboard> Leaderboard;
  std::shared_ptr<::Achievement::IAchievement> Achievement;

  engine::Ref<engine::MeshRenderer> FadingPlane;
  /// Alpha change per second of the fade.
  int32_t FadingSpeed = 1;
  float PointsPerGoal = 3500.0f;
  float PerfectShotMultiplier = 1.1f;
  /// Factor of a goal's points by the number of hits since the previous scoring part.
  engine::AnimationCurve GoalPointsCurve;
  float PercentageNeededFor1Stars = 0.6f;
  float PercentageNeededFor2Stars = 0.8f;
  float PercentageNeededFor3Stars = 0.9f;
  float GoldPointsMultiplier = 1.1f;
  float SilverPointsMultiplier = 1.05f;
  float BronzePointsMultiplier = 1.025f;
  /// The level templates in play order; index 0 is the tutorial.
  std::vector<engine::Ref<::Level::Level>> Levels;
  std::vector<engine::Ref<::Equipment>> Equipment;
  /// Parent of the head camera, raised or lowered by the tracking offset.
  engine::ObjectRef CameraOffset;

  ::Level::Level* CurrentLevel() const;
  void SetCurrentLevel(::Level::Level* level);
  /// Position in Levels of the first template with the current level's ID; -1 without one.
  int CurrentLevelIndex() const;
  bool RacketGhostActive() const { return racketGhostActive; }
  /// Publishes RacketGhostChangeMessage when the value changes.
  void SetRacketGhostActive(bool active);
  int32_t Coins() const;
  /// Stores without flushing.
  void SetCoins(int32_t coins);
  bool TutorialPassed() const;
  /// Stores and flushes.
  void SetTutorialPassed(bool passed);
  /// The stored height setting, from the options slider's range: a saved value outside it (one
  /// the game never writes) reads as 0.25.
  float TrackingOffset() const;
  static constexpr float kMinTrackingOffset = 0.0f;
  static constexpr float kMaxTrackingOffset = 0.5f;
  /// Applies the offset to the camera rig, then stores and flushes.
  void SetTrackingOffset(float offset);

  void LoadLevel(int index);
  void StartLevel();
  void StopLevel();
  void PauseLevel();
  void ResumeLevel();
  void AbortLevel();
  void RestartLevel();
  void ToggleMenu();
  void ShowTutorial(UI::Panels::Tutorial::Part part);
  int GetStarsTotal() const;
  ::Equipment* GetEquipped(::Equipment::eEquipmentType type) const;
  /// The level-finish flow; returns at once, the rest continues when the platform replies.
  void FinishLevel(::Level::LevelResult levelResult);
  engine::Routine UnlockAchievementsOnFinishLevel(::Level::LevelResult levelResult);
  void SetCameraTrackingOffset(float offset);
  void OnChangeEquipmentMessage(Messaging::Messages::ChangeEquipmentMessage& message);

  void FadeIntoScene();
  void ToggleSceneFading(bool show);
  void ToggleSceneFading();
  static void SetMeshAlpha(engine::MeshRenderer& renderer, float alpha);
  static void SetupMaterialBlendMode(engine::Material& material, SurfaceType surfaceType);

  /// The recording of the course being played (none before the game manager has started).
  ::Level::CourseRecorder* Recorder() const { return courseRecorder.get(); }
  /// A finished course's round, as the finish flow cuts it (before the course is destroyed).
  engine::Event<std::shared_ptr<const ::Level::Round>> RoundFinished;

  Messaging::Messenger& GetMessenger() { return messenger; }
  void Reflect(engine::FieldVisitor& v) override;
  /// Every course and every item has an ID of its own: the IDs name their saved keys, and the
  /// level choice could not tell two courses of one ID apart.
  engine::Result<void> Validate() const override;

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnDestroy() override;

 private:
  engine::Routine XRStartup();
  engine::Routine FinishLevelFlow(::Level::LevelResult levelResult);
  // The achievement writes of one finished course, in the policy's order, and how many of them
  // have been made. Noted when the course finishes: the policy makes them one after another,
  // each once the one before has been answered; a game manager that goes before it is through
  // (the game quits right after a course) makes the rest at once (OnDestroy), so that none is
  // lost.
  struct AchievementSteps {
    std::vector<std::pair<bool, const char*>> Steps;  // (unlock, name): an unlock, else a count of 1
    size_t Made = 0;
  };
  std::shared_ptr<AchievementSteps> NoteAchievementSteps(const ::Level::LevelResult& levelResult);
  engine::Routine MakeAchievementSteps(std::shared_ptr<AchievementSteps> steps);
  engine::Task<bool> MakeAchievementStep(AchievementSteps& steps);
  engine::Routine Fade(bool show);
  void PublishTransition(::Level::Level* level, ::Level::LevelTransition transition);
  void CreateOnlineServices();
  engine::KeyValueStore* Store() const;

  Messaging::Messenger messenger{this};
  std::unique_ptr<::Level::CourseRecorder> courseRecorder;
  engine::Ref<::Level::Level> currentLevel;
  bool racketGhostActive = true;
  std::vector<std::shared_ptr<AchievementSteps>> achievementSteps;  // the policies not through yet
};

CROQUET_ENUM(GameManager::SurfaceType, "Opaque", "Transparent");
CROQUET_ENUM(GameManager::BlendMode, "Alpha", "Premultiply", "Additive", "Multiply");
