/*
 * Carries what collider types have in common: joining and leaving the physics world, finding the
 * attached body, and framing shape queries. The public queries take a fresh WorldFrame from the
 * object's transform and hand it to the virtual shape methods, so they follow the object even
 * between physics steps.
 */
#include "engine/physics/Collider.h"

#include <algorithm>

#include "engine/physics/BulletBridge.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"

namespace engine {

Collider::Collider() = default;

Collider::~Collider() {
  // Normally gone already (OnDisable); never report from a destructor.
  if (physics) physics->RemoveCollider(*this, false);
}

void Collider::Reflect(FieldVisitor& v) {
  Field(v, "IsTrigger", IsTrigger);
  Field(v, "Material", Material);
}

void Collider::OnEnable() {
  if (PhysicsWorld* world = GetWorld().Get<PhysicsWorld>()) world->AddCollider(*this);
}

void Collider::OnDisable() {
  if (physics) physics->RemoveCollider(*this, true);
}

// The cached body counts only while no membership change is queued; until then the world is asked.
// Outside the physics world, the nearest active and enabled body is searched from the own object
// upwards.
Rigidbody* Collider::AttachedRigidbody() const {
  if (physics && !queued) return body;
  if (physics) return physics->FindBody(*this);
  for (const SceneObject* o = &Object(); o; o = o->Parent()) {
    if (Rigidbody* rb = o->GetComponent<Rigidbody>(); rb && rb->IsActiveAndEnabled()) return rb;
  }
  return nullptr;
}

ShapeFrame Collider::WorldFrame() const {
  const SceneObject& o = Object();
  ShapeFrame f;
  f.Position = o.TransformPoint(LocalCenter());
  f.Rotation = o.Rotation();
  f.Scale = glm::abs(o.LossyScale());
  return f;
}

Bounds Collider::WorldBounds() const { return ShapeBounds(WorldFrame()); }

bool Collider::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const {
  const float length = glm::length(ray.Direction);
  // Written as negated comparisons so that NaN is rejected too.
  if (!(length > 0.0f) || !(maxDistance >= 0.0f)) return false;
  // With a unit direction the distance comes out in metres, whatever the length of ray.Direction.
  const Vec3 direction = ray.Direction / length;
  float distance;
  Vec3 normal;
  if (!RaycastShape(WorldFrame(), ray.Origin, direction, std::min(maxDistance, kMaxRayDistance), distance, normal)) return false;
  hit.Point = ray.Origin + direction * distance;
  hit.Normal = normal;
  hit.Distance = distance;
  hit.Collider = const_cast<Collider*>(this);
  hit.Rigidbody = AttachedRigidbody();
  return true;
}

bool Collider::OverlapsSphere(Vec3 center, float radius) const {
  // A negative radius must stop here, since shape tests square it and would lose the sign.
  return radius >= 0.0f && OverlapsSphereShape(WorldFrame(), center, radius);
}

}  // namespace engine
