/*
 * Resolves what a renderer draws from its authored materials and the MeshFilter beside it.
 * Material copies are made lazily and remember which shared material they came from, so drawing
 * can tell a current copy from a stale one. World bounds are cached behind version numbers, and
 * enabling or disabling joins or leaves the world's RenderScene.
 */
#include "engine/render/MeshRenderer.h"

#include "engine/render/MeshFilter.h"
#include "engine/render/RenderScene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace engine {

Bounds TransformBounds(const Bounds& local, const Mat4& m) {
  // Arvo's method: the centre moves, the half extent grows by the absolute matrix.
  const Vec3 c = MultiplyPoint(m, local.Center());
  const Vec3 e = local.Size() * 0.5f;
  Vec3 h(0.0f);
  // The columns of m are the images of the local axes: half extents (2, 1, 1) turned 90 degrees
  // about y give (1, 1, 2).
  for (int axis = 0; axis < 3; ++axis) h += glm::abs(Vec3(m[axis])) * e[axis];
  return Bounds{c - h, c + h};
}

const std::vector<std::shared_ptr<Material>>& MeshRenderer::Materials() {
  instances.resize(SharedMaterials.size());
  instanceList.resize(SharedMaterials.size());
  for (size_t i = 0; i < SharedMaterials.size(); ++i) {
    const Material* shared = SharedMaterials[i].Get();
    Instance& inst = instances[i];
    // Copies again only when the slot's shared material was replaced, so edits to an instance
    // survive repeated calls; an emptied slot drops its copy.
    if (inst.source != shared || (shared && !inst.material)) {
      inst.source = shared;
      inst.material = shared ? std::make_shared<Material>(*shared) : nullptr;
      if (inst.material) inst.material->Name = shared->Name + " (Instance)";
    }
    instanceList[i] = inst.material;
  }
  return instanceList;
}

Material* MeshRenderer::GetMaterial() {
  const auto& list = Materials();
  return list.empty() ? nullptr : list[0].get();
}

void MeshRenderer::SetSharedMaterial(std::shared_ptr<Material> material) {
  SharedMaterials.clear();
  // Braces evaluate left to right, so the name is read before the pointer is moved away.
  SharedMaterials.push_back(AssetRef<Material>{material ? material->Name : std::string(), std::move(material)});
}

Material* MeshRenderer::DrawnMaterial(size_t submesh) const {
  if (SharedMaterials.empty()) return nullptr;
  const size_t i = std::min(submesh, SharedMaterials.size() - 1);
  Material* shared = SharedMaterials[i].Get();
  // Once a slot's shared material is swapped, the old instance no longer matches and the shared
  // one is drawn until Materials() makes a new copy.
  if (i < instances.size() && instances[i].material && instances[i].source == shared) return instances[i].material.get();
  return shared;
}

MeshFilter* MeshRenderer::Filter() const { return Object().GetComponent<MeshFilter>(); }

Mesh* MeshRenderer::GetMesh() const {
  MeshFilter* f = Filter();
  return f ? f->GetMesh() : nullptr;
}

const std::shared_ptr<Mesh>* MeshRenderer::SharedMeshPtr() const {
  MeshFilter* f = Filter();
  return f && f->SharedMesh ? &f->SharedMesh.Ptr : nullptr;
}

bool MeshRenderer::WorldBounds(Bounds& out) const {
  const Mesh* mesh = GetMesh();
  if (!mesh) return false;
  bool changed = false;
  if (mesh != boundsMesh || mesh->Version() != boundsMeshVersion) {
    localBounds = mesh->LocalBounds();
    boundsMesh = mesh;
    boundsMeshVersion = mesh->Version();
    changed = true;
  }
  // A new local box must be transformed even when the pose stood still, hence both tests.
  const uint32_t tv = Object().TransformVersion();
  if (changed || tv != boundsTransformVersion) {
    worldBounds = TransformBounds(localBounds, Object().LocalToWorld());
    boundsTransformVersion = tv;
  }
  out = worldBounds;
  return true;
}

void MeshRenderer::Reflect(FieldVisitor& v) {
  Field(v, "Materials", SharedMaterials);
  Field(v, "CastShadows", CastShadows);
  Field(v, "ReceiveShadows", ReceiveShadows);
}

void MeshRenderer::OnEnable() { RenderScene::Of(GetWorld()).Add(*this); }
void MeshRenderer::OnDisable() { RenderScene::Of(GetWorld()).Remove(*this); }

}  // namespace engine
