#include "engine/physics/ContactTracker.h"

#include <algorithm>

#include "engine/physics/BulletBridge.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"

namespace engine {

namespace {

// The collider of one side of a manifold. A compound body tells the part by the child index
// Bullet stores in each point (one manifold per pair of parts).
Collider* ColliderOf(const btCollisionObject* o, const btManifoldPoint& p, bool body0) {
  if (Collider* c = OwnColliderOf(o)) return c;
  Rigidbody* rb = BodyOf(o);
  if (!rb || rb->ColliderCount() == 0) return nullptr;
  if (rb->ColliderCount() == 1) return rb->ColliderAt(0);
  const int index = body0 ? p.m_index0 : p.m_index1;
  return index >= 0 ? rb->ColliderAt(size_t(index)) : nullptr;
}

bool Awake(const Rigidbody* rb) { return rb && !rb->IsSleeping(); }

}  // namespace

ContactTracker::ContactTracker() {
  touches.reserve(256);
  pairs.reserve(256);
  merged.reserve(256);
  pendingEnds.reserve(64);
}

void ContactTracker::Gather(btCollisionDispatcher& dispatcher, const StepWorld& world) {
  touches.clear();
  const int n = dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher.getInternalManifoldPointer()[i];
    const int count = m->getNumContacts();
    if (count == 0 || world.IsPredictive(m)) continue;
    float minDistance = m->getContactPoint(0).getDistance();
    for (int k = 1; k < count; ++k) minDistance = std::min(minDistance, float(m->getContactPoint(k).getDistance()));
    if (minDistance > settings.KeepDistance) continue;
    Collider* c0 = ColliderOf(m->getBody0(), m->getContactPoint(0), true);
    Collider* c1 = ColliderOf(m->getBody1(), m->getContactPoint(0), false);
    if (!c0 || !c1 || c0 == c1) continue;
    // Two static colliders never make a pair (only moved statics could produce one).
    if (!c0->body && !c1->body) continue;
    const bool zeroFirst = c0->id < c1->id;
    Collider* a = zeroFirst ? c0 : c1;
    Collider* b = zeroFirst ? c1 : c0;
    touches.push_back(Touch{(uint64_t(a->id) << 32) | b->id, a, b, m, zeroFirst, minDistance});
  }
  std::sort(touches.begin(), touches.end(),
            [](const Touch& x, const Touch& y) { return x.key != y.key ? x.key < y.key : x.minDistance < y.minDistance; });
}

void ContactTracker::CopyPoints(Pair& p, const Touch& t) {
  const btPersistentManifold& m = *t.manifold;
  p.count = std::min(m.getNumContacts(), Collision::MaxContacts);
  const float side = t.aIsBody0 ? 1.0f : -1.0f;  // Bullet's normal points from body 1 to body 0
  for (int i = 0; i < p.count; ++i) {
    const btManifoldPoint& mp = m.getContactPoint(i);
    ContactPoint& cp = p.points[i];
    cp.Point = FromBt((mp.getPositionWorldOnA() + mp.getPositionWorldOnB()) * btScalar(0.5));
    cp.Normal = FromBt(mp.m_normalWorldOnB) * side;
    cp.Separation = mp.getDistance();
    cp.Impulse = mp.getAppliedImpulse();
  }
}

void ContactTracker::Update(btCollisionDispatcher& dispatcher, const StepWorld& world, uint64_t step) {
  Gather(dispatcher, world);

  // Merge the sorted pairs with the sorted touches of this step.
  merged.clear();
  size_t i = 0, j = 0;
  while (i < pairs.size() || j < touches.size()) {
    // Duplicate touches of one key (several manifolds of a pair): the closest came first.
    if (j > 0 && j < touches.size() && touches[j].key == touches[j - 1].key) {
      ++j;
      continue;
    }
    const bool havePair = i < pairs.size();
    const bool haveTouch = j < touches.size();
    if (havePair && (!haveTouch || pairs[i].key < touches[j].key)) {
      Pair p = pairs[i++];
      p.event = step - p.lastTouch >= uint64_t(settings.EndSteps) ? Event::End : Event::None;
      merged.push_back(p);
    } else if (haveTouch && (!havePair || touches[j].key < pairs[i].key)) {
      const Touch& t = touches[j++];
      const bool trigger = t.a->IsTrigger || t.b->IsTrigger;
      if (t.minDistance > (trigger ? 0.0f : settings.BeginDistance)) continue;
      Pair p;
      p.key = t.key;
      p.a = t.a;
      p.b = t.b;
      p.trigger = trigger;
      p.lastTouch = step;
      p.event = Event::Begin;
      p.bodyA = t.a->body;
      p.bodyB = t.b->body;
      CopyPoints(p, t);
      merged.push_back(p);
    } else {
      Pair p = pairs[i++];
      const Touch& t = touches[j++];
      p.lastTouch = step;
      p.event = Event::Stay;
      p.bodyA = t.a->body;
      p.bodyB = t.b->body;
      CopyPoints(p, t);
      merged.push_back(p);
    }
  }
  pairs.swap(merged);

  delivering = true;
  inStep = true;
  for (Event event : {Event::End, Event::Begin, Event::Stay}) {
    for (size_t k = 0; k < pairs.size(); ++k) {
      if (pairs[k].event != event || pairs[k].removed) continue;
      if (event == Event::Stay && !Awake(pairs[k].bodyA) && !Awake(pairs[k].bodyB)) continue;
      pairs[k].began = true;
      // A copy: callbacks may remove colliders, which marks entries of `pairs`.
      const Pair p = pairs[k];
      Deliver(event, p);
      DrainPendingEnds();
    }
  }
  delivering = false;
  inStep = false;
  std::erase_if(pairs, [](const Pair& p) { return p.removed || p.event == Event::End; });
}

