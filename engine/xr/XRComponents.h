// Registration of the XR layer's component types.
#pragma once

namespace engine {

/// XRRig, XRController, LocomotionSystem, TeleportationProvider, TeleportationArea,
/// XRRayInteractor, XRInteractionManager and XRDirectInteractor by their file names.
/// Registering twice is harmless.
void RegisterXRComponents();

}  // namespace engine
