// Sits on the objects of the racket's physics bodies and forwards their four contact events to
// the racket's sound pool (first) and to the racket. The bodies are lifted out of the racket's
// hierarchy, so their contacts would not reach the racket otherwise.
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

class Racket;
namespace Sounds {
class SoundPool;
}

class CollisionEventEmitter : public engine::Component {
  CROQUET_COMPONENT(CollisionEventEmitter, "CollisionEventEmitter")
 public:
  engine::Ref<Sounds::SoundPool> SoundPool;
  engine::Ref<::Racket> Racket;

  void OnCollisionBegin(const engine::Collision& collision) override;
  void OnCollisionEnd(const engine::Collision& collision) override;
  void OnTriggerEnter(engine::Collider& other) override;
  void OnTriggerExit(engine::Collider& other) override;
  void Reflect(engine::FieldVisitor& v) override;
};
