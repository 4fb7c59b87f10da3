#include "audio/Sound.h"

#include "engine/audio/AudioSource.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

namespace Sounds {

void Sound::Reflect(FieldVisitor& v) {
  Field(v, "AudioSource", AudioSource);
  Field(v, "volumeMultiplier", volumeMultiplier);
  Field(v, "volume", volume);
}

void Sound::OnCreate() {
  if (!AudioSource) AudioSource = Object().GetComponent<engine::AudioSource>();
  UpdateAudioSourceVolume();
}

engine::AudioSource* Sound::Source() const {
  if (engine::AudioSource* source = AudioSource.Get()) return source;
  return Object().GetComponent<engine::AudioSource>();
}

void Sound::SetVolume(float value) {
  volume = value;
  UpdateAudioSourceVolume();
}

void Sound::UpdateAudioSourceVolume() {
  if (engine::AudioSource* source = Source()) source->Volume = volumeMultiplier * volume;
}

void Sound::PlayOnceAtPoint(Vec3 position, float v) {
  Sound* copy = GetWorld().Instantiate(*this, position, Identity());
  if (!copy) return;
  copy->volume = v;
  copy->UpdateAudioSourceVolume();
  copy->DestroyAfterPlay();
}

void Sound::DestroyAfterPlay() { StartRoutine(DestroyAfterPlayRoutine()); }

Routine Sound::DestroyAfterPlayRoutine() {
  engine::AudioSource* source = Source();
  co_await WaitForSeconds(source ? source->ClipLength() : 0.0f);
  while ((source = Source()) && source->IsPlaying()) co_await WaitForSeconds(0.2f);
  GetWorld().Destroy(Object());
}

}  // namespace Sounds
