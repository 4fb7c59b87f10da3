// The base of a hand's ways of taking hold of interactables. A controller-driven interactor
// selects while its controller's grip is held: a selection starts on the frame the grip passes
// SelectThreshold with a valid target under it, and ends when the grip falls below it again.
#pragma once

#include <vector>

#include "engine/base/Event.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/xr/XRInteractionManager.h"

namespace engine {

class XRBaseInteractable;
class XRController;

class XRBaseInteractor : public Component {
  CROQUET_ABSTRACT_COMPONENT(XRBaseInteractor, "XRBaseInteractor")
 public:
  /// Whose grip selects; when unset, the controller on the same object.
  Ref<XRController> Controller;
  /// The point that holds selected objects; when unset, this object.
  ObjectRef AttachTransform;
  /// Grip value (0..1) at which selecting starts.
  float SelectThreshold = 0.5f;

  SceneObject& GetAttachTransform() const;
  XRBaseInteractable* SelectTarget() const;
  /// The grip is held (or a manual selection is going on).
  bool IsSelectActive() const;
  /// Replaces the contents of `out` with the interactables this interactor could touch now,
  /// nearest first.
  virtual void GetValidTargets(std::vector<XRBaseInteractable*>& out) = 0;

  /// Selects `interactable` at once and keeps it until EndManualInteraction, whatever the grip.
  void StartManualInteraction(XRBaseInteractable& interactable);
  void EndManualInteraction();
  bool IsManualInteraction() const;

  Event<XRBaseInteractable&> SelectEntered;
  Event<XRBaseInteractable&> SelectExited;

  // Called by the manager.
  virtual void OnSelectEnter(XRBaseInteractable& interactable);
  virtual void OnSelectExit(XRBaseInteractable& interactable);
  virtual void ProcessInteractor(UpdatePhase) {}
  /// The grip crossed the threshold since the previous frame's check (Dynamic phase only).
  bool SelectPressedThisFrame();

  XRInteractionManager* Manager() const { return manager.Get(); }
  void Reflect(FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class XRInteractionManager;
  float GripValue() const;

  Ref<XRInteractionManager> manager;
  Ref<XRBaseInteractable> selectTarget;
  Ref<XRBaseInteractable> manualTarget;
  bool wasActive = false;
};

}  // namespace engine
