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

/// What a Bullet collision object stands for (its user index); its user pointer is the
/// Rigidbody or the Collider.
enum class PhysicsObjectKind : int { None = 0, Body = 1, OwnCollider = 2 };

inline Rigidbody* BodyOf(const btCollisionObject* o) {
  return o->getUserIndex() == int(PhysicsObjectKind::Body) ? static_cast<Rigidbody*>(o->getUserPointer()) : nullptr;
}
inline Collider* OwnColliderOf(const btCollisionObject* o) {
  return o->getUserIndex() == int(PhysicsObjectKind::OwnCollider) ? static_cast<Collider*>(o->getUserPointer()) : nullptr;
}

/// The Bullet world of one PhysicsWorld. Members are declared in construction order.
struct BulletState {
  std::unique_ptr<btDefaultCollisionConfiguration> configuration;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  /// Shape of a body without colliders.
  btEmptyShape emptyShape;
};

}  // namespace engine
