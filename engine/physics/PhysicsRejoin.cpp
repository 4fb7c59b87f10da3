// PhysicsWorld::Rejoin: the Bullet world made again from what is in it, in an order given by the
// scene alone. Bullet solves contacts in the order its objects, pairs and manifolds happen to be
// in, and that order remembers every object that came and went before (removals fill holes from
// the back): the same course played after another one rounded differently in the last bits and
// went its own way within a few strokes. After a rejoin the order is that of the objects' places
// in the scene, the broadphase is fresh, and what follows depends only on what happens from here.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/physics/BulletBridge.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace engine {
namespace {

// Where an object stands in the scene, depth first: its root's place among the roots (in the
// order they were made) and each child's place under its parent. Objects made in that order
// (a scene as it loads, a course as it is copied) keep the order they joined in, so in a world
// that has seen nothing else a rejoin changes nothing.
void AppendPlace(const World& world, const SceneObject& o, std::vector<int32_t>& out) {
  if (o.Parent()) AppendPlace(world, *o.Parent(), out);
  const std::vector<SceneObject*>& siblings = o.Parent() ? o.Parent()->Children() : world.Roots();
  const auto it = std::find(siblings.begin(), siblings.end(), &o);
  out.push_back(static_cast<int32_t>(it - siblings.begin()));
}

struct Member {
  std::vector<int32_t> key;  // the object's place, then -1 for its body or the collider's index
  btCollisionObject* object;
  Rigidbody* body;     // set for a body
  Collider* collider;  // set for a collider of its own (a static or a trigger)
  int group, mask, activation;
  float deactivationTime;
};

}  // namespace

void PhysicsWorld::Rejoin(const SceneObject* inPlay) {
  Flush();
  // Bullet sorts the contacts of every island awake with an unstable sort before solving them,
  // so the order of one island's contacts depends on the others: a toy rocking on the table
  // elsewhere changed how a ball was solved. Out of play, everything rests.
  for (Rigidbody* rb : bodies) {
    if (!rb->body || !rb->inWorld || rb->IsKinematic ||
        (inPlay && (&rb->Object() == inPlay || rb->Object().IsDescendantOf(*inPlay))))
      continue;
    rb->body->setLinearVelocity(btVector3(0, 0, 0));
    rb->body->setAngularVelocity(btVector3(0, 0, 0));
    rb->body->forceActivationState(ISLAND_SLEEPING);
  }
  btDiscreteDynamicsWorld& w = *bullet->world;
  std::vector<Member> members;
  members.reserve(bodies.size() + ownColliders.size());
  auto add = [&](btCollisionObject* o, Rigidbody* rb, Collider* c, const SceneObject& object, size_t index) {
    Member m{{},
             o,
             rb,
             c,
             o->getBroadphaseHandle()->m_collisionFilterGroup,
             o->getBroadphaseHandle()->m_collisionFilterMask,
             o->getActivationState(),
             o->getDeactivationTime()};
    AppendPlace(world, object, m.key);
    m.key.push_back(rb ? -1 : static_cast<int32_t>(index));
    members.push_back(std::move(m));
  };
  for (Rigidbody* rb : bodies)
    if (rb->body && rb->inWorld) add(rb->body.get(), rb, nullptr, rb->Object(), 0);
  for (Collider* c : ownColliders) {
    if (!c->ownObject || c->ownIndex < 0) continue;
    size_t index = 0;  // the collider's place among its object's colliders
    for (size_t i = 0; i < c->Object().ComponentCount(); ++i) {
      const Component* other = c->Object().ComponentAt(i);
      if (other == c) break;
      if (dynamic_cast<const Collider*>(other)) ++index;
    }
    add(c->ownObject.get(), nullptr, c, c->Object(), index);
  }
  for (const Member& m : members) {
    if (m.body) w.removeRigidBody(btRigidBody::upcast(m.object));
    else w.removeCollisionObject(m.object);
  }
  // Removing everything released every pair and manifold; the new broadphase starts its
  // proxies' numbers and its tree afresh.
  auto fresh = std::make_unique<btDbvtBroadphase>();
  w.setBroadphase(fresh.get());
  bullet->broadphase = std::move(fresh);
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  // The engine's own lists in the same order: bodies meet each other ahead in list order
  // (MeetAhead), so the order of the list is part of the simulation too.
  std::vector<std::pair<std::vector<int32_t>, Rigidbody*>> byKey;
  byKey.reserve(bodies.size());
  for (Rigidbody* rb : bodies) {
    std::vector<int32_t> key;
    AppendPlace(world, rb->Object(), key);
    byKey.emplace_back(std::move(key), rb);
  }
  std::stable_sort(byKey.begin(), byKey.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < byKey.size(); ++i) {
    bodies[i] = byKey[i].second;
    bodies[i]->registryIndex = int32_t(i);
  }
  ownColliders.clear();
  for (const Member& m : members) {
    if (m.body) {
      w.addRigidBody(btRigidBody::upcast(m.object), m.group, m.mask);
      ApplyGravity(*m.body);
    } else {
      w.addCollisionObject(m.object, m.group, m.mask);
      m.collider->ownIndex = int32_t(ownColliders.size());
      ownColliders.push_back(m.collider);
    }
    m.object->forceActivationState(m.activation);
    m.object->setDeactivationTime(m.deactivationTime);
  }
}

}  // namespace engine
