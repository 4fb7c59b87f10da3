// The registry of instanced scenery groups shared by Instancing and InstancingIndirect: the
// matrices of each group in registration order and the group's drawing object (its first
// member). A group ends with its drawing object: when that object is destroyed (a course copy
// going away), the next copy of the same scenery forms the group afresh instead of registering
// into a group nobody draws any more. While the drawing object lives, later members are
// registered and hidden, as before.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Math.h"

namespace engine {
class Component;
}

class InstanceGroups {
 public:
  struct Group {
    std::vector<engine::Mat4> matrices;
    const engine::Component* drawer = nullptr;
    /// Every member's position folded in, starting from the origin.
    engine::Vec3 min{0.0f};
    engine::Vec3 max{0.0f};
  };

  /// Registers a member; true when it becomes the group's drawing object.
  bool Join(const std::string& key, const engine::Component& member, const engine::Mat4& localToWorld);
  /// The drawing object is going away: its group ends (a successor's group is left alone).
  void Leave(const std::string& key, const engine::Component& member);
  const Group* Find(const std::string& key) const;
  bool IsRunning(const std::string& key) const;
  void Clear() { groups.clear(); }

 private:
  std::unordered_map<std::string, Group> groups;
};
