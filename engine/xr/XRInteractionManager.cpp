/*
 * Pairs interactors with interactables and tells both sides when a selection starts or ends. Both
 * kinds are held as Refs, so an entry whose object is gone reads as null and is skipped, then
 * swept out at the next unregister. Each update runs the interactors, settles hovers and
 * selections for one interactor after another, and then runs the interactables, which therefore
 * see the settled result. The current selection is not stored here: it is read back from the
 * interactor and the interactable.
 */
#include "engine/xr/XRInteractionManager.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRBaseInteractable.h"
#include "engine/xr/XRBaseInteractor.h"

namespace engine {

XRInteractionManager* XRInteractionManager::Find(World& world) { return world.FindComponent<XRInteractionManager>(true); }

void XRInteractionManager::OnCreate() {
  interactors.reserve(8);
  interactables.reserve(32);
  targets.reserve(32);
  // Interactors and interactables that were enabled before this manager existed.
  for (XRBaseInteractor* i : GetWorld().FindComponents<XRBaseInteractor>()) {
    // One that already has a manager is left with it.
    if (!i->IsActiveAndEnabled() || i->manager) continue;
    i->manager = this;
    RegisterInteractor(*i);
  }
  for (XRBaseInteractable* t : GetWorld().FindComponents<XRBaseInteractable>()) {
    if (!t->IsActiveAndEnabled() || t->manager) continue;
    t->manager = this;
    RegisterInteractable(*t);
  }
}

void XRInteractionManager::RegisterInteractor(XRBaseInteractor& i) {
  for (auto& r : interactors)
    if (r.Get() == &i) return;
  interactors.emplace_back(&i);
}

// The selection and hovers end first, while the interactor is still listed.
void XRInteractionManager::UnregisterInteractor(XRBaseInteractor& i) {
  if (XRBaseInteractable* s = i.SelectTarget()) SelectExit(i, *s);
  for (auto& r : interactables)
    if (XRBaseInteractable* t = r.Get()) HoverExit(i, *t);
  std::erase_if(interactors, [&](const Ref<XRBaseInteractor>& r) { return r.Get() == &i || !r; });
}

void XRInteractionManager::RegisterInteractable(XRBaseInteractable& t) {
  for (auto& r : interactables)
    if (r.Get() == &t) return;
  interactables.emplace_back(&t);
}

void XRInteractionManager::UnregisterInteractable(XRBaseInteractable& t) {
  for (auto& r : interactors) {
    XRBaseInteractor* i = r.Get();
    if (!i) continue;
    if (i->SelectTarget() == &t) SelectExit(*i, t);
    // Sent whether or not this interactor was hovering, so OnHoverExit has to accept an interactor
    // it does not know.
    HoverExit(*i, t);
  }
  std::erase_if(interactables, [&](const Ref<XRBaseInteractable>& r) { return r.Get() == &t || !r; });
}

// Both sides are freed before the new pair is told. If the right hand holds a ball and selects a
// cube held by the left, the right drops the ball, the left drops the cube, and then the right
// hand and the cube get OnSelectEnter, in that order.
void XRInteractionManager::SelectEnter(XRBaseInteractor& i, XRBaseInteractable& t) {
  if (i.SelectTarget() == &t) return;
  if (XRBaseInteractable* old = i.SelectTarget()) SelectExit(i, *old);
  if (XRBaseInteractor* other = t.SelectingInteractor()) SelectExit(*other, t);
  i.OnSelectEnter(t);
  t.OnSelectEnter(i);
}

void XRInteractionManager::SelectExit(XRBaseInteractor& i, XRBaseInteractable& t) {
  // Ignores a pair that is not selected, so ending a selection twice does nothing the second time.
  if (i.SelectTarget() != &t) return;
  i.OnSelectExit(t);
  t.OnSelectExit(i);
}

void XRInteractionManager::HoverEnter(XRBaseInteractor& i, XRBaseInteractable& t) { t.OnHoverEnter(i); }
void XRInteractionManager::HoverExit(XRBaseInteractor& i, XRBaseInteractable& t) { t.OnHoverExit(i); }

void XRInteractionManager::UpdateInteractions(XRBaseInteractor& i) {
  // `targets` is shared scratch, valid only for the interactor being updated.
  i.GetValidTargets(targets);
  const bool pressed = i.SelectPressedThisFrame();
  if (XRBaseInteractable* s = i.SelectTarget()) {
    // Released before the selection step below, so a hand that lets go here can select again in
    // the same call if `pressed` is set. A held object that gets disabled is let go as well.
    if (!i.IsSelectActive() || !s->IsActiveAndEnabled()) SelectExit(i, *s);
  }
  // Hovers follow the targets.
  for (auto& r : interactables) {
    XRBaseInteractable* t = r.Get();
    if (!t) continue;
    bool target = std::find(targets.begin(), targets.end(), t) != targets.end();
    // Exit and enter are repeated every frame, not just on a change. A target that is not
    // hoverable gets neither call, so a hover it already has stays.
    if (!target) HoverExit(i, *t);
    else if (t->IsHoverableBy(i)) HoverEnter(i, *t);
  }
  if (!i.SelectTarget() && pressed) {
    // The first selectable target in the order of GetValidTargets wins; with A refused and B
    // accepted, B is selected.
    for (XRBaseInteractable* t : targets) {
      if (t->IsSelectableBy(i)) {
        SelectEnter(i, *t);
        break;
      }
    }
  }
}

void XRInteractionManager::ProcessInteractors(UpdatePhase phase) {
  // Goes by index, since an iterator would dangle if a callback registered another interactor and
  // the vector grew.
  for (size_t k = 0; k < interactors.size(); ++k)
    if (XRBaseInteractor* i = interactors[k].Get()) i->ProcessInteractor(phase);
}

void XRInteractionManager::ProcessInteractables(UpdatePhase phase) {
  for (size_t k = 0; k < interactables.size(); ++k)
    if (XRBaseInteractable* t = interactables[k].Get()) t->ProcessInteractable(phase);
}

void XRInteractionManager::OnUpdate() {
  ProcessInteractors(UpdatePhase::Dynamic);
  for (size_t k = 0; k < interactors.size(); ++k)
    if (XRBaseInteractor* i = interactors[k].Get()) UpdateInteractions(*i);
  ProcessInteractables(UpdatePhase::Dynamic);
}

void XRInteractionManager::OnPhysicsStep() {
  ProcessInteractors(UpdatePhase::Fixed);
  ProcessInteractables(UpdatePhase::Fixed);
}

void XRInteractionManager::OnLateUpdate() {
  ProcessInteractors(UpdatePhase::Late);
  ProcessInteractables(UpdatePhase::Late);
}

void XRInteractionManager::OnBeforeRender() {
  ProcessInteractors(UpdatePhase::OnBeforeRender);
  ProcessInteractables(UpdatePhase::OnBeforeRender);
}

}  // namespace engine
