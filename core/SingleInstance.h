// The one instance of a game-wide component (GameManager, UIHandler, SoundManager) in its
// world: the first one created claims the place and lives on across scene loads; one created
// while another lives destroys its own object. A destroyed instance reads as none. The place is
// the world's (one of its services), so each world has its own instance.
//
//   void GameManager::OnCreate() {
//     if (!SingleInstance<GameManager>::MayClaim(*this)) return;  // another one holds it
//     SingleInstance<GameManager>::Claim(*this);
//     ...
//   }
#pragma once

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

template <class T>
class SingleInstance {
 public:
  /// The world's live instance, or null.
  static T* Get(const engine::World& world) {
    T* instance = world.Get<T>();
    return instance && !instance->IsDestroyed() ? instance : nullptr;
  }
  /// False, with `self`'s object asked to go, when another live instance holds the place.
  static bool MayClaim(T& self) {
    T* other = Get(self.GetWorld());
    if (!other || other == &self) return true;
    self.GetWorld().Destroy(self.Object());
    return false;
  }
  /// Makes `self` the instance, kept across scene loads.
  static void Claim(T& self) {
    self.GetWorld().template Set<T>(&self);
    self.Object().DontDestroyOnLoad();
  }
  /// Whether `self` holds the place.
  static bool Holds(const T& self) { return self.GetWorld().template Get<T>() == &self; }
  /// From `self`'s destruction: the place is free again.
  static void Release(const T& self) {
    engine::World& world = self.GetWorld();
    if (world.Get<T>() == &self) world.Set<T>(nullptr);
  }
};
