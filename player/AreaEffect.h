// A trigger zone that boosts, slows or throws up a ball rolling through it (speed strips, sand,
// springs, ramps). It acts on objects tagged "Ball" only, directly on their rigid body, from the
// physics world's trigger events of its own colliders (after each physics step).
#pragma once

#include <cstdint>

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {
class Rigidbody;
}

class AreaEffect : public engine::Component {
  CROQUET_COMPONENT(AreaEffect, "AreaEffect")
 public:
  enum class eEffectType : int32_t { Boost = 0, Slow = 1, Jump = 2 };
  enum class eForceType : int32_t { Add = 0, Set = 1, Multiply = 2 };
  /// Forward: the zone's forward axis; Input: the ball's own direction of travel.
  enum class eDirection : int32_t { Forward = 0, Input = 1 };

  eEffectType EffectType = eEffectType::Boost;
  eForceType ForceType = eForceType::Add;
  eDirection Direction = eDirection::Input;
  /// Strength. Boost Add: newtons; Boost Set: m/s; Boost Multiply: a factor; Slow: 1/s (the
  /// share of the speed taken per second); Jump Add: newton-seconds; Jump Set/Multiply: m/s.
  float Force = 1.0f;
  /// Acts only on a ball moving along the zone's forward axis (horizontally within 90 degrees).
  bool OneWay = false;

  /// Whether the ball's horizontal direction of travel is within 90 degrees of the zone's
  /// forward axis. A ball without horizontal motion counts as facing forward.
  bool BallFacingForward(const engine::Rigidbody& ball) const;

  void OnTriggerEnter(engine::Collider& other) override;
  void OnTriggerStay(engine::Collider& other) override;
  void Reflect(engine::FieldVisitor& v) override;

 private:
  /// The ball's body when `other` belongs to a ball this zone acts on now, else null.
  engine::Rigidbody* AffectedBall(engine::Collider& other) const;
  engine::Vec3 PushDirection(const engine::Rigidbody& ball) const;
};

CROQUET_ENUM(AreaEffect::eEffectType, "Boost", "Slow", "Jump");
CROQUET_ENUM(AreaEffect::eForceType, "Add", "Set", "Multiply");
CROQUET_ENUM(AreaEffect::eDirection, "Forward", "Input");
