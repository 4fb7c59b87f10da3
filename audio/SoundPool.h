// A physical object's voice: an impact sound when it hits another object with a pool, a rolling or
// sliding sound while it moves in contact with a static or kinematic surface, and now and then a
// random sound.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "player/ICollisionEventTarget.h"

namespace engine {
class Rigidbody;
class SceneObject;
}  // namespace engine

namespace Sounds {

class Sound;

class SoundPool : public engine::Component, public ICollisionEventTarget {
  CROQUET_COMPONENT(SoundPool, "SoundPool")
 public:
  /// A move-sound copy shared by the open contacts with one surface template.
  struct soundHandle {
    engine::Ref<Sounds::Sound> Sound;
    int Count = 1;
  };

  engine::Ref<Sounds::Sound> HitSound;
  /// Played by another pool's object while it moves in contact with this object.
  engine::Ref<Sounds::Sound> MoveSound;
  engine::Ref<Sounds::Sound> RandomSound;
  bool PlayHitOnCollision = true;
  bool PlayHitOnTrigger = false;
  /// This object's body; when left empty, the body on the same object (if any) at creation.
  engine::Ref<engine::Rigidbody> Rigidbody;
  /// Speed supplied from outside (the racket); -1 means none.
  float CurrentSpeed = -1.0f;

  /// CurrentSpeed when given, else the mean of the recent samples of the body, else 0.
  float Speed() const;
  void OnCollisionTriggerEnter(engine::SceneObject& go, engine::Rigidbody* rb);
  void OnCollisionTriggerExit(engine::SceneObject& go, engine::Rigidbody* rb);
  void PlayRandomSound();
  /// Move-sound copies attached now, by surface template name.
  const std::vector<std::pair<std::string, soundHandle>>& CurrentSounds() const { return currentSounds; }

  void OnCollisionBegin(const engine::Collision& collision) override;
  void OnCollisionEnd(const engine::Collision& collision) override;
  void OnTriggerEnter(engine::Collider& other) override;
  void OnTriggerExit(engine::Collider& other) override;
  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnDisable() override;

 private:
  float SpeedSample() const;
  double lastHit = 0.0;
  std::vector<std::pair<std::string, soundHandle>> currentSounds;
  std::vector<std::string> spareNames;  // texts of ended entries, kept with their room
  float rbSpeeds[5] = {};
  int rbSpeedCount = 0;  // samples held, at most 5, oldest first
};

}  // namespace Sounds
