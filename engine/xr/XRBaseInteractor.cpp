/*
 * Holds an interactor's side of a selection: the selected object, an optional manual target and
 * the grip state of the last check. Selecting counts as active while there is a manual target or
 * the grip reaches the threshold. The manager's enter and exit notifications keep the targets up
 * to date.
 */
#include "engine/xr/XRBaseInteractor.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRBaseInteractable.h"
#include "engine/xr/XRController.h"

namespace engine {

void XRBaseInteractor::Reflect(FieldVisitor& v) {
  Field(v, "Controller", Controller);
  Field(v, "AttachTransform", AttachTransform);
  Field(v, "SelectThreshold", SelectThreshold);
}

XRBaseInteractable* XRBaseInteractor::SelectTarget() const { return selectTarget.Get(); }
bool XRBaseInteractor::IsManualInteraction() const { return manualTarget.Get() != nullptr; }

SceneObject& XRBaseInteractor::GetAttachTransform() const {
  SceneObject* a = AttachTransform.Get();
  return a ? *a : Object();
}

void XRBaseInteractor::OnCreate() {
  if (!Controller) Controller = GetComponent<XRController>();
}

void XRBaseInteractor::OnEnable() {
  if (!manager) manager = XRInteractionManager::Find(GetWorld());
  // Without a manager yet, the manager registers this interactor when it is created.
  if (XRInteractionManager* m = manager.Get()) m->RegisterInteractor(*this);
}

void XRBaseInteractor::OnDisable() {
  manualTarget.Reset();
  // Forgetting the last grip state means that a grip still held at the first check after enabling
  // counts as a new press.
  wasActive = false;
  if (XRInteractionManager* m = manager.Get()) m->UnregisterInteractor(*this);
}

float XRBaseInteractor::GripValue() const {
  float grip = 0.0f;
  if (XRController* c = Controller.Get()) c->Device().TryGetGrip(grip);
  return grip;
}

bool XRBaseInteractor::IsSelectActive() const { return IsManualInteraction() || GripValue() >= SelectThreshold; }

// Each call overwrites the remembered state, so a second call in the same frame returns false.
// With a threshold of 0.5, grips of 0.3, 0.6 and 0.7 on successive frames give false, true, false.
bool XRBaseInteractor::SelectPressedThisFrame() {
  bool active = GripValue() >= SelectThreshold;
  bool pressed = active && !wasActive;
  wasActive = active;
  return pressed;
}

void XRBaseInteractor::StartManualInteraction(XRBaseInteractable& t) {
  manualTarget = &t;
  if (XRInteractionManager* m = manager.Get()) m->SelectEnter(*this, t);
}

void XRBaseInteractor::EndManualInteraction() {
  XRBaseInteractable* t = manualTarget.Get();
  // Cleared before the test below, so that IsSelectActive reflects the grip alone: a grip of 0.8
  // against a threshold of 0.5 keeps the object selected.
  manualTarget.Reset();
  if (XRInteractionManager* m = manager.Get(); m && t && !IsSelectActive()) m->SelectExit(*this, *t);
}

void XRBaseInteractor::OnSelectEnter(XRBaseInteractable& t) {
  selectTarget = &t;
  SelectEntered.Invoke(t);
}

void XRBaseInteractor::OnSelectExit(XRBaseInteractable& t) {
  if (selectTarget.Get() == &t) selectTarget.Reset();
  // Without this, IsSelectActive would stay true after the manual selection had ended.
  if (manualTarget.Get() == &t) manualTarget.Reset();
  SelectExited.Invoke(t);
}

}  // namespace engine
