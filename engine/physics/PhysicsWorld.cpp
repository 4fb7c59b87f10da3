#include "engine/physics/PhysicsWorld.h"

#include <algorithm>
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

PhysicsWorld::PhysicsWorld(World& w, const PhysicsWorldDesc& d)
    : QueriesHitTriggers(d.QueriesHitTriggers),
      world(w),
      desc(d),
      gravity(d.Gravity),
      bullet(std::make_unique<BulletState>()),
      contacts(std::make_unique<ContactTracker>()) {
  layerMatrix.fill(0xFFFFFFFFu);
  ReserveBulletMemory();
  BulletState& b = *bullet;
  b.configuration = std::make_unique<btDefaultCollisionConfiguration>();
  b.dispatcher = std::make_unique<btCollisionDispatcher>(b.configuration.get());
  b.dispatcher->setNearCallback(&MeshAwareNearCallback);
  b.broadphase = std::make_unique<btDbvtBroadphase>();
  b.solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  b.world = std::make_unique<StepWorld>(b.dispatcher.get(), b.broadphase.get(), b.solver.get(), b.configuration.get());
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
    Log::Warning("PhysicsWorld::SetLayerCollision: layers are 0 to 31, not " + std::to_string(a) + " and " + std::to_string(b));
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

// ---- stepping ----

void PhysicsWorld::OnPhysicsStep(World& w) { Step(w.GetTime().FixedDeltaTime()); }

void PhysicsWorld::Step(float dt) {
  if (!(dt > 0.0f)) return;
  if (stepping) {
    Log::Error("PhysicsWorld::Step called from a contact event of the step in progress; ignored");
    return;
  }
  stepping = true;
  ++stepCount;
  SyncBefore(dt);
  // One step of exactly dt (no sub-stepping, no interpolation).
  bullet->world->stepSimulation(dt, 0, dt);
  SyncAfter();
  contacts->Update(*bullet->dispatcher, *bullet->world, stepCount);
  stepping = false;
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
    if (c.IsTrigger != c.builtTrigger || c.ShapeChanged() || MaterialOf(c) != c.builtMaterial || o.Layer() != c.seenLayer) {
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
  for (size_t i = 0; i < bodies.size(); ++i) {
    Rigidbody& rb = *bodies[i];
    if (rb.inWorld && rb.CollisionDetection == CollisionDetectionMode::ContinuousSpeculative) MeetAhead(rb, dt);
  }
}

namespace {
// The nearest moving body in the way of a swept shape: not the body itself, not what it does not
// collide with, not triggers, not static or kinematic objects, and not one it is already
// leaving (a contact normal along the motion).
struct AheadCallback final : btCollisionWorld::ClosestConvexResultCallback {
  AheadCallback(const btRigidBody& self, const btVector3& from, const btVector3& to)
      : ClosestConvexResultCallback(from, to), self(self), motion(to - from) {
    m_collisionFilterGroup = self.getBroadphaseHandle()->m_collisionFilterGroup;
    m_collisionFilterMask = self.getBroadphaseHandle()->m_collisionFilterMask;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return other != &self && !other->isStaticOrKinematicObject() && other->hasContactResponse() &&
           ClosestConvexResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    // Bullet's normal points from the other body towards the swept shape.
    if (r.m_hitNormalLocal.dot(motion) >= 0) return m_closestHitFraction;
    return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
  }
  const btRigidBody& self;
  btVector3 motion;
};
// How far past the first touch a body meeting another starts its step, m: enough that the two
// overlap (a gap would let the solver close it and strike softer), little enough to be pushed
// out without gaining speed.
constexpr btScalar kMeetDepth = 0.0002f;
// The sweeps start this far behind the body, m: convex casts report nothing for shapes already
// within their margins of each other (4 mm for our boxes), and a ball a hair ahead is still met.
constexpr btScalar kMeetReach = 0.005f;
}  // namespace

void PhysicsWorld::MeetAhead(Rigidbody& rb, float dt) {
  btRigidBody& b = *rb.body;
  const btCollisionShape* shape = b.getCollisionShape();
  if (rb.IsKinematic || !b.isActive() || !shape || !shape->isConvex()) return;
  const btConvexShape& convex = *static_cast<const btConvexShape*>(shape);
  const btVector3 v = b.getLinearVelocity();
  const btScalar speed = v.length();
  if (speed * dt < 1e-4f) return;
  const btTransform at = b.getWorldTransform();
  // From a little behind the body to where the step takes it.
  btTransform from = at, to;
  from.setOrigin(at.getOrigin() - v * (kMeetReach / speed));
  btTransformUtil::integrateTransform(at, v, b.getAngularVelocity(), dt, to);
  AheadCallback ahead(b, from.getOrigin(), to.getOrigin());
  bullet->world->convexSweepTest(&convex, from, to, ahead);
  if (!ahead.hasHit()) return;
  // The body in the way moves too: the two meet when the motion of one relative to the other
  // brings them together, perhaps not in this step (a rolling ball the head follows). Met at
  // that moment, they start the step as they are then relative to each other.
  auto* other = const_cast<btCollisionObject*>(ahead.m_hitCollisionObject);
  const btRigidBody* otherBody = btRigidBody::upcast(other);
  const btVector3 relative = v - (otherBody ? otherBody->getLinearVelocity() : btVector3(0, 0, 0));
  const btScalar closing = relative.length();
  if (closing * dt < 1e-4f) return;
  from.setOrigin(at.getOrigin() - relative * (kMeetReach / closing));
  btTransformUtil::integrateTransform(at, relative, b.getAngularVelocity(), dt, to);
  AheadCallback meeting(b, from.getOrigin(), to.getOrigin());
  btCollisionWorld::objectQuerySingle(&convex, from, to, other, other->getCollisionShape(), other->getWorldTransform(), meeting, 0);
  if (!meeting.hasHit()) return;
  // Metres along the relative motion from where the body is; none when they touch already.
  const btScalar gap = meeting.m_closestHitFraction * (kMeetReach + closing * dt) - kMeetReach;
  if (gap <= 0) return;
  const btScalar f = std::min<btScalar>((gap + kMeetDepth) / (closing * dt), 1);
  const btTransform met(at.getRotation().slerp(to.getRotation(), f), at.getOrigin() + relative * (f * dt));
  b.setWorldTransform(met);
  b.setInterpolationWorldTransform(met);
  bullet->world->updateSingleAabb(&b);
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

std::shared_ptr<MeshShapeData> PhysicsWorld::MeshShape(const std::shared_ptr<const Mesh>& mesh, Vec3 scale, std::string& error) {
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

void StepWorld::solveConstraints(btContactSolverInfo& solverInfo) {
  rolling.clear();
  btDispatcher* d = getDispatcher();
  for (int i = 0; i < d->getNumManifolds(); ++i) {
    btPersistentManifold* m = d->getManifoldByIndexInternal(i);
    btRigidBody* a = btRigidBody::upcast(const_cast<btCollisionObject*>(m->getBody0()));
    btRigidBody* b = btRigidBody::upcast(const_cast<btCollisionObject*>(m->getBody1()));
    for (int k = 0; k < m->getNumContacts(); ++k) {
      btManifoldPoint& p = m->getContactPoint(k);
      if (p.m_combinedRollingFriction <= 0) continue;
      if (rolling.size() < rolling.capacity()) rolling.push_back({&p, a, b, p.m_combinedRollingFriction});
      p.m_combinedRollingFriction = 0;
    }
  }
  btDiscreteDynamicsWorld::solveConstraints(solverInfo);
  for (const Rolling& r : rolling) {
    btManifoldPoint& p = *r.point;
    p.m_combinedRollingFriction = r.coefficient;  // for the next step's solve
    if (p.m_appliedImpulse <= 0) continue;
    const bool aMoves = r.a && !r.a->isStaticOrKinematicObject();
    const bool bMoves = r.b && !r.b->isStaticOrKinematicObject();
    if (!aMoves && !bMoves) continue;
    const btVector3 n = p.m_normalWorldOnB;
    btVector3 w = (aMoves ? r.a->getAngularVelocity() : btVector3(0, 0, 0)) -
                  (bMoves ? r.b->getAngularVelocity() : btVector3(0, 0, 0));
    w -= n * w.dot(n);  // spinning about the normal is the spinning friction's business
    const btScalar speed = w.length();
    if (speed < btScalar(1e-6)) continue;
    const btVector3 dir = w / speed;
    btScalar k = 0;
    if (aMoves) k += dir.dot(r.a->getInvInertiaTensorWorld() * dir);
    if (bMoves) k += dir.dot(r.b->getInvInertiaTensorWorld() * dir);
    if (k <= 0) continue;
    const btScalar impulse = std::min(r.coefficient * p.m_appliedImpulse, speed / k);
    if (aMoves) r.a->applyTorqueImpulse(-dir * impulse);
    if (bMoves) r.b->applyTorqueImpulse(dir * impulse);
  }
}

}  // namespace engine