void ContactTracker::RemoveCollider(const Collider& collider, bool report) {
  bool any = false;
  for (Pair& p : pairs) {
    if (p.removed || (p.a != &collider && p.b != &collider)) continue;
    p.removed = true;
    any = true;
    // A pair whose Begin is still to come this step never began for its receivers; one whose
    // Begin is being delivered (a pickup hiding itself on entry) ends after it.
    if (!report || !p.began) continue;
    Pair end = p;
    end.count = 0;
    pendingEnds.push_back(end);
  }
  if (!any) return;
  if (!delivering) {
    delivering = true;
    DrainPendingEnds();
    delivering = false;
    std::erase_if(pairs, [](const Pair& p) { return p.removed; });
  }
}

void ContactTracker::DrainPendingEnds() {
  for (size_t k = 0; k < pendingEnds.size(); ++k) {
    const Pair p = pendingEnds[k];  // a copy: delivering may append
    Deliver(Event::End, p);
  }
  pendingEnds.clear();
}

void ContactTracker::Clear() {
  pairs.clear();
  merged.clear();
  pendingEnds.clear();
  touches.clear();
}

void ContactTracker::Deliver(Event event, const Pair& p) {
  // In a step: dynamic bodies as they came in (before the solver stopped them), kinematic ones
  // with the velocity of their move.
  auto velocity = [this](const Rigidbody* rb) {
    if (!rb) return Vec3(0.0f);
    return inStep && !rb->IsKinematic ? rb->stepStartVelocity : rb->Velocity();
  };
  const Vec3 va = velocity(p.bodyA);
  const Vec3 vb = velocity(p.bodyB);
  const int count = event == Event::End ? 0 : p.count;

  Collision forA;
  forA.Collider = p.b;
  forA.Object = &p.b->Object();
  forA.Rigidbody = p.bodyB;
  forA.ThisCollider = p.a;
  forA.RelativeVelocity = vb - va;
  forA.ContactCount = count;
  for (int k = 0; k < count; ++k) {
    forA.Contacts[k] = p.points[k];
    forA.Impulse += p.points[k].Normal * p.points[k].Impulse;
  }
  Collision forB = forA;
  forB.Collider = p.a;
  forB.Object = &p.a->Object();
  forB.Rigidbody = p.bodyA;
  forB.ThisCollider = p.b;
  forB.RelativeVelocity = va - vb;
  forB.Impulse = -forA.Impulse;
  for (int k = 0; k < count; ++k) forB.Contacts[k].Normal = -forB.Contacts[k].Normal;

  SendTo(event, *p.a, p.bodyA, forA, *p.b, p.trigger);
  SendTo(event, *p.b, p.bodyB, forB, *p.a, p.trigger);
}

void ContactTracker::SendTo(Event event, Collider& self, Rigidbody* body, const Collision& collision, Collider& other,
                            bool trigger) {
  SceneObject* objects[2] = {&self.Object(), nullptr};
  if (body && &body->Object() != objects[0]) objects[1] = &body->Object();
  for (SceneObject* o : objects) {
    if (!o) continue;
    // By index: a callback may add components to the object.
    for (size_t k = 0; k < o->ComponentCount(); ++k) {
      Component* c = o->ComponentAt(k);
      if (!c->IsActiveAndEnabled()) continue;
      switch (event) {
        case Event::Begin: trigger ? c->OnTriggerEnter(other) : c->OnCollisionBegin(collision); break;
        case Event::Stay: trigger ? c->OnTriggerStay(other) : c->OnCollisionStay(collision); break;
        case Event::End: trigger ? c->OnTriggerExit(other) : c->OnCollisionEnd(collision); break;
        case Event::None: break;
      }
    }
  }
}

}  // namespace engine
