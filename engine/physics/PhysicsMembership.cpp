// PhysicsWorld: colliders and bodies joining and leaving, and building their Bullet objects.
// Changes are queued and applied at one point (Flush): at the start of each step and of each
// query.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/physics/BulletBridge.h"
#include "engine/physics/Collider.h"
#include "engine/physics/ContactTracker.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"

namespace engine {

namespace {

template <class T>
void SwapRemove(std::vector<T*>& list, int32_t& index, int32_t T::*indexField) {
  const size_t i = size_t(index);
  assert(i < list.size());
  list[i] = list.back();
  list[i]->*indexField = int32_t(i);
  list.pop_back();
  index = -1;
}

void WarnMeshOnDynamicBody(const SceneObject& part, const SceneObject& body) {
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "'" + std::string here.
  std::string text = "'";
  text += part.Path();
  text += "': a triangle mesh cannot move with the dynamic body on '";
  text += body.Path();
  text += "'; it collides with nothing";
  Log::Warning(text);
}

bool NearlyIdentity(Vec3 p, Quat q) { return glm::dot(p, p) < 1e-12f && std::abs(q.w) > 1.0f - 1e-7f; }

}  // namespace

// ---- membership ----

void PhysicsWorld::AddCollider(Collider& c) {
  if (c.physics) return;
  c.physics = this;
  c.id = nextColliderId++;
  c.registryIndex = int32_t(colliders.size());
  colliders.push_back(&c);
  c.body = nullptr;
  c.role = Collider::Role::None;
  c.childIndex = c.ownIndex = -1;
  MarkDirty(c);
}

void PhysicsWorld::RemoveCollider(Collider& c, bool report) {
  if (c.physics != this) return;
  DetachCollider(c);
  if (c.queued) {
    std::replace(dirtyColliders.begin(), dirtyColliders.end(), &c, static_cast<Collider*>(nullptr));
    c.queued = false;
  }
  SwapRemove(colliders, c.registryIndex, &Collider::registryIndex);
  c.physics = nullptr;
  // The shape and the collision object stay for the collider's return (a switched-off hitting
  // body, a racket put away): joining again builds nothing that has not changed.
  // Last: ending contacts runs game code, which may change the world again.
  contacts->RemoveCollider(c, report);
}

void PhysicsWorld::AddBody(Rigidbody& rb) {
  if (rb.physics) return;
  rb.physics = this;
  rb.registryIndex = int32_t(bodies.size());
  bodies.push_back(&rb);
  rb.inWorld = false;
  rb.colliders.clear();
  rb.triggers.clear();
  MarkDirty(rb);
  // Colliders below may belong to this body now.
  scratch.clear();
  rb.Object().GetComponentsInChildren<Collider>(scratch, false);
  for (Collider* c : scratch)
    if (c->physics == this) MarkDirty(*c);
}

void PhysicsWorld::RemoveBody(Rigidbody& rb, bool report) {
  if (rb.physics != this) return;
  if (rb.body) {
    rb.velocity = FromBt(rb.body->getLinearVelocity());
    rb.angularVelocity = FromBt(rb.body->getAngularVelocity());
  }
  TakeOutOfWorld(rb);
  if (rb.body) rb.body->setCollisionShape(&bullet->emptyShape);
  // The compound shape stays for the body's return (RebuildBody reuses it when its parts are the
  // same). Its colliders find their place again at the next flush (static, or another body's).
  // The list is borrowed from the world's spare one: ending contacts below runs game code, which
  // may remove another body meanwhile and then makes a list of its own.
  std::vector<Collider*> former = std::move(spareFormer);
  former.clear();
  for (Collider* c : rb.colliders) {
    c->body = nullptr;
    c->childIndex = -1;
    c->role = Collider::Role::None;
    former.push_back(c);
  }
  for (Collider* c : rb.triggers) {
    RemoveOwnObject(*c);
    c->body = nullptr;
    c->role = Collider::Role::None;
    former.push_back(c);
  }
  rb.colliders.clear();
  rb.triggers.clear();
  if (rb.queued) {
    std::replace(dirtyBodies.begin(), dirtyBodies.end(), &rb, static_cast<Rigidbody*>(nullptr));
    rb.queued = false;
  }
  SwapRemove(bodies, rb.registryIndex, &Rigidbody::registryIndex);
  rb.physics = nullptr;
  for (Collider* c : former) {
    if (c->physics != this) continue;
    MarkDirty(*c);
    contacts->RemoveCollider(*c, report);
  }
  former.clear();
  if (former.capacity() > spareFormer.capacity()) spareFormer = std::move(former);
}

void PhysicsWorld::MarkDirty(Collider& c) {
  if (c.queued || c.physics != this) return;
  c.queued = true;
  dirtyColliders.push_back(&c);
}

void PhysicsWorld::MarkDirty(Rigidbody& rb) {
  if (rb.queued || rb.physics != this) return;
  rb.queued = true;
  dirtyBodies.push_back(&rb);
}

Rigidbody* PhysicsWorld::FindBody(const Collider& c) const {
  for (const SceneObject* o = &c.Object(); o; o = o->Parent()) {
    if (Rigidbody* rb = o->GetComponent<Rigidbody>(); rb && rb->physics == this) return rb;
  }
  return nullptr;
}

void PhysicsWorld::TakeOutOfWorld(Rigidbody& rb) {
  if (!rb.inWorld) return;
  bullet->world->removeRigidBody(rb.body.get());
  rb.inWorld = false;
}

void PhysicsWorld::DetachCollider(Collider& c) {
  if (c.role == Collider::Role::Own) RemoveOwnObject(c);
  if (Rigidbody* rb = c.body) {
    if (c.role == Collider::Role::Part) {
      std::erase(rb->colliders, &c);
      // The body's shape refers to this collider's: out of the world until rebuilt.
      TakeOutOfWorld(*rb);
      MarkDirty(*rb);
    }
    std::erase(rb->triggers, &c);
  }
  c.body = nullptr;
  c.childIndex = -1;
  c.role = Collider::Role::None;
}

void PhysicsWorld::RemoveOwnObject(Collider& c) {
  if (c.ownIndex < 0) return;
  bullet->world->removeCollisionObject(c.ownObject.get());
  SwapRemove(ownColliders, c.ownIndex, &Collider::ownIndex);
}

void PhysicsWorld::AttachOwnObject(Collider& c, Rigidbody* body) {
  const Vec3 scale = glm::abs(c.Object().LossyScale());
  if (!c.shape || c.ShapeChanged() || scale != c.builtScale) {
    c.shape = c.BuildShape(*this, scale);
    c.builtScale = scale;
  }
  if (!c.shape) return;  // nothing usable (reported by the collider)
  if (!c.ownObject) c.ownObject = std::make_unique<btCollisionObject>();
  btCollisionObject& o = *c.ownObject;
  o.setCollisionShape(c.shape.get());
  o.setUserPointer(&c);
  o.setUserIndex(int(PhysicsObjectKind::OwnCollider));
  int flags = body ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
  if (c.IsTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (c.shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  o.setCollisionFlags(flags);
  ApplyMaterial(&c, o);
  const ShapeFrame f = c.WorldFrame();
  const btTransform t = ToBt(f.Position, f.Rotation);
  o.setWorldTransform(t);
  o.setInterpolationWorldTransform(t);
  const SceneObject& object = c.Object();
  int group, mask;
  Filter(object.Layer(), group, mask);
  bullet->world->addCollisionObject(&o, group, mask);
  // Statics sleep so that Bullet skips them against sleeping bodies; attached triggers follow a
  // moving body and must stay awake to see static and sleeping colliders.
  o.forceActivationState(body ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  c.ownIndex = int32_t(ownColliders.size());
  ownColliders.push_back(&c);
  c.role = Collider::Role::Own;
  c.body = body;
  if (body) body->triggers.push_back(&c);
  c.builtTrigger = c.IsTrigger;
  c.builtMaterial = MaterialOf(c);
  c.builtCenter = c.LocalCenter();
  c.seenVersion = object.TransformVersion();
  c.seenLayer = object.Layer();
  c.seenParent = object.Parent();
}

void PhysicsWorld::Resolve(Collider& c) {
  if (c.physics != this) return;
  Rigidbody* found = FindBody(c);
  Collider::Role want = Collider::Role::Own;
  Rigidbody* wantBody = nullptr;
  if (c.IsTrigger) {
    wantBody = found;
  } else if (found) {
    if (c.CanBeDynamic() || found->IsKinematic) {
      want = Collider::Role::Part;
      wantBody = found;
    } else {
      want = Collider::Role::None;
      WarnMeshOnDynamicBody(c.Object(), found->Object());
    }
  }
  const bool same = c.role == want && c.body == wantBody && c.builtTrigger == c.IsTrigger;
  if (!same) {
    const bool hadPlace = c.role != Collider::Role::None;
    DetachCollider(c);
    if (hadPlace) {
      contacts->RemoveCollider(c);
      if (c.physics != this) return;  // an event handler removed it
    }
    if (want == Collider::Role::Part) {
      c.role = Collider::Role::Part;
      c.body = wantBody;
      c.builtTrigger = false;
      wantBody->colliders.push_back(&c);
      TakeOutOfWorld(*wantBody);
      MarkDirty(*wantBody);
    } else if (want == Collider::Role::Own) {
      AttachOwnObject(c, wantBody);
    }
  } else if (c.role == Collider::Role::Own) {
    // Same place, something else changed (shape, scale, material, layer): join again.
    Rigidbody* body = c.body;
    RemoveOwnObject(c);
    if (body) std::erase(body->triggers, &c);
    c.role = Collider::Role::None;
    c.body = nullptr;
    AttachOwnObject(c, body);
  } else if (c.role == Collider::Role::Part) {
    TakeOutOfWorld(*c.body);
    MarkDirty(*c.body);
  }
}

void PhysicsWorld::Flush() {
  // Resolving may report ended contacts, whose handlers may change the world again (handled in
  // the next round) or query it (which must not flush inside this one: it sees the world as it
  // was before the pending changes).
  if (flushing) return;
  flushing = true;
  for (int round = 0; round < 8 && (!dirtyColliders.empty() || !dirtyBodies.empty()); ++round) {
    for (size_t i = 0; i < dirtyColliders.size(); ++i) {
      Collider* c = dirtyColliders[i];
      if (!c) continue;
      c->queued = false;
      Resolve(*c);
    }
    dirtyColliders.clear();
    for (size_t i = 0; i < dirtyBodies.size(); ++i) {
      Rigidbody* rb = dirtyBodies[i];
      if (!rb) continue;
      rb->queued = false;
      RebuildBody(*rb);
    }
    dirtyBodies.clear();
  }
  flushing = false;
}

// ---- bodies ----

void PhysicsWorld::RebuildBody(Rigidbody& rb) {
  if (rb.physics != this) return;
  btDiscreteDynamicsWorld& w = *bullet->world;
  if (!rb.body) {
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &bullet->emptyShape, btVector3(1, 1, 1));
    rb.body = std::make_unique<btRigidBody>(info);
    rb.body->setUserPointer(&rb);
    rb.body->setUserIndex(int(PhysicsObjectKind::Body));
    rb.body->setLinearVelocity(ToBt(rb.velocity));
    rb.body->setAngularVelocity(ToBt(rb.angularVelocity));
    rb.body->applyCentralForce(ToBt(rb.pendingForce));
    rb.pendingForce = Vec3(0.0f);
  }
  btRigidBody& b = *rb.body;
  TakeOutOfWorld(rb);
  const bool kinematic = rb.IsKinematic;

  const SceneObject& object = rb.Object();
  const Vec3 bodyPosition = object.Position();
  const Quat bodyRotation = object.Rotation();
  const Quat toBody = glm::inverse(bodyRotation);
  std::vector<Collider*> dropped;
  for (size_t i = 0; i < rb.colliders.size();) {
    Collider& c = *rb.colliders[i];
    const Vec3 scale = glm::abs(c.Object().LossyScale());
    const bool fits = kinematic || c.CanBeDynamic();
    if (fits && (!c.shape || c.ShapeChanged() || scale != c.builtScale)) {
      c.shape = c.BuildShape(*this, scale);
      c.builtScale = scale;
    }
    if (!fits || !c.shape) {
      if (!fits) WarnMeshOnDynamicBody(c.Object(), object);
      c.role = Collider::Role::None;
      c.body = nullptr;
      c.childIndex = -1;
      rb.colliders.erase(rb.colliders.begin() + std::ptrdiff_t(i));
      dropped.push_back(&c);
      continue;
    }
    const ShapeFrame f = c.WorldFrame();
    c.offsetPosition = toBody * (f.Position - bodyPosition);
    c.offsetRotation = glm::normalize(toBody * f.Rotation);
    c.childIndex = int32_t(i);
    c.builtMaterial = MaterialOf(c);
    c.builtCenter = c.LocalCenter();
    c.seenVersion = c.Object().TransformVersion();
    c.seenParent = c.Object().Parent();
    ++i;
  }

  // Whether the compound holds exactly these parts' shapes, in this order.
  auto sameParts = [&rb](const btCompoundShape& compound) {
    if (compound.getNumChildShapes() != int(rb.colliders.size())) return false;
    for (size_t i = 0; i < rb.colliders.size(); ++i)
      if (compound.getChildShape(int(i)) != rb.colliders[i]->shape.get()) return false;
    return true;
  };
  btCollisionShape* shape = &bullet->emptyShape;
  if (rb.colliders.size() == 1 && NearlyIdentity(rb.colliders[0]->offsetPosition, rb.colliders[0]->offsetRotation)) {
    rb.compound.reset();
    shape = rb.colliders[0]->shape.get();
  } else if (rb.compound && sameParts(static_cast<const btCompoundShape&>(*rb.compound))) {
    // Back with the parts it had (a body switched off and on again): the compound it had, with
    // the parts' offsets and bounds as they are now.
    auto& compound = static_cast<btCompoundShape&>(*rb.compound);
    for (size_t i = 0; i < rb.colliders.size(); ++i)
      compound.updateChildTransform(int(i), ToBt(rb.colliders[i]->offsetPosition, rb.colliders[i]->offsetRotation), false);
    compound.recalculateLocalAabb();
    shape = &compound;
  } else if (!rb.colliders.empty()) {
    auto* compound = new btCompoundShape(true, int(rb.colliders.size()));
    for (Collider* c : rb.colliders) compound->addChildShape(ToBt(c->offsetPosition, c->offsetRotation), c->shape.get());
    rb.compound.reset(compound);
    shape = compound;
  }
  b.setCollisionShape(shape);

  rb.innerRadius = 0.0f;
  for (Collider* c : rb.colliders) {
    const float r = c->InnerRadius(c->builtScale);
    if (r > 0.0f && (rb.innerRadius == 0.0f || r < rb.innerRadius)) rb.innerRadius = r;
  }
  btVector3 sphereCenter;
  btScalar sphereRadius;
  shape->getBoundingSphere(sphereCenter, sphereRadius);
  rb.boundingRadius = float(sphereRadius + sphereCenter.length());

  ApplyMass(rb);
  b.setDamping(0, 0);  // drag is ours (unbounded); Bullet clamps its damping to [0, 1]
  ApplyMaterial(rb.colliders.empty() ? nullptr : rb.colliders[0], b);
  ApplyDetection(rb);
  ApplySleepThreshold(rb);

  const btTransform t = ToBt(bodyPosition, bodyRotation);
  b.setWorldTransform(t);
  b.setInterpolationWorldTransform(t);
  b.updateInertiaTensor();
  int group, mask;
  Filter(object.Layer(), group, mask);
  w.addRigidBody(&b, group, mask);
  rb.inWorld = true;
  // After adding: addRigidBody puts kinematic bodies to sleep, and a sleeping kinematic body
  // neither moves nor meets anything.
  if (kinematic) {
    b.forceActivationState(DISABLE_DEACTIVATION);
  } else if (b.getActivationState() == DISABLE_DEACTIVATION) {
    b.forceActivationState(ACTIVE_TAG);
  }
  if (rb.pendingSleep) {
    rb.pendingSleep = false;
    b.setLinearVelocity(btVector3(0, 0, 0));
    b.setAngularVelocity(btVector3(0, 0, 0));
    b.forceActivationState(ISLAND_SLEEPING);
  }
  ApplyGravity(rb);
  rb.appliedKinematic = kinematic;
  rb.appliedLayer = object.Layer();
  rb.seenVersion = object.TransformVersion();

  for (Collider* c : dropped) contacts->RemoveCollider(*c);
}

void PhysicsWorld::ApplyMass(Rigidbody& rb) {
  btRigidBody& b = *rb.body;
  rb.appliedMass = rb.Mass;
  const int flags = b.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
  if (rb.IsKinematic) {
    // Mass 0: with a mass Bullet's solver gives a kinematic body a share of each contact (a
    // 1.3 kg kinematic box at 3 m/s sent a ball off at 3.14 m/s instead of 3.00).
    b.setMassProps(0, btVector3(0, 0, 0));
    b.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    b.updateInertiaTensor();
    return;
  }
  float mass = rb.Mass;
  if (!(mass > 0.0f) || !std::isfinite(mass)) {
    Log::Warning("Rigidbody on '" + rb.Object().Path() + "': Mass must be above 0; using 1 kg");
    mass = 1.0f;
  }
  btVector3 inertia(0, 0, 0);
  if (rb.colliders.empty()) {
    inertia = btVector3(1, 1, 1) * (0.1f * mass);  // a solid ball of 0.5 m radius
  } else if (!rb.compound) {
    b.getCollisionShape()->calculateLocalInertia(mass, inertia);
  } else {
    // Parts share the mass by volume; each part's inertia about the body's origin (parallel
    // axes), keeping the diagonal (Bullet takes principal moments in the body's frame).
    float volume = 0.0f;
    for (Collider* c : rb.colliders) volume += c->ShapeVolume(c->builtScale);
    Mat3 sum(0.0f);
    for (Collider* c : rb.colliders) {
      const float share = volume > 0.0f ? c->ShapeVolume(c->builtScale) / volume : 1.0f / float(rb.colliders.size());
      const float m = mass * share;
      btVector3 local(0, 0, 0);
      c->shape->calculateLocalInertia(m, local);
      const Mat3 r = glm::mat3_cast(c->offsetRotation);
      Mat3 diag(0.0f);
      diag[0][0] = local.x();
      diag[1][1] = local.y();
      diag[2][2] = local.z();
      const Vec3 d = c->offsetPosition;
      sum += r * diag * glm::transpose(r) + m * (glm::dot(d, d) * Mat3(1.0f) - glm::outerProduct(d, d));
    }
    inertia = btVector3(sum[0][0], sum[1][1], sum[2][2]);
  }
  b.setMassProps(mass, inertia);
  b.setCollisionFlags(flags & ~btCollisionObject::CF_STATIC_OBJECT);
  b.updateInertiaTensor();
}

void PhysicsWorld::ApplyDetection(Rigidbody& rb) {
  btRigidBody& b = *rb.body;
  rb.appliedDetection = rb.CollisionDetection;
  // Bullet sweeps only dynamic bodies: a sphere of 0.9 R once the body moves more than R / 2 in
  // a step.
  if (!rb.IsKinematic && rb.CollisionDetection != CollisionDetectionMode::Discrete && rb.innerRadius > 0.0f) {
    b.setCcdMotionThreshold(0.5f * rb.innerRadius);
    b.setCcdSweptSphereRadius(0.9f * rb.innerRadius);
  } else {
    b.setCcdMotionThreshold(0);
    b.setCcdSweptSphereRadius(0);
  }
}

void PhysicsWorld::ApplySleepThreshold(Rigidbody& rb) {
  rb.appliedSleepThreshold = rb.SleepThreshold;
  const float linear = std::max(0.0f, rb.SleepThreshold);
  rb.body->setSleepingThresholds(linear, linear / std::max(rb.boundingRadius, 0.01f));
}

void PhysicsWorld::ApplyGravity(Rigidbody& rb) {
  btRigidBody& b = *rb.body;
  rb.appliedGravity = rb.UseGravity;
  // Our own per-body gravity: without the flag Bullet overwrites it whenever a body is added.
  b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
  b.setGravity(rb.UseGravity && !rb.IsKinematic ? ToBt(gravity) : btVector3(0, 0, 0));
}

void PhysicsWorld::TeleportBody(Rigidbody& rb) {
  if (!rb.InWorld()) return;
  btRigidBody& b = *rb.body;
  const SceneObject& o = rb.Object();
  const btTransform t = ToBt(o.Position(), o.Rotation());
  // Both poses: a kinematic body would otherwise get the jump as velocity.
  b.setWorldTransform(t);
  b.setInterpolationWorldTransform(t);
  b.updateInertiaTensor();
  if (!rb.IsKinematic) b.activate(true);
  rb.seenVersion = o.TransformVersion();
  bullet->world->updateSingleAabb(&b);
}

bool PhysicsWorld::PartsChanged(Rigidbody& rb) {
  bool rebuild = false;
  const SceneObject& bodyObject = rb.Object();
  for (size_t i = 0; i < rb.colliders.size(); ++i) {
    Collider& c = *rb.colliders[i];
    const SceneObject& o = c.Object();
    if (c.IsTrigger || (&o != &bodyObject && !o.IsDescendantOf(bodyObject))) {
      MarkDirty(c);  // no longer a part of this body
      continue;
    }
    if (c.ShapeChanged() || MaterialOf(c) != c.builtMaterial || c.LocalCenter() != c.builtCenter) rebuild = true;
    if (&o == &bodyObject || o.TransformVersion() == c.seenVersion) continue;
    c.seenVersion = o.TransformVersion();
    if (glm::abs(o.LossyScale()) != c.builtScale) {
      rebuild = true;
      continue;
    }
    // A part moved relative to its body (its object was moved, or the body's pose was written).
    const ShapeFrame f = c.WorldFrame();
    const Quat toBody = glm::inverse(bodyObject.Rotation());
    const Vec3 p = toBody * (f.Position - bodyObject.Position());
    const Quat q = glm::normalize(toBody * f.Rotation);
    const Vec3 dp = p - c.offsetPosition;
    // Tolerances above the rounding of writing the body's pose and reading it back.
    if (glm::dot(dp, dp) < 1e-10f && std::abs(glm::dot(q, c.offsetRotation)) > 1.0f - 1e-6f) continue;
    c.offsetPosition = p;
    c.offsetRotation = q;
    if (rb.compound) static_cast<btCompoundShape*>(rb.compound.get())->updateChildTransform(int(i), ToBt(p, q), true);
    else rebuild = true;
  }
  return rebuild;
}

}  // namespace engine
