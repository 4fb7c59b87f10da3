// The one instance of a game-wide component (GameManager, UIHandler, SoundManager): the first
// one created claims the place and lives on across scene loads; one created while another lives
// destroys its own object. A destroyed instance reads as none.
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
  /// The live instance, or null.
  static T* Get() { return instance && !instance->IsDestroyed() ? instance : nullptr; }
  /// False, with `self`'s object asked to go, when another live instance holds the place.
  static bool MayClaim(T& self) {
    T* other = Get();
    if (!other || other == &self) return true;
    self.GetWorld().Destroy(self.Object());
    return false;
  }
  /// Makes `self` the instance, kept across scene loads.
  static void Claim(T& self) {
    instance = &self;
    self.Object().DontDestroyOnLoad();
  }
  /// Whether `self` holds the place.
  static bool Holds(const T& self) { return instance == &self; }
  /// From `self`'s destruction: the place is free again.
  static void Release(const T& self) {
    if (instance == &self) instance = nullptr;
  }

 private:
  static inline T* instance = nullptr;
};
