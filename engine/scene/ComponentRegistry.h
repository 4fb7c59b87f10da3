// Component types by the name scene files use. Each engine facility and the game register
// their types once at start-up (RegisterPhysicsComponents() and the like); registering twice
// is harmless.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/scene/Component.h"

namespace engine {

class ComponentRegistry {
 public:
  static ComponentRegistry& Global();

  template <class T>
  void Register() {
    Add(ComponentInfo::Of<T>());
  }
  void Add(const ComponentInfo& info);
  const ComponentInfo* Find(std::string_view name) const;
  std::vector<std::string_view> Names() const;

 private:
  std::unordered_map<std::string, const ComponentInfo*> byName;
};

}  // namespace engine
