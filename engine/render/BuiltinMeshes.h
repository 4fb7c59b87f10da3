// Procedural meshes, registered as assets under "builtin/<name>". Sizes follow the usual
// primitives: box 1 m, sphere 1 m across, cylinder and capsule 1 m across and 2 m tall, plane
// 10 m square facing +y, quad 1 m square facing -z (towards a camera looking along +z), cone
// 1 m across and 1 m tall with its tip up. Centred on the origin. Front faces wind clockwise
// seen from outside: cross(b - a, c - a) points along the outward normal.
#pragma once

#include <memory>

#include "engine/scene/Mesh.h"

namespace engine {

class Assets;

std::shared_ptr<Mesh> MakeBox(Vec3 size = Vec3(1.0f));
std::shared_ptr<Mesh> MakeSphere(float radius = 0.5f, int segments = 24, int rings = 16);
std::shared_ptr<Mesh> MakeCylinder(float radius = 0.5f, float height = 2.0f, int segments = 24);
std::shared_ptr<Mesh> MakeCapsule(float radius = 0.5f, float height = 2.0f, int segments = 24, int capRings = 8);
std::shared_ptr<Mesh> MakePlane(float size = 10.0f, int divisions = 10);
std::shared_ptr<Mesh> MakeQuad(Vec2 size = Vec2(1.0f));
std::shared_ptr<Mesh> MakeCone(float radius = 0.5f, float height = 1.0f, int segments = 24);

/// Adds "builtin/box", "builtin/sphere", "builtin/cylinder", "builtin/capsule", "builtin/plane",
/// "builtin/quad" and "builtin/cone". Each path is one shared mesh: colouring it (MeshColor)
/// colours every user.
void RegisterBuiltinMeshes(Assets& assets);

/// Submesh `index` of a mesh; a mesh without submeshes is one submesh of all its indices.
/// An index out of range gives an empty submesh.
SubMesh SubMeshOf(const Mesh& mesh, int index);
/// Number of submeshes, counting a mesh without any as one.
int SubMeshCount(const Mesh& mesh);
/// Turns every triangle whose winding disagrees with its vertex normals (see above).
void OrientTriangles(Mesh& mesh);

}  // namespace engine
