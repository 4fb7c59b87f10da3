#include "engine/scene/CopyPool.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace engine {

SceneObject* CopyPool::Take(World& world, const SceneObject& from, Vec3 position, Quat rotation, bool* reused) {
  if (reused) *reused = false;
  if (original != &from) {
    Clear();
    original = &from;
  }
  while (!kept.empty()) {
    SceneObject* copy = kept.back().Get();
    kept.pop_back();
    // Destroyed meanwhile (a scene change), or brought back by someone else.
    if (!copy || copy->IsDestroyed() || copy->ActiveSelf()) continue;
    copy->SetPositionAndRotation(position, rotation);
    copy->SetActive(true);
    if (reused) *reused = true;
    return copy;
  }
  return world.Instantiate(from, position, rotation);
}

void CopyPool::Give(SceneObject& copy) {
  if (copy.IsDestroyed()) return;
  if (kept.size() >= capacity) {
    copy.GetWorld().Destroy(copy);
    return;
  }
  copy.SetParent(nullptr, true);
  copy.SetActive(false);
  if (kept.capacity() < capacity) kept.reserve(capacity);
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
