// Interaction between hands and objects: interactors (a hand's touch, XRDirectInteractor) hover
// over and select interactables (grabbable objects). The manager, one component in the scene,
// decides hovers and selections once per frame and runs every interactable's processing in four
// update phases:
//   Dynamic         in the frame update (OnUpdate), after this frame's hovers and selections
//   Fixed           in every physics step, before the physics world steps
//   Late            in the late update
//   OnBeforeRender  just before the view is drawn
#pragma once

#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {

class XRBaseInteractable;
class XRBaseInteractor;

enum class UpdatePhase : int32_t { Dynamic = 0, Fixed = 1, Late = 2, OnBeforeRender = 3 };

class XRInteractionManager : public Component {
  CROQUET_COMPONENT(XRInteractionManager, "XRInteractionManager")
 public:
  /// The first manager in the live scene, or null.
  static XRInteractionManager* Find(World& world);

  void RegisterInteractor(XRBaseInteractor& interactor);
  /// Ends the interactor's selection and hovers.
  void UnregisterInteractor(XRBaseInteractor& interactor);
  void RegisterInteractable(XRBaseInteractable& interactable);
  /// Ends every selection and hover of the interactable.
  void UnregisterInteractable(XRBaseInteractable& interactable);

  /// Makes `interactor` select `interactable` now; another interactor holding it lets go first.
  void SelectEnter(XRBaseInteractor& interactor, XRBaseInteractable& interactable);
  void SelectExit(XRBaseInteractor& interactor, XRBaseInteractable& interactable);
  void HoverEnter(XRBaseInteractor& interactor, XRBaseInteractable& interactable);
  void HoverExit(XRBaseInteractor& interactor, XRBaseInteractable& interactable);

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnPhysicsStep() override;
  void OnLateUpdate() override;
  void OnBeforeRender() override;

 private:
  void ProcessInteractors(UpdatePhase phase);
  void ProcessInteractables(UpdatePhase phase);
  void UpdateInteractions(XRBaseInteractor& interactor);

  std::vector<Ref<XRBaseInteractor>> interactors;
  std::vector<Ref<XRBaseInteractable>> interactables;
  std::vector<XRBaseInteractable*> targets;  // scratch, reserved
};

}  // namespace engine

CROQUET_ENUM(engine::UpdatePhase, "Dynamic", "Fixed", "Late", "OnBeforeRender");
