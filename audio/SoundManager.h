// The one owner of the game's global audio: the three volume settings and their link to the
// mixer, the ambience around the player (another set inside the cave zone), the counting sound of
// the result screen and the one-shot effect sounds other components trigger by name.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {
class AudioMixer;
class BoxCollider;
}  // namespace engine

namespace Sounds {

class Sound;

class SoundManager : public engine::Component {
  CROQUET_COMPONENT(SoundManager, "SoundManager")
 public:
  SoundManager();
  ~SoundManager() override;

  /// The world's live sound manager, or null.
  static SoundManager* Instance(const engine::World& world);

  /// The player's head camera: one-shots play at its position, ambience and counting follow it.
  engine::ObjectRef VRCamera;
  /// Carries the box colliders that form the cave zone.
  engine::ObjectRef CaveAmbienceZone;
  engine::Ref<Sound> MusicSound;
  engine::Ref<Sound> BirdsSound;
  engine::Ref<Sound> CaveSound;
  std::vector<engine::Ref<Sound>> CaveAmbienceSounds;
  std::vector<engine::Ref<Sound>> AmbienceSounds;
  engine::Ref<Sound> GoalSound;
  engine::Ref<Sound> TeleportSound;
  engine::Ref<Sound> LevelCompletedSound;
  engine::Ref<Sound> HoverSound;
  engine::Ref<Sound> ClickSound;
  engine::Ref<Sound> SpawnRacketSound;
  engine::Ref<Sound> Star1Sound;
  engine::Ref<Sound> Star2Sound;
  engine::Ref<Sound> Star3Sound;
  engine::Ref<Sound> SuccessFanfair;
  engine::Ref<Sound> CountingSound;
  engine::Ref<Sound> CoinSmashSound;
  engine::Ref<Sound> BonusPointsSound;
  engine::Ref<Sound> PerfectShotSound;
  engine::Ref<Sound> TestSound;
  bool playTestSound = false;

  /// Volumes in percent, 0 to 100; writing applies and stores the value (flushed 2 s later).
  float MasterVolume() const;
  void SetMasterVolume(float percent);
  float MusicVolume() const;
  void SetMusicVolume(float percent);
  float EffectsVolume() const;
  void SetEffectsVolume(float percent);

  /// Cross-fades over `time` seconds of game time: every present ambience instance fades to 0
  /// and is destroyed, and each template of `sounds` gets a new instance (a child of the camera)
  /// that fades in from 0 to the template's volume.
  void SetAmbienceSounds(const std::vector<engine::Ref<Sound>>& sounds, float time);
  /// Fades one sound in steps of 0.04 s of game time; the last step may pass the target. The
  /// callback runs at the end, also when the sound was destroyed meanwhile.
  engine::Routine FadeVolume(engine::Ref<Sound> sound, float fromVolume, float toVolume, float time,
                             std::function<void()> callback);

  void PlayGoalSound(engine::Vec3 pos);
  void PlayTeleportSound();
  void PlayClickSound();
  void PlaySpawnRacketSound();
  void PlayHoverSound();
  void PlayBonusPointsSound();
  void PlayPerfectShotSound();
  void PlayStar1Sound();
  void PlayStar2Sound();
  void PlayStar3Sound();
  void PlayFanfairSound();
  void PlayCoinSmashSound();
  void PlayLevelCompletedSound();
  void PlayTestSound();
  void StartCountingSound();
  void StopCountingSound();

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnPhysicsStep() override;
  void OnDestroy() override;

 private:
  void setAudioMixerFloat(const std::string& parameter, float value, bool save);
  float getVolume(const std::string& group) const;
  engine::Routine SaveOptionsDelayed();
  void PlayAtCamera(const engine::Ref<Sound>& sound);

  /// One ambience template and its live instance (playing, fading in or fading out).
  struct AmbienceEntry {
    engine::Ref<Sound> Template;
    engine::Ref<Sound> Instance;
    engine::RoutineHandle FadeIn;  // stopped when the instance starts fading out
  };

  engine::Ref<Sound> countingSound;
  std::vector<AmbienceEntry> dAmbienceSoundObjects;  // by template, at most one entry each
  std::vector<AmbienceEntry> ambienceScratch;        // SetAmbienceSounds' copy, kept with its room
  std::vector<engine::Ref<engine::BoxCollider>> caveAmbienceColliders;
  bool playerInCaveArea = false;
  engine::RoutineHandle pendingSave;
};

}  // namespace Sounds
