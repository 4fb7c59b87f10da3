/*
 * Moves the player in two steps: an area turns a point and a direction into a request, and the
 * provider carries it out from its update, between BeginLocomotion and EndLocomotion. Only one
 * request is held at a time. It survives a busy locomotion system but is dropped on an error, with
 * a warning the first time.
 */
#include "engine/xr/Teleportation.h"

#include "engine/base/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRRig.h"

namespace engine {

void TeleportationProvider::QueueTeleportRequest(const TeleportRequest& r) {
  request = r;
  pending = true;
}

void TeleportationProvider::OnUpdate() { ProcessRequest(); }

bool TeleportationProvider::ProcessRequest() {
  if (!pending) return false;
  RequestResult r = BeginLocomotion();
  if (r == RequestResult::Busy) return false;
  pending = false;
  if (r == RequestResult::Error) {
    if (!warned)
      Log::Warning("TeleportationProvider '" + Object().Name() + "': no locomotion system with a rig; the teleport is dropped");
    warned = true;
    return false;
  }
  XRRig* rig = System->GetRig();
  // Turning comes first, so that the move below has the last word on where the camera ends up.
  if (request.MatchOrientation) rig->FaceCameraTowards(request.DestinationRotation * kForward);
  rig->MoveCameraTo(request.DestinationPosition + rig->Object().Up() * rig->CameraHeight());
  EndLocomotion();
  return true;
}

void TeleportationArea::Reflect(FieldVisitor& v) {
  Field(v, "Provider", Provider);
  Field(v, "MatchOrientation", MatchOrientation);
}

TeleportationProvider* TeleportationArea::GetProvider() {
  if (!Provider) Provider = GetWorld().FindComponent<TeleportationProvider>(true);
  return Provider.Get();
}

bool TeleportationArea::RequestTeleport(Vec3 point, Vec3 forward) {
  TeleportationProvider* p = GetProvider();
  if (!p) return false;
  TeleportRequest r;
  r.DestinationPosition = point;
  Vec3 flat(forward.x, 0.0f, forward.z);
  // A ray pointing straight down, (0, -1, 0), flattens to length 0 and cannot be normalized, so
  // its request asks for no turn.
  r.MatchOrientation = MatchOrientation && glm::length(flat) > 1e-4f;
  if (r.MatchOrientation) r.DestinationRotation = LookRotation(glm::normalize(flat));
  p->QueueTeleportRequest(r);
  return true;
}

}  // namespace engine
