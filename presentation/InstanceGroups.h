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
#include "engine/scene/World.h"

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

  /// The world's groups of the instancing component `Owner`: each kind keeps a table of its own,
  /// and each world its own tables (a second world forms its groups afresh).
  template <class Owner>
  static InstanceGroups& Of(engine::World& world) {
    if (Table<Owner>* t = world.Get<Table<Owner>>()) return *t;
    return world.Emplace<Table<Owner>>();
  }
  /// The matrices of a group of the world's `Owner` table, null when there is none.
  template <class Owner>
  static const std::vector<engine::Mat4>* Matrices(const engine::World& world, const std::string& key) {
    const Table<Owner>* t = world.Get<Table<Owner>>();
    const Group* g = t ? t->Find(key) : nullptr;
    return g ? &g->matrices : nullptr;
  }

 private:
  template <class Owner>
  struct Table;
  std::unordered_map<std::string, Group> groups;
};

template <class Owner>
struct InstanceGroups::Table : InstanceGroups {};
