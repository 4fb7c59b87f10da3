/*
 * Plays sounds through reusable copies of a template. A request on the template takes a copy from
 * its pool, links it back to the template and sets its loudness; ending the copy follows that link
 * to return it. A change of the volume field is heard only once it is pushed to the audio source,
 * so code that writes the field directly must push it too.
 */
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

// Leaves volume to the callers: a kept copy may still hold the one from its last use, so each
// caller sets it and pushes it to the source straight after.
Sound* Sound::Copy(SceneObject* parent, const Vec3* position) {
  bool reused = false;
  SceneObject* made = position ? copies.Take(GetWorld(), Object(), *position, Identity(), &reused)
                               : copies.Take(GetWorld(), Object(), parent, &reused);
  Sound* copy = made ? made->GetComponent<Sound>() : nullptr;
  if (!copy) return nullptr;
  copy->origin = Ref<Sound>(this);
  copy->volumeMultiplier = volumeMultiplier;
  // A new copy starts by itself as it is created (when its source is made to); a kept one has
  // done that once already.
  if (engine::AudioSource* source = copy->Source(); reused && source && source->PlayOnCreate) source->Play();
  return copy;
}

void Sound::PlayOnceAtPoint(Vec3 position, float v) {
  Sound* copy = Copy(nullptr, &position);
  if (!copy) return;
  copy->volume = v;
  copy->UpdateAudioSourceVolume();
  copy->DestroyAfterPlay();
}

Sound* Sound::TakeCopy(SceneObject* parent) {
  Sound* copy = Copy(parent, nullptr);
  if (copy) {
    copy->volume = volume;
    copy->UpdateAudioSourceVolume();
  }
  return copy;
}

void Sound::ReserveCopies(size_t count) {
  copies.Reserve(GetWorld(), Object(), count);
  // The clip's upload too, which the first copy to start would otherwise do.
  if (engine::AudioSource* source = Source()) source->PrepareClip();
}

void Sound::Release() {
  // origin is empty on a sound that Copy did not make; such a sound is destroyed.
  if (Sound* from = origin.Get()) from->copies.Give(Object());
  else GetWorld().Destroy(Object());
}

void Sound::DestroyAfterPlay() { StartRoutine(DestroyAfterPlayRoutine()); }

Routine Sound::DestroyAfterPlayRoutine() {
  engine::AudioSource* source = Source();
  // A 1 s clip still playing at 1 s is looked at again at 1.2 s. The source is fetched anew after
  // each wait, as it may have gone meanwhile.
  co_await WaitForSeconds(source ? source->ClipLength() : 0.0f);
  while ((source = Source()) && source->IsPlaying()) co_await WaitForSeconds(0.2f);
  Release();
}

}  // namespace Sounds
