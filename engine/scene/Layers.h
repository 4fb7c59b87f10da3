// The 32 named layers of a project (physics and rendering use the same numbers).
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/scene/Reflect.h"

namespace engine {

class Layers {
 public:
  Layers();
  /// Layer number of a name; -1 when no layer has it.
  int NameToLayer(std::string_view name) const;
  const std::string& LayerToName(int layer) const;
  /// Names a layer; false when the number is outside 0..31.
  bool SetName(int layer, std::string name);
  LayerMask GetMask(std::initializer_list<std::string_view> names) const;

 private:
  std::array<std::string, 32> names;
};

}  // namespace engine
