#include "presentation/InstanceGroups.h"

#include "engine/scene/Component.h"

bool InstanceGroups::Join(const std::string& key, const engine::Component& member, const engine::Mat4& localToWorld) {
  Group& g = groups[key];
  // The drawing object's destruction was requested (a course stopped and loaded again in the same
  // frame): this member starts the group anew.
  if (g.drawer && g.drawer->IsDestroyed()) g = Group{};
  g.matrices.push_back(localToWorld);
  const engine::Vec3 p(localToWorld[3]);
  g.min = glm::min(g.min, p);
  g.max = glm::max(g.max, p);
  if (g.drawer) return false;
  g.drawer = &member;
  return true;
}

void InstanceGroups::Leave(const std::string& key, const engine::Component& member) {
  auto it = groups.find(key);
  if (it != groups.end() && it->second.drawer == &member) groups.erase(it);
}

const InstanceGroups::Group* InstanceGroups::Find(const std::string& key) const {
  auto it = groups.find(key);
  return it == groups.end() ? nullptr : &it->second;
}

bool InstanceGroups::IsRunning(const std::string& key) const {
  const Group* g = Find(key);
  return g && g->drawer;
}
