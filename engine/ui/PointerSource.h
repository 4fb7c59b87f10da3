// Something that points at menus with a ray: a controller's menu ray, or the desktop mouse.
// Sources register with the world's PointerRegistry; the menu toolkit's input module tests their
// rays against the canvases every frame, sends enter/exit/down/up/click to what they hit and
// writes the hit back into the source (TryGetCurrentHitPosition).
#pragma once

#include <algorithm>
#include <vector>

#include "engine/base/Math.h"
#include "engine/scene/World.h"

namespace engine {

class PointerSource {
 public:
  virtual ~PointerSource() = default;
  /// Whether the source points this frame (its controller is shown, the mouse is free...).
  virtual bool PointerActive() const = 0;
  /// World-space ray; the direction need not be normalised.
  virtual Vec3 PointerOrigin() const = 0;
  virtual Vec3 PointerDirection() const = 0;
  /// The select button (a controller's trigger, the left mouse button) is held now.
  virtual bool PointerPressed() const = 0;
  /// Metres the ray reaches.
  virtual float PointerMaxDistance() const { return 30.0f; }

  /// Written by the input module: what the ray hit this frame.
  void SetPointerHit(bool hit, Vec3 point, float distance) {
    hasHit = hit;
    hitPoint = point;
    hitDistance = distance;
  }
  /// The current hit position of the ray; false when it hits nothing.
  bool TryGetCurrentHitPosition(Vec3& position) const {
    if (!hasHit) return false;
    position = hitPoint;
    return true;
  }
  float HitDistance() const { return hasHit ? hitDistance : -1.0f; }

 private:
  bool hasHit = false;
  Vec3 hitPoint{0.0f};
  float hitDistance = 0.0f;
};

/// The world's pointer sources, in the order they registered (a world service).
class PointerRegistry {
 public:
  /// The world's registry, made on first use.
  static PointerRegistry& For(World& world) {
    if (PointerRegistry* r = world.Get<PointerRegistry>()) return *r;
    return world.Emplace<PointerRegistry>();
  }
  void Add(PointerSource* source) {
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
  }
  void Remove(PointerSource* source) { std::erase(sources, source); }
  const std::vector<PointerSource*>& Sources() const { return sources; }

 private:
  std::vector<PointerSource*> sources;
};

}  // namespace engine
