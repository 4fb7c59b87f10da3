// PhysicsWorld's ray and sphere queries: Bullet's broadphase finds the candidates, the
// colliders' own exact tests decide (Bullet's convex ray cast misses a capsule by millimetres).
#include <algorithm>
#include <cmath>

#include "engine/physics/BulletBridge.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"

namespace engine {

namespace {

// Both queries check their arguments, call Flush, then walk the broadphase with a callback object
// that carries the filter and gathers the outcome. Each proxy is expanded into its colliders,
// which are filtered and tested one by one. The ray keeps a single nearest hit, while the sphere
// query fills the caller's list. JoinOrder settles ties and sorting, so the broadphase's traversal
// order doesn't show in the results.
bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct QueryFilter {
  LayerMask mask;
  bool triggers;
  bool Accepts(const Collider& c) const { return (triggers || !c.IsTrigger) && mask.Contains(c.Object().Layer()); }
};

// Calls fn(collider) for each collider of a broadphase candidate.
template <class Fn>
void ForEachCollider(const btBroadphaseProxy* proxy, Fn&& fn) {
  const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
  if (Collider* c = OwnColliderOf(object)) {
    fn(*c);
  } else if (Rigidbody* rb = BodyOf(object)) {
    // A body has one proxy for all its colliders, so each needs its own filter and exact test.
    for (size_t i = 0; i < rb->ColliderCount(); ++i) fn(*rb->ColliderAt(i));
  }
}

struct RayCandidates : btBroadphaseRayCallback {
  QueryFilter filter;
  Vec3 origin, direction;
  // Starts as the ray's length and shrinks to each accepted hit, so later colliders are tested
  // only up to there.
  float best;
  const Collider* hit = nullptr;
  Vec3 normal{0.0f};

  bool process(const btBroadphaseProxy* proxy) override {
    ForEachCollider(proxy, [this](Collider& c) {
      if (!filter.Accepts(c)) return;
      RaycastHit h;
      if (!c.Raycast(Ray{origin, direction}, h, best)) return;
      // Equal distances: the collider that joined first, whatever the traversal order.
      if (hit && (h.Distance > best || (h.Distance == best && c.JoinOrder() > hit->JoinOrder()))) return;
      best = h.Distance;
      normal = h.Normal;
      hit = &c;
    });
    return true;
  }
};

struct SphereCandidates : btBroadphaseAabbCallback {
  QueryFilter filter;
  Vec3 center;
  float radius;
  std::vector<Collider*>* results;

  bool process(const btBroadphaseProxy* proxy) override {
    ForEachCollider(proxy, [this](Collider& c) {
      if (filter.Accepts(c) && c.OverlapsSphere(center, radius)) results->push_back(&c);
    });
    return true;
  }
};

}  // namespace

// Leaves hit untouched when it returns false. The direction may have any length above zero: (0, 0,
// 2) with maxDistance 10 reaches 10 units, not 20.
bool PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, LayerMask mask, TriggerQuery triggers) {
  const float length = glm::length(direction);
  // The negated comparisons also reject NaN. An infinite maxDistance passes and is capped below.
  if (!(length > 0.0f) || !Finite(origin) || !std::isfinite(length) || !(maxDistance >= 0.0f)) return false;
  Flush();
  RayCandidates cb;
  cb.filter = QueryFilter{mask, triggers == TriggerQuery::Include || (triggers == TriggerQuery::Default && QueriesHitTriggers)};
  cb.origin = origin;
  cb.direction = direction / length;
  cb.best = std::min(maxDistance, kMaxRayDistance);
  for (int i = 0; i < 3; ++i) {
    // A zero component gets a huge finite inverse, since an infinite one could turn into NaN in
    // the box test. Direction (0, -1, 0) gives a y inverse of -1 and sets only the y sign.
    cb.m_rayDirectionInverse[i] = cb.direction[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / cb.direction[i];
    cb.m_signs[i] = cb.m_rayDirectionInverse[i] < 0.0f;
  }
  cb.m_lambda_max = cb.best;
  bullet->broadphase->rayTest(ToBt(origin), ToBt(origin + cb.direction * cb.best), cb);
  if (!cb.hit) return false;
  hit.Point = origin + cb.direction * cb.best;
  hit.Normal = cb.normal;
  hit.Distance = cb.best;
  hit.Collider = const_cast<Collider*>(cb.hit);
  hit.Rigidbody = cb.hit->AttachedRigidbody();
  return true;
}

size_t PhysicsWorld::OverlapSphere(Vec3 center, float radius, std::vector<Collider*>& results, LayerMask mask,
                                   TriggerQuery triggers) {
  // Cleared before the checks, so rejected input leaves an empty list rather than old results.
  results.clear();
  if (!(radius >= 0.0f) || !std::isfinite(radius) || !Finite(center)) return 0;
  Flush();
  SphereCandidates cb;
  cb.filter = QueryFilter{mask, triggers == TriggerQuery::Include || (triggers == TriggerQuery::Default && QueriesHitTriggers)};
  cb.center = center;
  cb.radius = radius;
  cb.results = &results;
  // The box is wider than the sphere: at radius 2 its corner lies about 3.46 from the center, so
  // OverlapsSphere must still decide.
  bullet->broadphase->aabbTest(ToBt(center - Vec3(radius)), ToBt(center + Vec3(radius)), cb);
  std::sort(results.begin(), results.end(), [](const Collider* a, const Collider* b) { return a->JoinOrder() < b->JoinOrder(); });
  return results.size();
}

}  // namespace engine
