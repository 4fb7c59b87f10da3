// Copies of one original kept for reuse. Making a copy of a template allocates (objects,
// components, their lists, their physics shapes); things made and removed again and again in play
// (a one-shot sound at every impact, the racket at every grip) take a kept copy instead: given
// back, a copy waits under the scene's inactive "KeptCopies" object; taken, it is placed and comes
// back to life with the fields it had. Whoever takes a copy sets again what it changed on it.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/base/Math.h"
#include "engine/scene/Handles.h"

namespace engine {

class SceneObject;
class World;

class CopyPool {
 public:
  /// Keeps at most `capacity` copies; further ones given back are destroyed.
  explicit CopyPool(size_t capacity) : capacity(capacity) {}
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;

  /// An active copy of `original` at a world position and rotation, at the root of the scene: a
  /// kept one when there is one (`reused` is then set), else a new one (null when copying
  /// fails). Copies kept of another original are destroyed first.
  SceneObject* Take(World& world, const SceneObject& original, Vec3 position, Quat rotation, bool* reused = nullptr);
  /// As above, as a child of `parent` (a root when null) at the original's local pose.
  SceneObject* Take(World& world, const SceneObject& original, SceneObject* parent, bool* reused = nullptr);
  /// Takes a copy out of play: it waits, inactive, and is kept, or is destroyed when the pool is
  /// full.
  void Give(SceneObject& copy);
  /// Makes copies until `count` are kept (at most the capacity), while loading, so that the first
  /// ones taken in play are not made then. They are made inactive: none of them starts anything.
  void Reserve(World& world, const SceneObject& original, size_t count);
  /// Destroys the kept copies.
  void Clear();
  /// Copies kept and still alive.
  size_t Kept() const;

 private:
  void Use(const SceneObject& original);
  SceneObject* TakeKept(const SceneObject& original);
  SceneObject& Holder(World& world);

  size_t capacity;
  const SceneObject* original = nullptr;
  std::vector<ObjectRef> kept;
  ObjectRef holder;
};

}  // namespace engine
