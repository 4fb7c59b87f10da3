// The hand's touch interactor, with one extra operation: take hold of a given interactable at
// once. No game code calls it; it is there for authored set-ups that hand an object over.
#pragma once

#include "engine/xr/XRDirectInteractor.h"

class DirectInteractor : public engine::XRDirectInteractor {
  CROQUET_COMPONENT(DirectInteractor, "DirectInteractor")
 public:
  /// Selects `interactable` now and holds it until the selection ends by hand (EndManualInteraction).
  void ForceSelect(engine::XRBaseInteractable& interactable);
};
