// One tracked hand's presence: once its device is connected (looked for at once, then every
// second), a copy of the animated hand model and, when a controller model is named like the
// device, a copy of that model, both under this object. Every frame it shows one of them and
// drives the hand's animator with the trigger ("Trigger") and the grip ("Grip", capped at 0.6).
#pragma once

#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRTypes.h"

namespace engine {
class Animator;
}

class HandPresence : public engine::Component {
  CROQUET_COMPONENT(HandPresence, "HandPresence")
 public:
  bool showController = false;
  engine::InputDeviceCharacteristics controllerCharacteristics;
  /// Controller models; the one named like the device is used.
  std::vector<engine::ObjectRef> controllerTemplates;
  engine::ObjectRef handModelTemplate;

  void InstantiateHand();

  engine::SceneObject* SpawnedController() const { return spawnedController.Get(); }
  engine::SceneObject* SpawnedHandModel() const { return spawnedHandModel.Get(); }

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  engine::InputDevice targetDevice;
  bool hasDevice = false;
  engine::ObjectRef spawnedController;
  engine::ObjectRef spawnedHandModel;
  engine::Ref<engine::Animator> handAnimator;
  std::vector<engine::InputDevice> devices;
  engine::CallHandle instantiateCall;
};
