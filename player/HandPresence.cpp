/*
 * Looks for the input device once a second, spawns the hand and controller models when one turns
 * up, and from then on only switches and animates them. The hasDevice flag separates the two
 * stages: the frame update does nothing until it is set, and it is never cleared, so the first
 * device found is kept.
 */
#include "player/HandPresence.h"

#include <algorithm>

#include "engine/scene/Animator.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

void HandPresence::Reflect(FieldVisitor& v) {
  Field(v, "showController", showController);
  Field(v, "controllerCharacteristics", controllerCharacteristics);
  Field(v, "controllerTemplates", controllerTemplates);
  Field(v, "handModelTemplate", handModelTemplate);
}

void HandPresence::OnStart() {
  devices.reserve(3);
  instantiateCall = InvokeRepeating([this] { InstantiateHand(); }, 0.0f, 1.0f);
}

void HandPresence::InstantiateHand() {
  // This method is public as well as repeated, so the guard prevents a second set of models.
  if (hasDevice) return;
  XRInput* input = GetWorld().Get<XRInput>();
  if (!input) return;
  input->GetDevicesWithCharacteristics(controllerCharacteristics.Bits(), devices);
  if (devices.empty()) return;
  targetDevice = devices.front();
  hasDevice = true;
  for (const ObjectRef& t : controllerTemplates) {
    SceneObject* tmpl = t.Get();
    if (tmpl && tmpl->Name() == targetDevice.Name()) {
      if (SceneObject* copy = GetWorld().Instantiate(*tmpl, &Object())) spawnedController = copy->Ref();
      // Only the first template with a matching name is tried; without a match spawnedController
      // stays empty.
      break;
    }
  }
  if (SceneObject* tmpl = handModelTemplate.Get()) {
    if (SceneObject* copy = GetWorld().Instantiate(*tmpl, &Object())) {
      spawnedHandModel = copy->Ref();
      handAnimator = copy->GetComponentInChildren<Animator>(true);
    }
  }
  // The early returns above skip this, which keeps the search repeating until a device is found.
  CancelInvoke(instantiateCall);
}

void HandPresence::OnUpdate() {
  if (!hasDevice) return;
  SceneObject* hand = spawnedHandModel.Get();
  SceneObject* controller = spawnedController.Get();
  if (showController) {
    if (hand && hand->ActiveSelf()) hand->SetActive(false);
    if (controller && !controller->ActiveSelf()) controller->SetActive(true);
    // The hidden hand's animator is not driven.
    return;
  }
  if (hand && !hand->ActiveSelf()) hand->SetActive(true);
  if (controller && controller->ActiveSelf()) controller->SetActive(false);
  if (Animator* animator = handAnimator.Get()) {
    float trigger = 0.0f, grip = 0.0f;
    // A failed read counts as a released trigger, and likewise for the grip.
    if (!targetDevice.TryGetTrigger(trigger)) trigger = 0.0f;
    if (!targetDevice.TryGetGrip(grip)) grip = 0.0f;
    animator->SetFloat("Trigger", trigger);
    // A grip of 0.9 is passed on as 0.6, while 0.3 goes through unchanged.
    animator->SetFloat("Grip", std::min(grip, 0.6f));
  }
}
