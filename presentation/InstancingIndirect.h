// Draws a group of identical scenery objects with one indirect instanced draw: the members
// register their matrices when created; each group's first member becomes its drawing object,
// uploads every member's matrix and inverse once into a buffer the instanced shader reads
// ("VisibleShaderDataBuffer") and draws the whole group with one call per frame, culled
// against a box around all members. A group ends with its drawing object (see InstanceGroups);
// the groups are the world's.
//
// Each group has its own drawing object. (A single run-wide "first object draws" flag would
// leave every group but the first hidden and never drawn.)
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Mesh.h"
#include "presentation/InstanceGroups.h"

namespace engine {
class Material;
class GpuBuffer;
}  // namespace engine

class InstancingIndirect : public engine::Component {
  CROQUET_COMPONENT(InstancingIndirect, "InstancingIndirect")
 public:
  /// One element of the per-instance buffer: column-major matrices, 128 bytes.
  struct MeshProperties {
    engine::Mat4 PositionMatrix;
    engine::Mat4 InversePositionMatrix;
    static constexpr size_t Size = 128;
  };

  /// The group; the object's name when empty.
  std::string GroupKey;
  /// Margin of the culling box around the members' positions, metres.
  float CellSize = 1.0f;

  static const std::vector<engine::Mat4>* GroupMatrices(const engine::World& world, const std::string& key);

  /// The drawing object's buffers (null elsewhere and once released).
  const std::shared_ptr<engine::GpuBuffer>& ArgsBuffer() const { return argsBuffer; }
  const std::shared_ptr<engine::GpuBuffer>& MeshPropertiesBuffer() const { return meshPropertiesBuffer; }
  const engine::Bounds& CullingBounds() const { return bounds; }

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<engine::Mesh> mesh;
  std::shared_ptr<engine::Material> material;
  std::shared_ptr<engine::GpuBuffer> meshPropertiesBuffer;
  std::shared_ptr<engine::GpuBuffer> argsBuffer;
  engine::Bounds bounds;
  float minX = 0.0f, minY = 0.0f, minZ = 0.0f, maxX = 0.0f, maxY = 0.0f, maxZ = 0.0f;
};
