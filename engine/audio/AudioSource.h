// A sound on a scene object: plays one clip, at its object's world position when spatial.
//
// Playing state follows the audio system's clock: a clip that does not loop stops after its
// length (in seconds of real time, which keeps running while the game's time scale is 0) and
// then reports not playing from the next frame on. A source whose object is disabled or
// destroyed stops. When more sources play than the system has voices, the least important
// (highest Priority number) sound is stopped or the new one is not started; see AudioSystem.
#pragma once

#include <cstdint>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/scene/Component.h"

namespace engine {

class AudioSource : public Component {
  CROQUET_COMPONENT(AudioSource, "AudioSource")

 public:
  static constexpr int32_t MostImportant = 0;
  static constexpr int32_t LeastImportant = 256;

  AssetRef<AudioClip> Clip;
  /// Loudness factor 0..1 (values outside are clamped when applied); read every frame.
  float Volume = 1.0f;
  bool Loop = false;
  /// Starts playing when the source becomes enabled the first time (a template's copy plays as
  /// soon as it is made; templates themselves never play).
  bool PlayOnCreate = false;
  /// 0 (most important) to 256 (least); voices are taken from the least important sounds.
  int32_t Priority = 128;
  /// Placed at the object's position with distance attenuation; only mono clips are placed,
  /// stereo clips always sound at the listener.
  bool Spatial = false;
  /// Metres: full volume up to MinDistance, then falling as MinDistance / distance until
  /// MaxDistance, beyond which it stays at that level.
  float MinDistance = 1.0f;
  float MaxDistance = 500.0f;
  /// Mixer group whose volume (and master's) scales this source.
  AudioGroup Output = AudioGroup::Master;

  void Reflect(FieldVisitor& v) override;

  /// Plays the clip from its beginning (restarting it when playing). Nothing happens without a
  /// clip, on an inactive object, without an audio system, or when every voice is taken by
  /// more important sounds.
  void Play();
  void Stop();
  bool IsPlaying() const { return voice >= 0; }
  /// Length of the clip in seconds; 0 without a clip.
  float ClipLength() const { return Clip ? Clip->Length() : 0.0f; }
  /// Seconds since the start of the clip (within the clip when looping); 0 when not playing.
  float PlaybackTime() const;

  /// Uploads the clip to the output now (creation does it; a template's may be readied ahead).
  void PrepareClip();

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class AudioSystem;
  int32_t voice = -1;  // the voice sounding this source, kept by the audio system
  bool playedOnCreate = false;
};

}  // namespace engine
