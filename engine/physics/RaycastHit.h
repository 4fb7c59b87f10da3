// Rays and ray hits for the physics queries.
#pragma once

#include "engine/base/Math.h"

namespace engine {

class Collider;
class Rigidbody;

struct Ray {
  Vec3 Origin{0.0f};
  /// Need not be normalised; a zero direction hits nothing.
  Vec3 Direction{0.0f, 0.0f, 1.0f};
};

/// Whether a query sees trigger colliders. Default follows PhysicsWorld::QueriesHitTriggers.
enum class TriggerQuery { Default, Ignore, Include };

struct RaycastHit {
  /// World position of the hit, metres.
  Vec3 Point{0.0f};
  /// Unit world surface normal at the hit, facing the ray's origin.
  Vec3 Normal{0.0f};
  /// Distance from the ray's origin, metres.
  float Distance = 0.0f;
  engine::Collider* Collider = nullptr;
  /// The body the collider is attached to; null for a static collider.
  engine::Rigidbody* Rigidbody = nullptr;
};

}  // namespace engine
