#include "presentation/Instancing.h"

#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace {

// The world's groups of this component (each of the two instancing components has a table of its
// own): a run of the game is its world, and a second world forms its groups afresh.
struct Groups : InstanceGroups {};

InstanceGroups& GroupsOf(engine::World& world) {
  if (Groups* g = world.Get<Groups>()) return *g;
  return world.Emplace<Groups>();
}

}  // namespace

const std::vector<engine::Mat4>* Instancing::GroupMatrices(const engine::World& world, const std::string& key) {
  const Groups* table = world.Get<Groups>();
  const InstanceGroups::Group* g = table ? table->Find(key) : nullptr;
  return g ? &g->matrices : nullptr;
}

void Instancing::Reflect(engine::FieldVisitor& v) { Field(v, "GroupKey", GroupKey); }

void Instancing::OnCreate() {
  // There is no authoring tool to fill an empty key; the object's name stands in when created.
  if (GroupKey.empty()) GroupKey = Object().Name();
  if (!GroupsOf(GetWorld()).Join(GroupKey, *this, Object().LocalToWorld())) Object().SetActive(false);
}

void Instancing::OnDestroy() { GroupsOf(GetWorld()).Leave(GroupKey, *this); }

void Instancing::OnStart() {
  auto* filter = GetComponent<engine::MeshFilter>();
  auto* renderer = GetComponent<engine::MeshRenderer>();
  if (filter) {
    mesh = filter->SharedMesh.Ptr;
    filter->SharedMesh = {};
  }
  if (renderer) {
    if (!renderer->SharedMaterials.empty()) material = renderer->SharedMaterials[0].Ptr;
    renderer->SetEnabled(false);
  }
  const InstanceGroups::Group* group = GroupsOf(GetWorld()).Find(GroupKey);
  if (!group) return;
  const std::vector<engine::Mat4>& list = group->matrices;
  const engine::Bounds local = mesh ? mesh->LocalBounds() : engine::Bounds{};
  for (size_t start = 0; start < list.size(); start += MaxBatchSize) {
    const size_t end = std::min(list.size(), start + MaxBatchSize);
    mats.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(start), list.begin() + static_cast<std::ptrdiff_t>(end));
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
