#include "player/AreaEffect.h"

#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

void AreaEffect::Reflect(FieldVisitor& v) {
  Field(v, "EffectType", EffectType);
  Field(v, "ForceType", ForceType);
  Field(v, "Direction", Direction);
  Field(v, "Force", Force);
  Field(v, "OneWay", OneWay);
}

namespace {
// v / |v|; zero for a ball that does not move (it has no direction of travel).
Vec3 DirectionOf(Vec3 v) {
  float speed = glm::length(v);
  return speed > 0.0f ? v / speed : Vec3(0.0f);
}
}  // namespace

bool AreaEffect::BallFacingForward(const Rigidbody& ball) const {
  Vec3 v = DirectionOf(ball.Velocity());
  Vec3 f = Object().Forward();
  // Angle() reads 0 when either vector is zero, so a ball moving straight up or not at all passes.
  return Angle(Vec2(v.x, v.z), Vec2(f.x, f.z)) <= 90.0f;
}

Rigidbody* AreaEffect::AffectedBall(Collider& other) const {
  if (!other.Object().CompareTag("Ball")) return nullptr;
  Rigidbody* ball = other.AttachedRigidbody();
  if (!ball) return nullptr;
  if (OneWay && !BallFacingForward(*ball)) return nullptr;
  return ball;
}

Vec3 AreaEffect::PushDirection(const Rigidbody& ball) const {
  return Direction == eDirection::Forward ? Object().Forward() : DirectionOf(ball.Velocity());
}

void AreaEffect::OnTriggerEnter(Collider& other) {
  Rigidbody* ball = AffectedBall(other);
  if (!ball) return;
  Vec3 v = ball->Velocity();
  switch (EffectType) {
    case eEffectType::Boost:
      if (ForceType != eForceType::Multiply) return;
      // Forward keeps the speed (times Force) but turns the ball onto the zone's axis.
      ball->SetVelocity(Direction == eDirection::Forward ? Object().Forward() * glm::length(v) * Force : v * Force);
      return;
    case eEffectType::Slow: return;
    case eEffectType::Jump:
      if (ForceType == eForceType::Add) ball->AddForce(Vec3(0.0f, Force, 0.0f), ForceMode::Impulse);
      else ball->SetVelocity(Vec3(0.0f, Force, 0.0f));
      return;
  }
}

void AreaEffect::OnTriggerStay(Collider& other) {
  if (EffectType == eEffectType::Jump) return;
  if (EffectType == eEffectType::Boost && ForceType == eForceType::Multiply) return;
  Rigidbody* ball = AffectedBall(other);
  if (!ball) return;
  if (EffectType == eEffectType::Slow) {
    Vec3 v = ball->Velocity();
    // A ball left alone at rest is not woken by a zero velocity.
    if (glm::length(v) > 0.0f) ball->SetVelocity(v - v * Force * GetWorld().GetTime().FixedDeltaTime());
    return;
  }
  Vec3 d = PushDirection(*ball);
  if (ForceType == eForceType::Add) ball->AddForce(d * Force, ForceMode::Force);
  else ball->SetVelocity(d * Force);
}
