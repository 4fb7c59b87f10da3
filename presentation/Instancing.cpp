/*
 * Members join their group at creation, and at start the group's matrices are copied into fixed
 * batches, each with a bounding box around its instances. Updates then only submit these batches.
 * Members joining after the drawing object's start are therefore not in its batches.
 */
#include "presentation/Instancing.h"

#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

const std::vector<engine::Mat4>* Instancing::GroupMatrices(const engine::World& world, const std::string& key) {
  return InstanceGroups::Matrices<Instancing>(world, key);
}

void Instancing::Reflect(engine::FieldVisitor& v) { Field(v, "GroupKey", GroupKey); }

void Instancing::OnCreate() {
  // There is no authoring tool to fill an empty key; the object's name stands in when created.
  if (GroupKey.empty()) GroupKey = Object().Name();
  // The matrix is taken once here, so moving a member later does not move its drawn instance.
  if (!InstanceGroups::Of<Instancing>(GetWorld()).Join(GroupKey, *this, Object().LocalToWorld())) Object().SetActive(false);
}

// Every member calls this, but only the drawing object's call ends the group.
void Instancing::OnDestroy() { InstanceGroups::Of<Instancing>(GetWorld()).Leave(GroupKey, *this); }

void Instancing::OnStart() {
  auto* filter = GetComponent<engine::MeshFilter>();
  auto* renderer = GetComponent<engine::MeshRenderer>();
  if (filter) {
    // The mesh must be taken before the next line clears the filter's hold on it.
    mesh = filter->SharedMesh.Ptr;
    filter->SharedMesh = {};
  }
  if (renderer) {
    if (!renderer->SharedMaterials.empty()) material = renderer->SharedMaterials[0].Ptr;
    renderer->SetEnabled(false);
  }
  const InstanceGroups::Group* group = InstanceGroups::Of<Instancing>(GetWorld()).Find(GroupKey);
  if (!group) return;
  const std::vector<engine::Mat4>& list = group->matrices;
  const engine::Bounds local = mesh ? mesh->LocalBounds() : engine::Bounds{};
  // 2500 matrices give batches of 1023, 1023 and 454.
  for (size_t start = 0; start < list.size(); start += MaxBatchSize) {
    const size_t end = std::min(list.size(), start + MaxBatchSize);
    mats.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(start), list.begin() + static_cast<std::ptrdiff_t>(end));
    // Starting from the first instance's box, not an empty one, keeps the origin from stretching
    // the bounds.
    engine::Bounds box = engine::TransformBounds(local, list[start]);
    for (size_t i = start + 1; i < end; ++i) {
      const engine::Bounds b = engine::TransformBounds(local, list[i]);
      box.Encapsulate(b.Min);
      box.Encapsulate(b.Max);
    }
    batchBounds.push_back(box);
  }
}

void Instancing::OnUpdate() {
  auto* renderer = GetWorld().Get<engine::RenderSystem>();
  if (!renderer || !mesh || !material) return;
  for (size_t k = 0; k < mats.size(); ++k) renderer->DrawMeshInstanced(mesh, 0, material, mats[k], &batchBounds[k]);
}
