/*
 * Looks up component types by name in a map that stores pointers, not copies, so an added info
 * must outlive its use here.
 */
#include "engine/scene/ComponentRegistry.h"

#include <algorithm>

namespace engine {

ComponentRegistry& ComponentRegistry::Global() {
  static ComponentRegistry registry;
  return registry;
}

void ComponentRegistry::Add(const ComponentInfo& info) { byName[std::string(info.name)] = &info; }

const ComponentInfo* ComponentRegistry::Find(std::string_view name) const {
  auto it = byName.find(std::string(name));
  return it == byName.end() ? nullptr : it->second;
}

std::vector<std::string_view> ComponentRegistry::Names() const {
  std::vector<std::string_view> names;
  for (auto& [n, info] : byName) names.push_back(info->name);
  // The map has no set order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace engine
