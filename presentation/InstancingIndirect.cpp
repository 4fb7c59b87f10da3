/*
 * Gathers objects into groups by key and lets one member draw for all of them. OnCreate joins the
 * group, OnStart turns the group's matrices into two GPU buffers, OnUpdate issues the draw and
 * OnDisable gives the buffers back. The buffers are filled in OnStart alone, so a matrix that
 * joins the group after that is not drawn.
 */
#include "presentation/InstancingIndirect.h"

#include <cstring>

#include "engine/render/BuiltinMeshes.h"
#include "engine/render/GpuBuffer.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

// The buffer's stride is Size while its data is an array of this struct, so a new field or padding
// would shift every element after the first.
static_assert(sizeof(InstancingIndirect::MeshProperties) == InstancingIndirect::MeshProperties::Size);

const std::vector<engine::Mat4>* InstancingIndirect::GroupMatrices(const engine::World& world, const std::string& key) {
  return InstanceGroups::Matrices<InstancingIndirect>(world, key);
}

void InstancingIndirect::Reflect(engine::FieldVisitor& v) {
  Field(v, "GroupKey", GroupKey);
  Field(v, "CellSize", CellSize);
}

void InstancingIndirect::OnCreate() {
  // The fallback must come before Join: OnDestroy leaves the group under the same key.
  if (GroupKey.empty()) GroupKey = Object().Name();
  const engine::Vec3 p = Object().Position();
  minX = std::min(minX, p.x);
  minY = std::min(minY, p.y);
  minZ = std::min(minZ, p.z);
  maxX = std::max(maxX, p.x);
  maxY = std::max(maxY, p.y);
  maxZ = std::max(maxZ, p.z);
  // Join returns false for an object that is not to draw; it is switched off, as the drawing
  // object shows it.
  if (!InstanceGroups::Of<InstancingIndirect>(GetWorld()).Join(GroupKey, *this, Object().LocalToWorld())) Object().SetActive(false);
}

void InstancingIndirect::OnDestroy() { InstanceGroups::Of<InstancingIndirect>(GetWorld()).Leave(GroupKey, *this); }

void InstancingIndirect::OnStart() {
  auto* filter = GetComponent<engine::MeshFilter>();
  auto* renderer = GetComponent<engine::MeshRenderer>();
  if (filter) {
    mesh = filter->SharedMesh.Ptr;
    // The mesh pointer is taken first, since the filter is emptied here.
    filter->SharedMesh = {};
  }
  if (renderer) {
    // The renderer's own instance: the group's buffer is bound to it, and another group that
    // shares the authored material must not draw with this group's data.
    const auto& own = renderer->Materials();
    if (!own.empty()) material = own[0];
    renderer->SetEnabled(false);
  }
  const InstanceGroups::Group* group = InstanceGroups::Of<InstancingIndirect>(GetWorld()).Find(GroupKey);
  if (!group) return;
  // The culling box encloses the whole group (every member's position folded in).
  bounds = engine::Bounds{group->min - engine::Vec3(CellSize), group->max + engine::Vec3(CellSize)};
  if (!mesh || !material) return;

  const std::vector<engine::Mat4>& list = group->matrices;
  const engine::SubMesh sub = engine::SubMeshOf(*mesh, 0);
  // Index count, instance count, first index, base vertex, first instance: 200 members of a
  // 36-index mesh starting at 0 give {36, 200, 0, 0, 0}.
  const uint32_t args[5] = {sub.IndexCount, static_cast<uint32_t>(list.size()), sub.IndexStart,
                            static_cast<uint32_t>(sub.BaseVertex), 0};
  argsBuffer = std::make_shared<engine::GpuBuffer>(1, sizeof args, engine::GpuBufferKind::IndirectArguments);
  argsBuffer->SetBytes(args, sizeof args);

  std::vector<MeshProperties> properties(list.size());
  for (size_t i = 0; i < list.size(); ++i) properties[i] = {list[i], glm::inverse(list[i])};
  meshPropertiesBuffer = std::make_shared<engine::GpuBuffer>(list.size(), MeshProperties::Size);
  meshPropertiesBuffer->SetData(properties);
  material->SetBuffer("VisibleShaderDataBuffer", meshPropertiesBuffer);
}

void InstancingIndirect::OnUpdate() {
  auto* renderer = GetWorld().Get<engine::RenderSystem>();
  // argsBuffer is null when OnStart returned early and after OnDisable, so nothing is drawn then.
  if (!renderer || !mesh || !material || !argsBuffer) return;
  renderer->DrawMeshInstancedIndirect(mesh, 0, material, bounds, argsBuffer);
}

void InstancingIndirect::OnDisable() {
  if (meshPropertiesBuffer) meshPropertiesBuffer->Release();
  if (argsBuffer) argsBuffer->Release();
  meshPropertiesBuffer.reset();
  argsBuffer.reset();
}
