#include "audio/SoundManager.h"

#include <algorithm>

#include "audio/Sound.h"
#include "core/SingleInstance.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSystem.h"
#include "engine/base/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"

using namespace engine;

namespace Sounds {
namespace {
constexpr const char* kVolumes[] = {"masterVolume", "musicVolume", "effectsVolume"};
}  // namespace

SoundManager::SoundManager() = default;
SoundManager::~SoundManager() = default;  // OnDestroy has released the place (it follows OnCreate, which claimed it)

SoundManager* SoundManager::Instance(const engine::World& world) { return SingleInstance<SoundManager>::Get(world); }

void SoundManager::Reflect(FieldVisitor& v) {
  Field(v, "VRCamera", VRCamera);
  Field(v, "CaveAmbienceZone", CaveAmbienceZone);
  Field(v, "MusicSound", MusicSound);
  Field(v, "BirdsSound", BirdsSound);
  Field(v, "CaveSound", CaveSound);
  Field(v, "CaveAmbienceSounds", CaveAmbienceSounds);
  Field(v, "AmbienceSounds", AmbienceSounds);
  Field(v, "GoalSound", GoalSound);
  Field(v, "TeleportSound", TeleportSound);
  Field(v, "LevelCompletedSound", LevelCompletedSound);
  Field(v, "HoverSound", HoverSound);
  Field(v, "ClickSound", ClickSound);
  Field(v, "SpawnRacketSound", SpawnRacketSound);
  Field(v, "Star1Sound", Star1Sound);
  Field(v, "Star2Sound", Star2Sound);
  Field(v, "Star3Sound", Star3Sound);
  Field(v, "SuccessFanfair", SuccessFanfair);
  Field(v, "CountingSound", CountingSound);
  Field(v, "CoinSmashSound", CoinSmashSound);
  Field(v, "BonusPointsSound", BonusPointsSound);
  Field(v, "PerfectShotSound", PerfectShotSound);
  Field(v, "TestSound", TestSound);
  Field(v, "playTestSound", playTestSound);
}

void SoundManager::OnCreate() {
  if (!SingleInstance<SoundManager>::MayClaim(*this)) return;
  SingleInstance<SoundManager>::Claim(*this);
  caveAmbienceColliders.clear();
  dAmbienceSoundObjects.reserve(8);
  ambienceScratch.reserve(8);
  if (SceneObject* zone = CaveAmbienceZone.Get()) {
    std::vector<BoxCollider*> boxes;
    zone->GetComponents<BoxCollider>(boxes);  // the zone's own colliders, not its children's
    for (BoxCollider* b : boxes) caveAmbienceColliders.emplace_back(b);
  }
}

void SoundManager::OnStart() {
  if (!SingleInstance<SoundManager>::Holds(*this)) return;
  KeyValueStore* store = GetWorld().Get<KeyValueStore>();
  // Percent: a stored value far outside would drive the mix far above full volume, or below hearing.
  for (const char* name : kVolumes)
    setAudioMixerFloat(name, store ? store->GetFloatInRange(name, 100.0f, 0.0f, 100.0f) : 100.0f, false);
  // Copies ready before play, so that the first of each sound is not made in the middle of it
  // (two: teleports and clicks come close together).
  for (const Ref<Sound>* one :
       {&GoalSound, &TeleportSound, &LevelCompletedSound, &HoverSound, &ClickSound, &SpawnRacketSound, &Star1Sound, &Star2Sound,
        &Star3Sound, &SuccessFanfair, &CoinSmashSound, &BonusPointsSound, &PerfectShotSound})
    if (Sound* s = one->Get()) s->ReserveCopies(2);
  // Teleports come in quick hops across a course, each with its sound.
  if (Sound* s = TeleportSound.Get()) s->ReserveCopies(4);
  // Two of each ambience: one fading out while the player comes back within the cross-fade.
  for (const auto* set : {&AmbienceSounds, &CaveAmbienceSounds})
    for (const Ref<Sound>& s : *set)
      if (s) s->ReserveCopies(2);
  // The ambience copies play under the head, the plain and the cave set at once in a cross-fade.
  if (SceneObject* camera = VRCamera.Get())
    camera->ReserveChildren(camera->ChildCount() + 2 * (AmbienceSounds.size() + CaveAmbienceSounds.size()));
  SetAmbienceSounds(AmbienceSounds, 1.0f);
}

void SoundManager::OnDestroy() { SingleInstance<SoundManager>::Release(*this); }

// ---- volumes ----

void SoundManager::setAudioMixerFloat(const std::string& parameter, float value, bool save) {
  if (AudioSystem* audio = GetWorld().Get<AudioSystem>()) audio->Mixer().SetFloat(parameter, value / 100.0f * 40.0f - 40.0f);
  if (!save) return;
  if (pendingSave) {
    StopRoutine(pendingSave);
    pendingSave = {};
  }
  if (KeyValueStore* store = GetWorld().Get<KeyValueStore>()) store->SetFloat(parameter, value);
  pendingSave = StartRoutine(SaveOptionsDelayed());
}

float SoundManager::getVolume(const std::string& group) const {
  float decibels = 0.0f;  // a parameter the mixer lacks reads as full volume
  if (AudioSystem* audio = GetWorld().Get<AudioSystem>()) audio->Mixer().GetFloat(group, decibels);
  return (decibels + 40.0f) / 40.0f * 100.0f;
}

Routine SoundManager::SaveOptionsDelayed() {
  co_await WaitForSeconds(2.0f);
  pendingSave = {};
  if (KeyValueStore* store = GetWorld().Get<KeyValueStore>()) {
    if (auto r = store->Flush(); !r) Log::Error(r.ErrorMessage());
  }
}

float SoundManager::MasterVolume() const { return getVolume("masterVolume"); }
void SoundManager::SetMasterVolume(float percent) { setAudioMixerFloat("masterVolume", percent, true); }
float SoundManager::MusicVolume() const { return getVolume("musicVolume"); }
void SoundManager::SetMusicVolume(float percent) { setAudioMixerFloat("musicVolume", percent, true); }
float SoundManager::EffectsVolume() const { return getVolume("effectsVolume"); }
void SoundManager::SetEffectsVolume(float percent) { setAudioMixerFloat("effectsVolume", percent, true); }

// ---- ambience ----

void SoundManager::SetAmbienceSounds(const std::vector<Ref<Sound>>& sounds, float time) {
  // Every present instance fades out and then ends (back to its template's kept copies). A
  // fade-in still running on it is stopped first: the fade-out's steps are sized from the volume
  // it starts at, so a fade-in left running beside one that starts near 0 would keep the sound up
  // for minutes.
  ambienceScratch.assign(dAmbienceSoundObjects.begin(), dAmbienceSoundObjects.end());  // callbacks may remove entries
  for (const AmbienceEntry& entry : ambienceScratch) {
    Sound* live = entry.Instance.Get();
    if (!live) continue;
    if (entry.FadeIn) StopRoutine(entry.FadeIn);
    // The callback holds no more than the instance (16 bytes, which a std::function keeps in
    // place; with `this` beside it, it would be allocated), and finds the manager through it.
    Ref<Sound> copy = entry.Instance;
    StartRoutine(FadeVolume(copy, live->Volume(), 0.0f, time, [copy] {
      // Only the entry of this instance: the template may have a newer one fading in by now.
      if (SoundManager* m = SoundManager::Instance(*copy.GetWorld()))
        std::erase_if(m->dAmbienceSoundObjects, [&](const AmbienceEntry& e) { return e.Instance == copy; });
      if (Sound* s = copy.Get()) s->Release();
    }));
  }
  // Every template of the new set gets a new instance, also one whose old instance is still
  // fading out (it belongs to both sets, or the player came back within `time`): keeping the
  // old one as the template's entry would leave the template silent until the next change.
  SceneObject* camera = VRCamera.Get();
  for (auto it = sounds.begin(); it != sounds.end(); ++it) {
    const Ref<Sound>& tmpl = *it;
    if (!tmpl || std::find(sounds.begin(), it, tmpl) != it) continue;  // listed twice: once is enough
    Sound* copy = tmpl->TakeCopy(camera);
    if (!copy) continue;
    RoutineHandle fadeIn = StartRoutine(FadeVolume(Ref<Sound>(copy), 0.0f, copy->Volume(), time, {}));
    auto entry = std::find_if(dAmbienceSoundObjects.begin(), dAmbienceSoundObjects.end(),
                              [&](const AmbienceEntry& e) { return e.Template == tmpl; });
    if (entry == dAmbienceSoundObjects.end()) dAmbienceSoundObjects.push_back({tmpl, Ref<Sound>(copy), fadeIn});
    else *entry = {tmpl, Ref<Sound>(copy), fadeIn};
  }
}

Routine SoundManager::FadeVolume(Ref<Sound> sound, float fromVolume, float toVolume, float time, std::function<void()> callback) {
  if (Sound* s = sound.Get()) s->SetVolume(fromVolume);
  constexpr float kStepsPerSecond = 25.0f;
  float offset = toVolume - fromVolume;
  float stepSize = time > 0.0f ? offset / (time * kStepsPerSecond) : offset;
  auto going = [&] {
    Sound* s = sound.Get();
    if (!s) return false;
    return offset <= 0.0f ? s->Volume() > toVolume : s->Volume() < toVolume;
  };
  while (going()) {
    co_await WaitForSeconds(1.0f / kStepsPerSecond);
    if (Sound* s = sound.Get())
      s->SetVolume(s->Volume() + stepSize + stepSize * GetWorld().GetTime().DeltaTime() * kStepsPerSecond);
  }
  if (callback) callback();
}

void SoundManager::OnPhysicsStep() {
  bool wasInCave = playerInCaveArea;
  playerInCaveArea = false;
  if (SceneObject* camera = VRCamera.Get()) {
    Vec3 p = camera->Position();
    for (const auto& c : caveAmbienceColliders)
      if (BoxCollider* box = c.Get(); box && box->WorldBounds().Contains(p)) playerInCaveArea = true;
  }
  if (!wasInCave && playerInCaveArea) SetAmbienceSounds(CaveAmbienceSounds, 4.0f);
  else if (wasInCave && !playerInCaveArea) SetAmbienceSounds(AmbienceSounds, 4.0f);
  if (TestSound && playTestSound) {
    PlayTestSound();
    playTestSound = false;
  }
}

// ---- one-shots ----

void SoundManager::PlayAtCamera(const Ref<Sound>& sound) {
  Sound* s = sound.Get();
  SceneObject* camera = VRCamera.Get();
  if (s) s->PlayOnceAtPoint(camera ? camera->Position() : Vec3(0.0f), 1.0f);
}

void SoundManager::PlayGoalSound(Vec3 pos) {
  if (Sound* s = GoalSound.Get()) s->PlayOnceAtPoint(pos, 1.0f);
}
void SoundManager::PlayTeleportSound() { PlayAtCamera(TeleportSound); }
void SoundManager::PlayClickSound() { PlayAtCamera(ClickSound); }
void SoundManager::PlaySpawnRacketSound() { PlayAtCamera(SpawnRacketSound); }
void SoundManager::PlayHoverSound() { PlayAtCamera(HoverSound); }
void SoundManager::PlayBonusPointsSound() { PlayAtCamera(BonusPointsSound); }
void SoundManager::PlayPerfectShotSound() { PlayAtCamera(PerfectShotSound); }
void SoundManager::PlayStar1Sound() { PlayAtCamera(Star1Sound); }
void SoundManager::PlayStar2Sound() { PlayAtCamera(Star2Sound); }
void SoundManager::PlayStar3Sound() { PlayAtCamera(Star3Sound); }
void SoundManager::PlayFanfairSound() { PlayAtCamera(SuccessFanfair); }
void SoundManager::PlayCoinSmashSound() { PlayAtCamera(CoinSmashSound); }
void SoundManager::PlayLevelCompletedSound() { PlayAtCamera(LevelCompletedSound); }
void SoundManager::PlayTestSound() { PlayAtCamera(TestSound); }

void SoundManager::StartCountingSound() {
  if (Sound* old = countingSound.Get()) GetWorld().Destroy(old->Object());
  countingSound.Reset();
  if (Sound* tmpl = CountingSound.Get()) countingSound = GetWorld().Instantiate(*tmpl, VRCamera.Get());
}

void SoundManager::StopCountingSound() {
  if (Sound* s = countingSound.Get()) GetWorld().Destroy(s->Object());
  countingSound.Reset();
}

}  // namespace Sounds
