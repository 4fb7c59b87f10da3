/*
 * Puts the XR layer's concrete component types into the global component registry; the bases
 * XRBaseInteractable and XRBaseInteractor are declared abstract and are not registered, so a new
 * derived type needs its own line here.
 */
#include "engine/xr/XRComponents.h"

#include "engine/scene/ComponentRegistry.h"
#include "engine/xr/LocomotionSystem.h"
#include "engine/xr/Teleportation.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRDirectInteractor.h"
#include "engine/xr/XRInteractionManager.h"
#include "engine/xr/XRRayInteractor.h"
#include "engine/xr/XRRig.h"

namespace engine {

void RegisterXRComponents() {
  auto& r = ComponentRegistry::Global();
  r.Register<XRRig>();
  r.Register<XRController>();
  r.Register<LocomotionSystem>();
  r.Register<TeleportationProvider>();
  r.Register<TeleportationArea>();
  r.Register<XRRayInteractor>();
  r.Register<XRInteractionManager>();
  r.Register<XRDirectInteractor>();
}

}  // namespace engine
