/*
 * Keeps an interactable's own record of which interactors hover over it and which one holds it.
 * The enter and exit notifications change that record first and then invoke the event, so
 * listeners already see the new state. Enabling registers the object with the interaction manager,
 * and disabling takes it off again.
 */
#include "engine/xr/XRBaseInteractable.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRBaseInteractor.h"

namespace engine {

XRBaseInteractor* XRBaseInteractable::SelectingInteractor() const { return selecting.Get(); }

XRInteractionManager* XRBaseInteractable::Manager() const { return manager.Get(); }

bool XRBaseInteractable::IsHovered() const {
  for (const auto& r : hovering)
    if (r) return true;
  return false;
}

bool XRBaseInteractable::IsHoverableBy(XRBaseInteractor&) { return true; }
bool XRBaseInteractable::IsSelectableBy(XRBaseInteractor&) { return true; }

void XRBaseInteractable::OnHoverEnter(XRBaseInteractor& i) {
  // A repeated enter adds no entry and raises no event, so a single exit is enough to clear the
  // hover.
  for (const auto& r : hovering)
    if (r.Get() == &i) return;
  hovering.emplace_back(&i);
  HoverEntered.Invoke(i);
}

void XRBaseInteractable::OnHoverExit(XRBaseInteractor& i) {
  auto it = std::find_if(hovering.begin(), hovering.end(), [&](const Ref<XRBaseInteractor>& r) { return r.Get() == &i; });
  if (it == hovering.end()) return;
  hovering.erase(it);
  HoverExited.Invoke(i);
}

void XRBaseInteractable::OnSelectEnter(XRBaseInteractor& i) {
  selecting = &i;
  SelectEntered.Invoke(i);
}

void XRBaseInteractable::OnSelectExit(XRBaseInteractor& i) {
  // If B took the object after A, A's late exit leaves B as the holder, though SelectExited is
  // still raised for A.
  if (selecting.Get() == &i) selecting.Reset();
  SelectExited.Invoke(i);
}

void XRBaseInteractable::OnEnable() {
  hovering.reserve(4);
  if (!manager) manager = XRInteractionManager::Find(GetWorld());
  // Without a manager yet, the manager registers this object when it is created.
  if (XRInteractionManager* m = manager.Get()) m->RegisterInteractable(*this);
}

void XRBaseInteractable::OnDisable() {
  if (XRInteractionManager* m = manager.Get()) m->UnregisterInteractable(*this);
}

}  // namespace engine
