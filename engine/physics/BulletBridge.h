// Internal to engine/physics: Bullet headers, conversions and the world's Bullet state. Game
// code never includes this.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "engine/base/Math.h"

namespace engine {

class Collider;
class Rigidbody;

inline btVector3 ToBt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat FromBt(const btQuaternion& q) { return MakeQuat(q.x(), q.y(), q.z(), q.w()); }
inline btTransform ToBt(Vec3 p, Quat q) { return btTransform(ToBt(q), ToBt(p)); }

/// Fills the free lists Bullet's blocks come from (BulletMemory.cpp), once per thread; nothing in
/// sanitizer builds, which keep Bullet's own allocator. Called by each new physics world, which
/// also links the allocator in.
void ReserveBulletMemory();

/// What a Bullet collision object stands for (its user index); its user pointer is the
/// Rigidbody or the Collider.
enum class PhysicsObjectKind : int { None = 0, Body = 1, OwnCollider = 2 };

inline Rigidbody* BodyOf(const btCollisionObject* o) {
  return o->getUserIndex() == int(PhysicsObjectKind::Body) ? static_cast<Rigidbody*>(o->getUserPointer()) : nullptr;
}
inline Collider* OwnColliderOf(const btCollisionObject* o) {
  return o->getUserIndex() == int(PhysicsObjectKind::OwnCollider) ? static_cast<Collider*>(o->getUserPointer()) : nullptr;
}

/// Bullet's dynamics world with its continuous-detection (predictive) manifolds handled better:
/// Bullet clear()s their array every step, which frees and reallocates it (a heap allocation
/// per step with any fast body); and they sit in the dispatcher's list with real contacts,
/// their points measured from the body's centre, so contact tracking must tell them apart.
class StepWorld final : public btDiscreteDynamicsWorld {
 public:
  StepWorld(btDispatcher* dispatcher, btBroadphaseInterface* pairCache, btConstraintSolver* solver,
            btCollisionConfiguration* configuration)
      : btDiscreteDynamicsWorld(dispatcher, pairCache, solver, configuration) {
    rolling.reserve(256);
  }
  bool IsPredictive(const btPersistentManifold* m) const {
    for (int i = 0; i < m_predictiveManifolds.size(); ++i)
      if (m_predictiveManifolds[i] == m) return true;
    return false;
  }

 protected:
  // As Bullet's, keeping the array's storage.
  // Rolling friction about the contact's own axis of rotation. Bullet's solver resists rolling
  // with one row per axis of a frame fixed by the contact normal, each clamped on its own, so it
  // slows the x and z parts of a roll alike and a ball rolling at an angle drifts towards the
  // nearer world axis (5 degrees ended up at 0, 20 at 8). Here the solver sees no rolling
  // friction; afterwards each such contact gets one angular impulse against the rolling, no
  // larger than the rolling coefficient times the contact's normal impulse of this step, and
  // never more than stops the rolling.
  void solveConstraints(btContactSolverInfo& solverInfo) override;

  void createPredictiveContacts(btScalar timeStep) override {
    for (int i = 0; i < m_predictiveManifolds.size(); ++i) m_dispatcher1->releaseManifold(m_predictiveManifolds[i]);
    m_predictiveManifolds.resize(0);
    if (m_nonStaticRigidBodies.size() > 0)
      createPredictiveContactsInternal(&m_nonStaticRigidBodies[0], m_nonStaticRigidBodies.size(), timeStep);
  }

 private:
  struct Rolling {
    btManifoldPoint* point;
    btRigidBody* a;
    btRigidBody* b;
    btScalar coefficient;
  };
  std::vector<Rolling> rolling;  // reserved: no allocation in a steady step
};

/// The Bullet world of one PhysicsWorld. Members are declared in construction order.
struct BulletState {
  std::unique_ptr<btDefaultCollisionConfiguration> configuration;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<StepWorld> world;
  /// Shape of a body without colliders.
  btEmptyShape emptyShape;
};

}  // namespace engine
