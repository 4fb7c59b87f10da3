// One audio source as a sound of the game: authored as a template with a clip and a loudness
// factor, copied into the scene to play, either once at a point (the copy removes itself when its
// clip has ended) or for as long as its owner keeps it.
#pragma once

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/CopyPool.h"
#include "engine/scene/Reflect.h"

namespace engine {
class AudioSource;
}

namespace Sounds {

class Sound : public engine::Component {
  CROQUET_COMPONENT(Sound, "Sound")
 public:
  engine::Ref<engine::AudioSource> AudioSource;

  /// AudioSource, or the source on this object when the field is empty. Templates never run
  /// OnCreate, so their field stays empty unless the file sets it; use this to read a
  /// template's source (its priority, its clip).
  engine::AudioSource* Source() const;

  /// Volume before the loudness factor; the source sounds at volumeMultiplier x Volume.
  float Volume() const { return volume; }
  void SetVolume(float value);
  void UpdateAudioSourceVolume();
  /// Copies this template at `position` with the given volume; the copy removes itself when done.
  /// A copy done playing is kept, inactive, for this template's next call (a few at most), so
  /// that sounds at every impact do not make and destroy objects all the time.
  void PlayOnceAtPoint(engine::Vec3 position, float volume);
  /// Removes this sound's object once its clip has ended and its source has stopped (a copy made
  /// by PlayOnceAtPoint goes back to its template's kept copies instead).
  void DestroyAfterPlay();
  /// A copy of this template under `parent` (a root when null) at the template's local pose,
  /// sounding: a kept one when there is one. End it with Release.
  Sound* TakeCopy(engine::SceneObject* parent);
  /// Ends a copy from TakeCopy or PlayOnceAtPoint: it goes back to its template's kept copies
  /// (destroyed when the template is gone or keeps enough).
  void Release();
  /// Makes copies to keep until `count` wait (8 at most), so that the first ones played are not
  /// made in play; for loading time.
  void ReserveCopies(size_t count);
  /// Copies of this template kept for reuse.
  size_t KeptCopies() const { return copies.Kept(); }
  float VolumeMultiplier() const { return volumeMultiplier; }

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;

 private:
  engine::Routine DestroyAfterPlayRoutine();
  // A copy of this template, kept or new: at `position` (a root), or without one under `parent`
  // (a root when null) at the template's local pose.
  Sound* Copy(engine::SceneObject* parent, const engine::Vec3* position);
  float volumeMultiplier = 1.0f;
  float volume = 1.0f;
  // Played copies kept for reuse (on a template), and the template a copy came from.
  engine::CopyPool copies{8};
  engine::Ref<Sound> origin;
};

}  // namespace Sounds
