/*
 * Maps between 32 layer numbers and their names, where a number without a name holds an empty
 * string.
 */
#include "engine/scene/Layers.h"

namespace engine {

Layers::Layers() {
  names[0] = "Default";
  names[1] = "TransparentFX";
  names[2] = "Ignore Raycast";
  names[4] = "Water";
  names[5] = "UI";
}

int Layers::NameToLayer(std::string_view name) const {
  // Without this, an empty name would match the first unnamed layer, 3 by default.
  if (name.empty()) return -1;
  for (int i = 0; i < 32; ++i)
    if (names[i] == name) return i;
  return -1;
}

const std::string& Layers::LayerToName(int layer) const {
  static const std::string empty;
  return layer >= 0 && layer < 32 ? names[layer] : empty;
}

bool Layers::SetName(int layer, std::string name) {
  if (layer < 0 || layer >= 32) return false;
  names[layer] = std::move(name);
  return true;
}

LayerMask Layers::GetMask(std::initializer_list<std::string_view> list) const {
  LayerMask m;
  for (auto n : list) {
    int l = NameToLayer(n);
    // Unknown names are skipped; with the default names, "Default" and "Water" set bits 0 and 4, a
    // mask of 17.
    if (l >= 0) m.Bits |= 1u << l;
  }
  return m;
}

}  // namespace engine
