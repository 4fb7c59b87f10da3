// Mesh data on the CPU: vertices with normals and texture coordinates, and index ranges per
// submesh. The renderer uploads it (again whenever Version changes); mesh colliders read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Math.h"

namespace engine {

struct SubMesh {
  uint32_t IndexStart = 0;
  uint32_t IndexCount = 0;
  int32_t BaseVertex = 0;
};

struct Bounds {
  Vec3 Min{0.0f};
  Vec3 Max{0.0f};
  Vec3 Center() const { return (Min + Max) * 0.5f; }
  Vec3 Size() const { return Max - Min; }
  bool Contains(Vec3 p) const {
    return p.x >= Min.x && p.y >= Min.y && p.z >= Min.z && p.x <= Max.x && p.y <= Max.y && p.z <= Max.z;
  }
  void Encapsulate(Vec3 p) {
    Min = glm::min(Min, p);
    Max = glm::max(Max, p);
  }
};

class Mesh {
 public:
  static constexpr std::string_view AssetTypeName = "Mesh";

  std::string Name;
  std::vector<Vec3> Positions;
  std::vector<Vec3> Normals;
  std::vector<Vec2> UV;
  std::vector<uint32_t> Indices;  // triangles
  std::vector<SubMesh> SubMeshes;

  size_t VertexCount() const { return Positions.size(); }
  /// Increases with every change that the renderer must upload again.
  uint64_t Version() const { return version; }
  void MarkChanged() { ++version; }
  Bounds LocalBounds() const;
  /// Sets every vertex's first texture coordinate (palette colouring).
  void SetAllUV(Vec2 uv);

 private:
  uint64_t version = 1;
};

inline Bounds Mesh::LocalBounds() const {
  Bounds b;
  if (Positions.empty()) return b;
  b.Min = b.Max = Positions[0];
  for (const Vec3& p : Positions) b.Encapsulate(p);
  return b;
}

inline void Mesh::SetAllUV(Vec2 uv) {
  UV.assign(Positions.size(), uv);
  MarkChanged();
}

}  // namespace engine
