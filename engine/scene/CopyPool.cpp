/*
 * Recycles copies of one original by parking them under an inactive holder object instead of
 * destroying them. Give parks a copy, Take brings the most recently parked one back or
 * instantiates a new one, and Reserve fills the pool ahead of time. The handles are weak, so a
 * parked copy is checked again before it is reused.
 */
#include "engine/scene/CopyPool.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace engine {

namespace {
constexpr std::string_view kHolderName = "KeptCopies";
}

SceneObject& CopyPool::Holder(World& world) {
  if (SceneObject* h = holder.Get(); h && !h->IsDestroyed()) return *h;
  // One inactive root per scene, shared by every pool; it goes with the scene.
  SceneObject* h = world.FindObject(kHolderName);
  if (!h || h->IsDestroyed() || h->Parent()) {
    h = &world.CreateObject(std::string(kHolderName));
    h->SetActive(false);
  }
  holder = h->Ref();
  return *h;
}

void CopyPool::Use(const SceneObject& from) {
  // Originals are compared by address; a different one empties the pool first.
  if (original == &from) return;
  Clear();
  original = &from;
  kept.reserve(capacity);
}

SceneObject* CopyPool::TakeKept(const SceneObject& from) {
  Use(from);
  SceneObject* h = holder.Get();
  while (!kept.empty()) {
    SceneObject* copy = kept.back().Get();
    kept.pop_back();
    // Destroyed meanwhile, or taken from the holder by someone else.
    if (copy && !copy->IsDestroyed() && h && copy->Parent() == h) return copy;
  }
  return nullptr;
}

SceneObject* CopyPool::Take(World& world, const SceneObject& from, Vec3 position, Quat rotation, bool* reused) {
  SceneObject* copy = TakeKept(from);
  if (reused) *reused = copy != nullptr;
  if (!copy) return world.Instantiate(from, position, rotation);
  copy->SetParent(nullptr, false);
  // At the root the local pose is the world pose.
  copy->SetLocalPose(position, rotation);
  return copy;
}

SceneObject* CopyPool::Take(World& world, const SceneObject& from, SceneObject* parent, bool* reused) {
  SceneObject* copy = TakeKept(from);
  if (reused) *reused = copy != nullptr;
  if (!copy) return world.Instantiate(from, parent);
  copy->SetParent(parent, false);
  copy->SetLocalPose(from.LocalPosition(), from.LocalRotation());
  return copy;
}

// Give back only copies of the original last used: no record is kept here of where a copy came
// from, and TakeKept would hand it out regardless.
void CopyPool::Give(SceneObject& copy) {
  if (copy.IsDestroyed()) return;
  if (kept.size() >= capacity) {
    copy.GetWorld().Destroy(copy);
    return;
  }
  copy.SetParent(&Holder(copy.GetWorld()), true);
  kept.push_back(copy.Ref());
}

void CopyPool::Reserve(World& world, const SceneObject& from, size_t count) {
  Use(from);
  if (count > capacity) count = capacity;
  SceneObject& h = Holder(world);
  // Counting starts from the live copies: with 3 kept and a count of 5, two are made. Having the
  // holder as parent keeps them inactive from the start.
  for (size_t n = Kept(); n < count; ++n) {
    SceneObject* copy = world.Instantiate(from, &h);
    if (!copy) return;
    kept.push_back(copy->Ref());
  }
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
