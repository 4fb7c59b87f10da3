/*
 * Registers the Equipment component type with the engine's global registry.
 */
#include "core/GameComponents.h"

#include "core/Equipment.h"
#include "engine/scene/ComponentRegistry.h"

void RegisterGameComponents() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<Equipment>();
}
