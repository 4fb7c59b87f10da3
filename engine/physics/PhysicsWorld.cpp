#include "engine/physics/PhysicsWorld.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/physics/BulletBridge.h"
#include "engine/physics/Collider.h"
#include "engine/physics/ContactTracker.h"
#include "engine/physics/MeshContacts.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Assets.h"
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

bool NearlyIdentity(Vec3 p, Quat q) {
  return glm::dot(p, p) < 1e-12f && std::abs(q.w) > 1.0f - 1e-7f;
}

}  // namespace

PhysicsWorld::PhysicsWorld(World& w, const PhysicsWorldDesc& d)
    : QueriesHitTriggers(d.QueriesHitTriggers),
      world(w),
      desc(d),
      gravity(d.Gravity),
      bullet(std::make_unique<BulletState>()),
      contacts(std::make_unique<ContactTracker>()) {
  layerMatrix.fill(0xFFFFFFFFu);
  BulletState& b = *bullet;
  b.configuration = std::make_unique<btDefaultCollisionConfiguration>();
  b.dispatcher = std::make_unique<btCollisionDispatcher>(b.configuration.get());
  b.dispatcher->setNearCallback(&MeshAwareNearCallback);
  b.broadphase = std::make_unique<btDbvtBroadphase>();
  b.solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  b.world = std::make_unique<StepWorld>(b.dispatcher.get(), b.broadphase.get(), b.solver.get(),
                                                      b.configuration.get());
  b.world->setGravity(ToBt(gravity));
  // Static objects keep their boxes until we move them (and update them then).
  b.world->setForceUpdateAllAabbs(false);
  btContactSolverInfo& info = b.world->getSolverInfo();
  info.m_numIterations = std::max(1, d.SolverIterations);
  info.m_restitutionVelocityThreshold = d.BounceThreshold;
  InstallMeshContactCallback();
  contacts->Configure(ContactSettings{d.ContactBeginDistance, d.ContactKeepDistance, std::max(1, d.ContactEndSteps)});
  bodies.reserve(64);
  colliders.reserve(1024);
  ownColliders.reserve(1024);
  dirtyColliders.reserve(256);
  dirtyBodies.reserve(64);
  scratch.reserve(64);
}

PhysicsWorld::~PhysicsWorld() {
  ReleaseAll();
  if (world.Get<PhysicsWorld>() == this) world.Set<PhysicsWorld>(nullptr);
  world.RemoveSystem(*this);
}

void PhysicsWorld::ReleaseAll() {
  contacts->Clear();
  btDiscreteDynamicsWorld& w = *bullet->world;
  // Bodies leave first: their shapes refer to their colliders' shapes.
  for (Rigidbody* rb : bodies)
    if (rb->body && rb->inWorld) w.removeRigidBody(rb->body.get());
  for (Collider* c : colliders) {
    if (c->ownObject && c->ownIndex >= 0) w.removeCollisionObject(c->ownObject.get());
    c->ownObject.reset();
    c->shape.reset();
    c->physics = nullptr;
    c->body = nullptr;
    c->role = Collider::Role::None;
    c->queued = false;
    c->ownIndex = c->registryIndex = c->childIndex = -1;
  }
  for (Rigidbody* rb : bodies) {
    if (rb->body) {
      rb->velocity = FromBt(rb->body->getLinearVelocity());
      rb->angularVelocity = FromBt(rb->body->getAngularVelocity());
    }
    rb->body.reset();
    rb->compound.reset();
    rb->colliders.clear();
    rb->triggers.clear();
    rb->physics = nullptr;
    rb->inWorld = false;
    rb->queued = false;
    rb->registryIndex = -1;
  }
  colliders.clear();
  ownColliders.clear();
  bodies.clear();
  dirtyColliders.clear();
  dirtyBodies.clear();
}

size_t PhysicsWorld::ContactPairCount() const { return contacts->PairCount(); }

// ---- settings ----

void PhysicsWorld::SetGravity(Vec3 g) {
  if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.z)) {
    Log::Error("PhysicsWorld::SetGravity: the gravity must be finite; it stays as it was");
    return;
  }
  gravity = g;
  bullet->world->setGravity(ToBt(g));
  for (Rigidbody* rb : bodies)
    if (rb->body) ApplyGravity(*rb);
}

void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
  if (a < 0 || a > 31 || b < 0 || b > 31) {
    Log::Warning("PhysicsWorld::SetLayerCollision: layers are 0 to 31, not " + std::to_string(a) + " and " +
                 std::to_string(b));
    return;
  }
  const uint32_t before = layerMatrix[a];
  if (collide) {
    layerMatrix[a] |= 1u << b;
    layerMatrix[b] |= 1u << a;
  } else {
    layerMatrix[a] &= ~(1u << b);
    layerMatrix[b] &= ~(1u << a);
  }
  // Bullet keeps pairs that no longer pass the filter: every object joins again.
  if (layerMatrix[a] != before) MarkEverythingDirty();
}

