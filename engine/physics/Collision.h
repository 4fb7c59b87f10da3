// What a contact event tells a component: the other party and where the two touch.
#pragma once

#include "engine/base/Math.h"

namespace engine {

class Collider;
class Rigidbody;
class SceneObject;

/// One point where two colliders touch, seen from the collider that receives the event.
struct ContactPoint {
  /// World position in metres, midway between the two surfaces.
  Vec3 Point{0.0f};
  /// Unit world direction from the other collider's surface towards this one (on flat ground
  /// under a ball: up for the ball, down for the ground).
  Vec3 Normal{0.0f};
  /// Distance between the surfaces in metres; negative while they overlap.
  float Separation = 0.0f;
  /// Impulse in newton-seconds the contact applied along Normal during the last step.
  float Impulse = 0.0f;
};

/// A contact between two colliders, as delivered to OnCollisionBegin/Stay/End.
/// The pointers are valid during the call only.
struct Collision {
  static constexpr int MaxContacts = 4;

  /// The other collider.
  engine::Collider* Collider = nullptr;
  /// The other collider's scene object.
  SceneObject* Object = nullptr;
  /// The body the other collider is attached to; null for a static collider.
  engine::Rigidbody* Rigidbody = nullptr;
  /// The collider (of the receiving side) that touches the other one.
  engine::Collider* ThisCollider = nullptr;
  /// The other body's velocity minus this body's, m/s, as they met: for events of a step, the
  /// velocities from before that step resolved the contact (a ball falling onto the ground sees
  /// it coming up at the impact speed). Static sides count as resting.
  Vec3 RelativeVelocity{0.0f};
  /// Total impulse the contact applied to this side during the last step, N·s.
  Vec3 Impulse{0.0f};
  /// Contact points of the last step; none in OnCollisionEnd.
  ContactPoint Contacts[MaxContacts];
  int ContactCount = 0;

  const ContactPoint& GetContact(int i) const { return Contacts[i]; }
};

}  // namespace engine
