#include "engine/scene/CopyPool.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace engine {

SceneObject* CopyPool::TakeKept(const SceneObject& from) {
  if (original != &from) {
    Clear();
    original = &from;
    kept.reserve(capacity);
  }
  while (!kept.empty()) {
    SceneObject* copy = kept.back().Get();
    kept.pop_back();
    // Destroyed meanwhile (a scene change), or brought back by someone else.
    if (copy && !copy->IsDestroyed() && !copy->ActiveSelf()) return copy;
  }
  return nullptr;
}

SceneObject* CopyPool::Take(World& world, const SceneObject& from, Vec3 position, Quat rotation, bool* reused) {
  SceneObject* copy = TakeKept(from);
  if (reused) *reused = copy != nullptr;
  if (!copy) return world.Instantiate(from, position, rotation);
  copy->SetPositionAndRotation(position, rotation);
  copy->SetActive(true);
  return copy;
}

SceneObject* CopyPool::Take(World& world, const SceneObject& from, SceneObject* parent, bool* reused) {
  SceneObject* copy = TakeKept(from);
  if (reused) *reused = copy != nullptr;
  if (!copy) return world.Instantiate(from, parent);
  copy->SetParent(parent, false);
  copy->SetLocalPose(from.LocalPosition(), from.LocalRotation());
  copy->SetActive(true);
  return copy;
}

void CopyPool::Give(SceneObject& copy) {
  if (copy.IsDestroyed()) return;
  if (kept.size() >= capacity) {
    copy.GetWorld().Destroy(copy);
    return;
  }
  copy.SetParent(nullptr, true);
  copy.SetActive(false);
  kept.push_back(copy.Ref());
}

void CopyPool::Clear() {
  for (const ObjectRef& r : kept)
    if (SceneObject* copy = r.Get(); copy && !copy->IsDestroyed()) copy->GetWorld().Destroy(*copy);
  kept.clear();
}

size_t CopyPool::Kept() const {
  size_t n = 0;
  for (const ObjectRef& r : kept)
    if (SceneObject* copy = r.Get(); copy && !copy->IsDestroyed()) ++n;
  return n;
}

}  // namespace engine
