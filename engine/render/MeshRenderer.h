// Draws the mesh of the object's MeshFilter, submesh i with material i (the last material
// repeats for further submeshes). Materials() gives the renderer its own copies of the shared
// materials on first access, so that changing them (a fade) leaves every other user alone.
#pragma once

#include <memory>
#include <vector>

#include "engine/render/Material.h"
#include "engine/scene/Component.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Reflect.h"

namespace engine {

class MeshFilter;

class MeshRenderer : public Component {
  CROQUET_COMPONENT(MeshRenderer, "MeshRenderer")
 public:
  /// The authored materials ("Materials" in files), shared with every other user.
  std::vector<AssetRef<Material>> SharedMaterials;
  bool CastShadows = true;
  bool ReceiveShadows = true;

  /// The renderer's own material instances, one per shared material (made on first access;
  /// an empty slot stays null). They are drawn instead of the shared ones from then on, until
  /// that slot's shared material is replaced.
  const std::vector<std::shared_ptr<Material>>& Materials();
  /// The first material instance (made on first access); null without materials.
  Material* GetMaterial();
  Material* SharedMaterial() const { return SharedMaterials.empty() ? nullptr : SharedMaterials[0].Get(); }
  /// Sets the shared materials to one material.
  void SetSharedMaterial(std::shared_ptr<Material> material);

  /// The material drawn for a submesh: the instance when it exists, else the shared one.
  Material* DrawnMaterial(size_t submesh) const;
  /// Mesh of the MeshFilter on the same object, or null.
  Mesh* GetMesh() const;
  const std::shared_ptr<Mesh>* SharedMeshPtr() const;
  /// World box of the mesh; false without a mesh. Cached until the mesh or the pose changes.
  bool WorldBounds(Bounds& out) const;

  void Reflect(FieldVisitor& v) override;

  // Internal to the renderer.
  int32_t& RenderSceneSlot() { return renderSceneSlot; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  struct Instance {
    const Material* source = nullptr;
    std::shared_ptr<Material> material;
  };
  MeshFilter* Filter() const;

  std::vector<Instance> instances;
  std::vector<std::shared_ptr<Material>> instanceList;
  int32_t renderSceneSlot = -1;
  mutable const Mesh* boundsMesh = nullptr;
  mutable uint64_t boundsMeshVersion = 0;
  mutable uint32_t boundsTransformVersion = 0;
  mutable Bounds localBounds;
  mutable Bounds worldBounds;
};

/// The world box of a local box under a matrix.
Bounds TransformBounds(const Bounds& local, const Mat4& m);

}  // namespace engine
