#include "engine/physics/MeshContacts.h"

#include <cmath>

#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include "engine/scene/Mesh.h"

namespace engine {

namespace {

// Fixes 1 and 2 (see the header). Bullet's convex-versus-mesh manifolds always have the convex
// object as body 0, so the triangle is the second wrapper; btAdjustInternalEdgeContacts reads
// the point and normal as seen from body 1 and must get the triangle first.
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* wrap0, int, int, const btCollisionObjectWrapper* wrap1,
                  int partId1, int index1) {
  if (wrap1->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE) return false;
  btAdjustInternalEdgeContacts(cp, wrap1, wrap0, partId1, index1);

  if (wrap0->getCollisionShape()->getShapeType() != SPHERE_SHAPE_PROXYTYPE) return false;
  const auto* triangle = static_cast<const btTriangleShape*>(wrap1->getCollisionShape());
  const btTransform& tt = wrap1->getWorldTransform();
  const btVector3 a = tt(triangle->m_vertices1[0]);
  const btVector3 b = tt(triangle->m_vertices1[1]);
  const btVector3 c = tt(triangle->m_vertices1[2]);
  btVector3 n = (b - a).cross(c - a);
  const btScalar len = n.length();
  if (len < btScalar(1e-12)) return false;
  n /= len;
  const btVector3 center = wrap0->getWorldTransform().getOrigin();
  btScalar d = (center - a).dot(n);
  if (d < 0) {  // triangles are two-sided: face the sphere
    n = -n;
    d = -d;
  }
  // Only where the ball rests on the face itself; at a real (convex) edge the normal differs.
  if (cp.m_normalWorldOnB.dot(n) < btScalar(0.9999)) return false;
  const btScalar r = static_cast<const btSphereShape*>(wrap0->getCollisionShape())->getRadius();
  cp.m_normalWorldOnB = n;
  cp.m_positionWorldOnB = center - n * d;
  cp.m_positionWorldOnA = center - n * r;
  cp.m_distance1 = d - r;
  cp.m_localPointA = wrap0->getCollisionObject()->getWorldTransform().invXform(cp.m_positionWorldOnA);
  cp.m_localPointB = wrap1->getCollisionObject()->getWorldTransform().invXform(cp.m_positionWorldOnB);
  return true;
}

bool IsMeshObject(const btCollisionObject* o) {
  return (o->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK) != 0;
}

// Fix 3: one point per smooth patch under a sphere.
void KeepDeepestPerPatch(btPersistentManifold& m) {
  const int n = m.getNumContacts();
  if (n < 2) return;
  int deepest = 0;
  for (int i = 1; i < n; ++i)
    if (m.getContactPoint(i).getDistance() < m.getContactPoint(deepest).getDistance()) deepest = i;
  const btVector3 normal = m.getContactPoint(deepest).m_normalWorldOnB;
  const btScalar cos30 = btScalar(0.8660254);
  bool remove[MANIFOLD_CACHE_SIZE] = {};
  for (int i = 0; i < n; ++i) remove[i] = i != deepest && m.getContactPoint(i).m_normalWorldOnB.dot(normal) > cos30;
  // Highest index first: removal moves the last point into the freed slot, and every higher
  // point still present is one that stays.
  for (int i = n - 1; i >= 0; --i)
    if (remove[i]) m.removeContactPoint(i);
}

}  // namespace

void InstallMeshContactCallback() { gContactAddedCallback = &ContactAdded; }

void MeshAwareNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
  if (!pair.m_algorithm) return;
  const auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  const auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  const bool mesh0 = IsMeshObject(o0);
  if (mesh0 == IsMeshObject(o1)) return;
  const btCollisionObject* other = mesh0 ? o1 : o0;
  if (other->getCollisionShape()->getShapeType() != SPHERE_SHAPE_PROXYTYPE) return;
  // Reused across calls: its capacity stays, so steady steps do not allocate.
  static thread_local btManifoldArray manifolds;
  manifolds.resize(0);
  pair.m_algorithm->getAllContactManifolds(manifolds);
  for (int i = 0; i < manifolds.size(); ++i) KeepDeepestPerPatch(*manifolds[i]);
}

std::shared_ptr<MeshShapeData> BuildMeshShape(const std::shared_ptr<const Mesh>& mesh, Vec3 scale, float margin,
                                              std::string& error) {
  error.clear();
  const Mesh& m = *mesh;
  const std::string name = "mesh '" + m.Name + "'";
  const size_t vertexCount = m.Positions.size();
  const size_t triangleCount = m.Indices.size() / 3;
  if (triangleCount > kMaxMeshTriangles) {
    error = name + " has " + std::to_string(triangleCount) + " triangles; a mesh collider takes at most " +
            std::to_string(kMaxMeshTriangles) + " (split the mesh)";
    return nullptr;
  }
  for (size_t i = 0; i < vertexCount; ++i) {
    const Vec3 p = m.Positions[i] * scale;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      error = name + ": vertex " + std::to_string(i) + " is not a finite position";
      return nullptr;
    }
  }

  auto data = std::make_shared<MeshShapeData>();
  data->source = mesh;
  data->scale = scale;
  data->version = m.Version();
  data->triangles.preallocateVertices(int(vertexCount));
  data->triangles.preallocateIndices(int(triangleCount * 3));
  // findOrAddVertex without duplicate removal: the removal is a quadratic search.
  for (size_t i = 0; i < vertexCount; ++i) data->triangles.findOrAddVertex(ToBt(m.Positions[i] * scale), false);

  size_t outOfRange = 0, degenerate = 0, firstBad = 0;
  for (size_t t = 0; t < triangleCount; ++t) {
    const uint32_t i0 = m.Indices[t * 3], i1 = m.Indices[t * 3 + 1], i2 = m.Indices[t * 3 + 2];
    if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount) {
      if (outOfRange++ == 0) firstBad = t;
      continue;
    }
    const Vec3 a = m.Positions[i0] * scale, b = m.Positions[i1] * scale, c = m.Positions[i2] * scale;
    const Vec3 n = glm::cross(b - a, c - a);
    if (glm::dot(n, n) < 1e-20f) {
      ++degenerate;
      continue;
    }
    data->triangles.addTriangleIndices(int(i0), int(i1), int(i2));
    ++data->triangleCount;
  }
  if (outOfRange) {
    error = name + ": " + std::to_string(outOfRange) + " triangles (the first is triangle " + std::to_string(firstBad) +
            ") refer to vertices beyond its " + std::to_string(vertexCount) + "; they are left out";
  }
  if (m.Indices.size() % 3 != 0) {
    if (!error.empty()) error += "; ";
    error += name + ": " + std::to_string(m.Indices.size()) + " indices is not a whole number of triangles";
  }
  (void)degenerate;  // zero-area triangles are harmless to leave out
  if (data->triangleCount == 0) {
    if (error.empty()) error = name + " has no triangles with an area";
    return nullptr;
  }
  data->shape = std::make_unique<btBvhTriangleMeshShape>(&data->triangles, true, true);
  data->shape->setMargin(margin);
  btGenerateInternalEdgeInfo(data->shape.get(), &data->edgeInfo);
  return data;
}

}  // namespace engine
