// Locomotion: the one system that may move the rig, and the providers that ask it to.
//
// A provider moves the rig only inside an exclusive operation: it requests one (success, busy
// while another provider holds it, error without a rig), moves the rig, and finishes it. Around
// the move it raises its LocomotionStarted and LocomotionEnded events.
#pragma once

#include "engine/base/Event.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {

class LocomotionProvider;
class XRRig;

enum class RequestResult : int32_t { Success = 0, Busy = 1, Error = 2 };

class LocomotionSystem : public Component {
  CROQUET_COMPONENT(LocomotionSystem, "LocomotionSystem")
 public:
  /// The rig moved; when unset, the rig on this object or above it, else the first in the scene.
  Ref<XRRig> Rig;
  /// Real seconds after which an operation that was never finished is taken back.
  float Timeout = 10.0f;

  /// Success: `provider` holds the operation now. Busy: another provider holds it. Error: there
  /// is no rig, or `provider` holds it already.
  RequestResult RequestExclusiveOperation(LocomotionProvider& provider);
  /// Success when `provider` held the operation (it is released); Error otherwise.
  RequestResult FinishExclusiveOperation(LocomotionProvider& provider);
  bool Busy() const;
  XRRig* GetRig() const;

  void Reflect(FieldVisitor& v) override;

 protected:
  void OnCreate() override;

 private:
  Ref<LocomotionProvider> holder;
  double heldSince = 0.0;
};

/// The base of everything that moves the rig.
class LocomotionProvider : public Component {
  CROQUET_ABSTRACT_COMPONENT(LocomotionProvider, "LocomotionProvider")
 public:
  /// When unset, the system on this object or above it, else the first in the scene.
  Ref<LocomotionSystem> System;

  /// Raised when this provider got its exclusive operation, before it moves the rig.
  Event<LocomotionSystem&> LocomotionStarted;
  /// Raised after the move, once the operation is finished.
  Event<LocomotionSystem&> LocomotionEnded;

  void Reflect(FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  /// Requests the exclusive operation and raises LocomotionStarted on success.
  RequestResult BeginLocomotion();
  /// Finishes the operation and raises LocomotionEnded.
  RequestResult EndLocomotion();
};

}  // namespace engine
