// The four contact events a forwarding component passes on (CollisionEventEmitter): collision
// begins, collision ends, a collider enters the trigger, a collider leaves it. A component that
// implements this interface overrides the engine's contact calls of the same names, so the
// physics world and an emitter reach it the same way.
#pragma once

namespace engine {
struct Collision;
class Collider;
}  // namespace engine

class ICollisionEventTarget {
 public:
  virtual ~ICollisionEventTarget() = default;
  virtual void OnCollisionBegin(const engine::Collision& collision) = 0;
  virtual void OnCollisionEnd(const engine::Collision& collision) = 0;
  virtual void OnTriggerEnter(engine::Collider& other) = 0;
  virtual void OnTriggerExit(engine::Collider& other) = 0;
};
