// Draws a group of identical scenery objects with instanced draws: every member registers its
// local-to-world matrix under GroupKey when created; the first member becomes the group's
// drawing object and the others are hidden. The drawing object takes the mesh and material,
// stops drawing itself and, every frame, draws the group in batches of at most 1023 matrices.
// A group ends with its drawing object (see InstanceGroups), so a course loaded again draws its
// scenery again. The groups are the world's: another world forms its own.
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
}

class Instancing : public engine::Component {
  CROQUET_COMPONENT(Instancing, "Instancing")
 public:
  static constexpr size_t MaxBatchSize = 1023;

  /// The group; the object's name when empty.
  std::string GroupKey;

  /// The registered matrices of a group, in registration order (null for an unknown group).
  static const std::vector<engine::Mat4>* GroupMatrices(const engine::World& world, const std::string& key);
  /// The batches built before the first frame (drawing object only).
  const std::vector<std::vector<engine::Mat4>>& Batches() const { return mats; }

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<engine::Mesh> mesh;
  std::shared_ptr<engine::Material> material;
  std::vector<std::vector<engine::Mat4>> mats;
  std::vector<engine::Bounds> batchBounds;  // culling box of each batch, built with it
};
