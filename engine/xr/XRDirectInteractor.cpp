/*
 * Finds the interactables within Radius of the attach point. A physics query gives the colliders,
 * each is traced up to its interactable, and the result is sorted by distance.
 */
#include "engine/xr/XRDirectInteractor.h"

#include <algorithm>

#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRBaseInteractable.h"

namespace engine {

void XRDirectInteractor::Reflect(FieldVisitor& v) {
  XRBaseInteractor::Reflect(v);
  Field(v, "Radius", Radius);
  Field(v, "InteractionLayers", InteractionLayers);
}

void XRDirectInteractor::OnCreate() {
  XRBaseInteractor::OnCreate();
  overlaps.reserve(32);
}

void XRDirectInteractor::GetValidTargets(std::vector<XRBaseInteractable*>& out) {
  out.clear();
  PhysicsWorld* physics = GetWorld().Get<PhysicsWorld>();
  if (!physics) return;
  Vec3 center = GetAttachTransform().Position();
  physics->OverlapSphere(center, Radius, overlaps, InteractionLayers, TriggerQuery::Include);
  for (Collider* c : overlaps) {
    XRBaseInteractable* t = c->Object().GetComponentInParent<XRBaseInteractable>();
    if (!t || !t->IsActiveAndEnabled()) continue;
    // An object with several colliders in the sphere is listed once.
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  std::sort(out.begin(), out.end(), [&](XRBaseInteractable* a, XRBaseInteractable* b) {
    // Distance runs to the object's origin, not its surface: one touched at its end, 0.6 m from
    // its origin, sorts after another whose origin is 0.1 m away.
    return glm::length(a->Object().Position() - center) < glm::length(b->Object().Position() - center);
  });
}

}  // namespace engine
