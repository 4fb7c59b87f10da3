// Internal to engine/physics: triangle-mesh shapes and the contact fixes that let a ball roll
// smoothly over them.
//
// Bullet reports a ball on a triangle mesh with several contact points spread over the
// triangles under it, with normals bent at the internal edges; the ball hops (0.12 m/s
// vertical spikes at 1 m/s on 2 cm triangles) and brakes. Three fixes together make a flat
// mesh behave like a box floor:
//   1. btAdjustInternalEdgeContacts straightens normals at internal edges (the mesh object has
//      CF_CUSTOM_MATERIAL_CALLBACK, so Bullet calls ContactAdded for each new point);
//   2. for a sphere whose straightened normal is its triangle's face normal, the point moves
//      straight under the sphere's centre, so all points of one flat patch coincide and merge;
//   3. after each pair's collision pass (the near callback), a sphere-versus-mesh manifold keeps
//      only its deepest point among points whose normals agree within 30 degrees (curved
//      meshes); points on clearly different faces (ground and wall) stay.
#pragma once

#include <memory>
#include <string>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include "engine/base/Math.h"
#include "engine/physics/BulletBridge.h"

namespace engine {

class Mesh;

/// A built triangle mesh, shared by every MeshCollider of the same mesh at the same scale.
struct MeshShapeData {
  std::shared_ptr<const Mesh> source;  // keeps the mesh (and so the cache key) alive
  Vec3 scale{1.0f};
  uint64_t version = 0;
  btTriangleMesh triangles{true, false};
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  btTriangleInfoMap edgeInfo;
  size_t triangleCount = 0;
};

/// Most triangles one mesh collider takes (Bullet crashed on about 2 million).
inline constexpr size_t kMaxMeshTriangles = 1000000;

/// Builds the shape of `mesh` with its vertices scaled; skips degenerate triangles and reports
/// bad indices. Null (with a message in `error`) when nothing usable remains.
std::shared_ptr<MeshShapeData> BuildMeshShape(const std::shared_ptr<const Mesh>& mesh, Vec3 scale, float margin,
                                              std::string& error);

/// Installs ContactAdded as Bullet's contact-added callback (a process-wide setting).
void InstallMeshContactCallback();
/// Bullet's default near callback followed by fix 3 above.
void MeshAwareNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);

}  // namespace engine
