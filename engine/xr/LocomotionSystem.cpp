/*
 * Lets one provider at a time move the rig. A provider's BeginLocomotion and EndLocomotion go
 * through the system's request and finish, which share holder and heldSince. No timer frees a
 * forgotten operation: it stays with its holder until a later request finds that Timeout has run
 * out.
 */
#include "engine/xr/LocomotionSystem.h"

#include "engine/base/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRRig.h"

namespace engine {

void LocomotionSystem::Reflect(FieldVisitor& v) {
  Field(v, "Rig", Rig);
  Field(v, "Timeout", Timeout);
}

void LocomotionSystem::OnCreate() {
  if (!Rig) Rig = Object().GetComponentInParent<XRRig>();
  if (!Rig) Rig = GetWorld().FindComponent<XRRig>(true);
}

XRRig* LocomotionSystem::GetRig() const { return Rig.Get(); }

bool LocomotionSystem::Busy() const {
  if (!holder) return false;
  // An expired operation reads as not busy although holder is still set.
  return GetWorld().GetTime().RealtimeSinceStartup() - heldSince < Timeout;
}

RequestResult LocomotionSystem::RequestExclusiveOperation(LocomotionProvider& provider) {
  if (!Rig) return RequestResult::Error;
  // With the default Timeout of 10, an operation begun at 5 s is taken back by a request at 15 s
  // or later, even one from the same provider, which then starts afresh.
  if (holder && !Busy()) {
    Log::Warning("LocomotionSystem: the operation of '" + holder->Object().Name() + "' was never finished; it is taken back");
    holder.Reset();
  }
  if (!holder) {
    holder = &provider;
    heldSince = GetWorld().GetTime().RealtimeSinceStartup();
    return RequestResult::Success;
  }
  return holder.Get() == &provider ? RequestResult::Error : RequestResult::Busy;
}

RequestResult LocomotionSystem::FinishExclusiveOperation(LocomotionProvider& provider) {
  // A provider whose operation has gone to another gets Error here, so a late finish cannot
  // release the new holder's.
  if (holder.Get() != &provider) return RequestResult::Error;
  holder.Reset();
  return RequestResult::Success;
}

void LocomotionProvider::Reflect(FieldVisitor& v) { Field(v, "System", System); }

void LocomotionProvider::OnCreate() {
  if (!System) System = Object().GetComponentInParent<LocomotionSystem>();
  if (!System) System = GetWorld().FindComponent<LocomotionSystem>(true);
}

RequestResult LocomotionProvider::BeginLocomotion() {
  LocomotionSystem* system = System.Get();
  if (!system) return RequestResult::Error;
  RequestResult r = system->RequestExclusiveOperation(*this);
  if (r == RequestResult::Success) LocomotionStarted.Invoke(*system);
  return r;
}

RequestResult LocomotionProvider::EndLocomotion() {
  LocomotionSystem* system = System.Get();
  if (!system) return RequestResult::Error;
  RequestResult r = system->FinishExclusiveOperation(*this);
  if (r == RequestResult::Success) LocomotionEnded.Invoke(*system);
  return r;
}

}  // namespace engine
