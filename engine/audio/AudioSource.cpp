/*
 * Forwards a source's requests to the world's audio system, which assigns the voice index that
 * marks the source as playing. The clip is prepared on creation, enabling may start it once, and
 * disabling stops it and gives the voice back.
 */
#include "engine/audio/AudioSource.h"

#include "engine/audio/AudioSystem.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace engine {

void AudioSource::Reflect(FieldVisitor& v) {
  Field(v, "Clip", Clip);
  Field(v, "Volume", Volume);
  Field(v, "Loop", Loop);
  Field(v, "PlayOnCreate", PlayOnCreate);
  Field(v, "Priority", Priority);
  Field(v, "Spatial", Spatial);
  Field(v, "MinDistance", MinDistance);
  Field(v, "MaxDistance", MaxDistance);
  Field(v, "Output", Output);
}

void AudioSource::Play() {
  if (!IsActiveAndEnabled()) return;
  if (AudioSystem* system = GetWorld().Get<AudioSystem>()) system->Play(*this);
}

void AudioSource::Stop() {
  // A source without a voice has nothing to stop, which makes repeated calls harmless.
  if (voice < 0) return;
  if (AudioSystem* system = GetWorld().Get<AudioSystem>()) system->Stop(*this);
}

float AudioSource::PlaybackTime() const {
  if (voice < 0) return 0.0f;
  AudioSystem* system = GetWorld().Get<AudioSystem>();
  return system ? system->PlaybackTime(*this) : 0.0f;
}

void AudioSource::PrepareClip() {
  if (AudioSystem* system = GetWorld().Get<AudioSystem>(); system && Clip) system->Prepare(Clip.Ptr);
}

// Upload the clip while the object is being made rather than at its first Play.
void AudioSource::OnCreate() { PrepareClip(); }

void AudioSource::OnEnable() {
  if (PlayOnCreate && !playedOnCreate) {
    // Set before the attempt, so a first Play that gets no voice is not repeated at the next
    // enable, and re-enabling does not restart the sound.
    playedOnCreate = true;
    Play();
  }
}

void AudioSource::OnDisable() { Stop(); }

}  // namespace engine