bool PhysicsWorld::SetLayerCollision(std::string_view a, std::string_view b, bool collide) {
  const int la = world.GetLayers().NameToLayer(a);
  const int lb = world.GetLayers().NameToLayer(b);
  if (la < 0 || lb < 0) {
    Log::Warning("PhysicsWorld::SetLayerCollision: no layer named \"" + std::string(la < 0 ? a : b) + "\"");
    return false;
  }
  SetLayerCollision(la, lb, collide);
  return true;
}

bool PhysicsWorld::GetLayerCollision(int a, int b) const {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return (layerMatrix[a] >> b) & 1u;
}

LayerMask PhysicsWorld::CollisionMask(int layer) const {
  return layer >= 0 && layer < 32 ? LayerMask{layerMatrix[layer]} : LayerMask{};
}

void PhysicsWorld::Filter(int layer, int& group, int& mask) const {
  if (layer < 0 || layer > 31) layer = 0;
  group = int(1u << layer);
  mask = int(layerMatrix[layer]);
}

void PhysicsWorld::MarkEverythingDirty() {
  for (Collider* c : ownColliders) MarkDirty(*c);
  for (Rigidbody* rb : bodies) MarkDirty(*rb);
}

const PhysicsMaterial* PhysicsWorld::MaterialOf(const Collider& c) const {
  return c.Material ? c.Material.Get() : &desc.DefaultMaterial;
}

