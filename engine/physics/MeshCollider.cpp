/*
 * Collides with a triangle mesh whose vertices already carry the object's signed scale. BuildShape
 * gets the mesh data from the physics world and keeps it in `data`, which the ray and sphere
 * queries then read; without it they report nothing. Queries move their input into the unrotated
 * frame of the shape and ignore the frame's scale, as applying it again would scale twice.
 */
#include "engine/physics/MeshCollider.h"

#include "engine/base/Log.h"
#include "engine/physics/MeshContacts.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/ShapeQueries.h"
#include "engine/scene/SceneObject.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

namespace engine {

namespace {

struct ClosestTriangleHit : btTriangleRaycastCallback {
  ClosestTriangleHit(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to, 0) {}
  // The returned fraction becomes Bullet's new limit, so later triangles count only when they are
  // nearer.
  btScalar reportHit(const btVector3& normal, btScalar fraction, int, int) override {
    if (fraction < m_hitFraction) {
      hitNormal = normal;
      hit = true;
      return fraction;
    }
    return m_hitFraction;
  }
  btVector3 hitNormal{0, 0, 0};
  bool hit = false;
};

struct SphereTouchesTriangle : btTriangleCallback {
  SphereTouchesTriangle(Vec3 c, float r) : center(c), radius2(r * r) {}
  void processTriangle(btVector3* t, int, int) override {
    // The callback cannot stop Bullet's traversal, so the remaining triangles are skipped cheaply
    // here.
    if (touches) return;
    const Vec3 q = shapes::ClosestOnTriangle(center, FromBt(t[0]), FromBt(t[1]), FromBt(t[2]));
    touches = glm::dot(q - center, q - center) <= radius2;
  }
  Vec3 center;
  float radius2;
  bool touches = false;
};

}  // namespace

void MeshCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  Field(v, "Mesh", Mesh);
}

size_t MeshCollider::TriangleCount() const { return data ? data->triangleCount : 0; }

// The version catches a mesh edited in place, where the pointer stays the same.
bool MeshCollider::ShapeChanged() const { return Mesh.Get() != builtMesh || (Mesh && Mesh->Version() != builtVersion); }

std::shared_ptr<btCollisionShape> MeshCollider::BuildShape(PhysicsWorld& world, Vec3 scale) {
  builtMesh = Mesh.Get();
  builtVersion = Mesh ? Mesh->Version() : 0;
  data.reset();
  if (!Mesh) {
    Log::Warning("MeshCollider on '" + Object().Path() + "' has no mesh" +
                 (Mesh.Path.empty() ? std::string() : " (\"" + Mesh.Path + "\" did not load)") + "; it collides with nothing");
    return nullptr;
  }
  // The vertices are baked with the signed scale: a mirrored course stays mirrored.
  (void)scale;
  std::string error;
  data = world.MeshShape(Mesh.Ptr, Object().LossyScale(), error);
  if (!error.empty()) {
    const std::string text = "MeshCollider on '" + Object().Path() + "': " + error;
    // An error that still comes with data leaves a usable shape, so it is only a warning.
    data ? Log::Warning(text) : Log::Error(text + "; it collides with nothing");
  }
  if (!data) return nullptr;
  // Shares ownership of the whole mesh data while pointing at the shape inside it, so the data
  // lives as long as anyone holds the shape.
  return std::shared_ptr<btCollisionShape>(data, data->shape.get());
}

bool MeshCollider::RaycastShape(const ShapeFrame& f, Vec3 origin, Vec3 direction, float maxDistance, float& distance,
                                Vec3& normal) const {
  if (!data) return false;
  const Quat inv = glm::inverse(f.Rotation);
  const btVector3 from = ToBt(inv * (origin - f.Position));
  const btVector3 to = from + ToBt(inv * direction) * maxDistance;
  ClosestTriangleHit cb(from, to);
  data->shape->performRaycast(&cb, from, to);
  if (!cb.hit) return false;
  // The hit fraction runs along from-to, which is maxDistance long: 0.25 of 20 m is 5 m.
  distance = cb.m_hitFraction * maxDistance;
  normal = glm::normalize(f.Rotation * FromBt(cb.hitNormal));
  return true;
}

// The box around the sphere picks candidate triangles and the callback measures each exactly. Only
// the surface counts: a sphere wholly inside a closed mesh touches nothing.
bool MeshCollider::OverlapsSphereShape(const ShapeFrame& f, Vec3 center, float radius) const {
  if (!data) return false;
  const Vec3 local = glm::inverse(f.Rotation) * (center - f.Position);
  SphereTouchesTriangle cb(local, radius);
  data->shape->processAllTriangles(&cb, ToBt(local - Vec3(radius)), ToBt(local + Vec3(radius)));
  return cb.touches;
}

Bounds MeshCollider::ShapeBounds(const ShapeFrame& f) const {
  Bounds local;
  if (data) {
    local.Min = FromBt(data->shape->getLocalAabbMin());
    local.Max = FromBt(data->shape->getLocalAabbMax());
  } else if (Mesh) {
    const Bounds b = Mesh->LocalBounds();
    const Vec3 s = Object().LossyScale();
    // A negative scale swaps the ends: 1 to 3 scaled by -2 gives -2 and -6, so both are compared
    // again.
    local.Min = glm::min(b.Min * s, b.Max * s);
    local.Max = glm::max(b.Min * s, b.Max * s);
  } else {
    return Bounds{f.Position, f.Position};
  }
  const Mat3 r = glm::mat3_cast(f.Rotation);
  const Vec3 c = f.Position + r * local.Center();
  const Vec3 h = local.Size() * 0.5f;
  // Absolute matrix columns give the half size of the box around the turned box: (3, 1, 2) after a
  // quarter turn about Y becomes (2, 1, 3).
  const Vec3 e = glm::abs(r[0]) * h.x + glm::abs(r[1]) * h.y + glm::abs(r[2]) * h.z;
  return Bounds{c - e, c + e};
}

}  // namespace engine
