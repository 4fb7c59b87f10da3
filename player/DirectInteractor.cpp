/*
 * Passes the request straight to the base class's StartManualInteraction and keeps no state.
 */
#include "player/DirectInteractor.h"

void DirectInteractor::ForceSelect(engine::XRBaseInteractable& interactable) { StartManualInteraction(interactable); }