void PhysicsWorld::ApplyMaterial(const Collider* c, btCollisionObject& o) const {
  const PhysicsMaterial& m = c ? *MaterialOf(*c) : desc.DefaultMaterial;
  o.setFriction(m.Friction);
  o.setRestitution(m.Bounciness);
  o.setRollingFriction(m.RollingFriction);
  o.setSpinningFriction(m.SpinningFriction);
}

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
  c.ownObject.reset();
  c.shape.reset();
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
  rb.compound.reset();
  // Its colliders find their place again at the next flush (static, or another body's).
  std::vector<Collider*> former;
  former.reserve(rb.colliders.size() + rb.triggers.size());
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
  // Resolving may report ended contacts, whose handlers may change the world again.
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

  btCollisionShape* shape = &bullet->emptyShape;
  rb.compound.reset();
  if (rb.colliders.size() == 1 && NearlyIdentity(rb.colliders[0]->offsetPosition, rb.colliders[0]->offsetRotation)) {
    shape = rb.colliders[0]->shape.get();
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
  if (!rb.IsKinematic && rb.CollisionDetection == CollisionDetectionMode::Continuous && rb.innerRadius > 0.0f) {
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

// ---- stepping ----

void PhysicsWorld::OnPhysicsStep(World& w) { Step(w.GetTime().FixedDeltaTime()); }

void PhysicsWorld::Step(float dt) {
  if (!(dt > 0.0f)) return;
  ++stepCount;
  SyncBefore(dt);
  // One step of exactly dt (no sub-stepping, no interpolation).
  bullet->world->stepSimulation(dt, 0, dt);
  SyncAfter();
  contacts->Update(*bullet->dispatcher, *bullet->world, stepCount);
}

void PhysicsWorld::SyncBefore(float dt) {
  Flush();
  for (size_t i = 0; i < bodies.size(); ++i) {
    Rigidbody& rb = *bodies[i];
    if (!rb.inWorld) continue;
    SceneObject& o = rb.Object();
    if (rb.IsKinematic != rb.appliedKinematic || o.Layer() != rb.appliedLayer || PartsChanged(rb)) {
      RebuildBody(rb);
      if (!rb.inWorld) continue;
    }
    btRigidBody& b = *rb.body;
    if (rb.Mass != rb.appliedMass) ApplyMass(rb);
    if (rb.UseGravity != rb.appliedGravity) ApplyGravity(rb);
    if (rb.CollisionDetection != rb.appliedDetection) ApplyDetection(rb);
    if (rb.SleepThreshold != rb.appliedSleepThreshold) ApplySleepThreshold(rb);
    if (o.TransformVersion() != rb.seenVersion) TeleportBody(rb);

    const bool kinematic = rb.IsKinematic;
    if (rb.hasMovePosition || rb.hasMoveRotation) {
      btTransform t = b.getWorldTransform();
      if (rb.hasMovePosition) t.setOrigin(ToBt(rb.movePosition));
      if (rb.hasMoveRotation) t.setRotation(ToBt(rb.moveRotation));
      rb.hasMovePosition = rb.hasMoveRotation = false;
      if (kinematic) {
        // Only the target: Bullet derives the velocity from the previous pose.
        b.setWorldTransform(t);
        rb.movedThisStep = true;
      } else {
        b.setWorldTransform(t);
        b.setInterpolationWorldTransform(t);
        b.updateInertiaTensor();
        b.activate(true);
      }
    }
    rb.stepStartVelocity = FromBt(b.getLinearVelocity());
    if (kinematic) continue;
    rb.movedThisStep = b.isActive();
    if (!rb.movedThisStep) continue;
    // Drag as a factor that stays in (0, 1] however large the drag grows.
    const float drag = std::max(0.0f, rb.Drag);
    const float angularDrag = std::max(0.0f, rb.AngularDrag);
    if (drag > 0.0f) b.setLinearVelocity(b.getLinearVelocity() * (1.0f / (1.0f + drag * dt)));
    btVector3 omega = b.getAngularVelocity();
    if (angularDrag > 0.0f) omega *= 1.0f / (1.0f + angularDrag * dt);
    const float limit = rb.MaxAngularVelocity >= 0.0f ? rb.MaxAngularVelocity : 0.0f;
    const float length2 = omega.length2();
    if (length2 > limit * limit) omega *= limit / std::sqrt(length2);
    b.setAngularVelocity(omega);
    rb.stepStartVelocity = FromBt(b.getLinearVelocity());
  }

  for (size_t i = 0; i < ownColliders.size(); ++i) {
    Collider& c = *ownColliders[i];
    const SceneObject& o = c.Object();
    if (c.IsTrigger != c.builtTrigger || c.ShapeChanged() || MaterialOf(c) != c.builtMaterial ||
        o.Layer() != c.seenLayer) {
      MarkDirty(c);
      continue;
    }
    if (o.TransformVersion() == c.seenVersion && c.LocalCenter() == c.builtCenter) continue;
    c.seenVersion = o.TransformVersion();
    c.builtCenter = c.LocalCenter();
    if (o.Parent() != c.seenParent || glm::abs(o.LossyScale()) != c.builtScale) {
      MarkDirty(c);  // perhaps under a body now, or a new size
      continue;
    }
    const ShapeFrame f = c.WorldFrame();
    c.ownObject->setWorldTransform(ToBt(f.Position, f.Rotation));
    bullet->world->updateSingleAabb(c.ownObject.get());
  }
  Flush();
}

void PhysicsWorld::SyncAfter() {
  for (size_t i = 0; i < bodies.size(); ++i) {
    Rigidbody& rb = *bodies[i];
    if (!rb.inWorld) continue;
    btRigidBody& b = *rb.body;
    if (rb.movedThisStep) {
      rb.movedThisStep = false;
      const btTransform& t = b.getWorldTransform();
      SceneObject& o = rb.Object();
      o.SetPositionAndRotation(FromBt(t.getOrigin()), FromBt(t.getRotation()));
      rb.seenVersion = o.TransformVersion();
      // Queries before the next step see the body where it is now.
      bullet->world->updateSingleAabb(&b);
    }
    if (!rb.IsKinematic) {
      const btVector3 omega = b.getAngularVelocity();
      const float limit = rb.MaxAngularVelocity >= 0.0f ? rb.MaxAngularVelocity : 0.0f;
      const float length2 = omega.length2();
      if (length2 > limit * limit) b.setAngularVelocity(omega * (limit / std::sqrt(length2)));
    }
  }
}

// ---- meshes ----

std::shared_ptr<MeshShapeData> PhysicsWorld::MeshShape(const std::shared_ptr<const Mesh>& mesh, Vec3 scale,
                                                       std::string& error) {
  error.clear();
  std::erase_if(meshCache, [](const MeshCacheEntry& e) { return e.data.expired(); });
  for (const MeshCacheEntry& e : meshCache) {
    if (e.mesh != mesh.get() || e.version != mesh->Version() || e.scale != scale) continue;
    if (auto data = e.data.lock()) return data;
  }
  auto data = BuildMeshShape(mesh, scale, desc.MeshMargin, error);
  if (data) meshCache.push_back(MeshCacheEntry{mesh.get(), mesh->Version(), scale, data});
  return data;
}

// ---- set-up ----

PhysicsWorld& EnablePhysics(World& world, const PhysicsWorldDesc& desc) {
  if (PhysicsWorld* existing = world.Get<PhysicsWorld>()) return *existing;
  PhysicsWorld& physics = world.Emplace<PhysicsWorld>(world, desc);
  world.AddSystem(physics);
  if (Assets* assets = world.GetAssets(); assets && !assets->HasLoader(typeid(PhysicsMaterial)))
    RegisterPhysicsMaterialLoader(*assets);
  for (Rigidbody* rb : world.FindComponents<Rigidbody>(false))
    if (rb->IsActiveAndEnabled()) physics.AddBody(*rb);
  for (Collider* c : world.FindComponents<Collider>(false))
    if (c->IsActiveAndEnabled()) physics.AddCollider(*c);
  return physics;
}

}  // namespace engine
