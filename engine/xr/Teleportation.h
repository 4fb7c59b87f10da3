// Teleporting: the provider that moves the rig to a chosen point, and the areas (components on
// colliders) a teleport ray may choose points on.
#pragma once

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/xr/LocomotionSystem.h"

namespace engine {

struct TeleportRequest {
  /// Where the player's feet go (world space): the camera ends up its height above it.
  Vec3 DestinationPosition{0.0f};
  /// With MatchOrientation, the camera turns to face this rotation's forward.
  Quat DestinationRotation{1.0f, 0.0f, 0.0f, 0.0f};
  bool MatchOrientation = false;
};

/// Carries out one queued teleport per frame, in its update: exclusive operation, start event,
/// the move, end event.
class TeleportationProvider : public LocomotionProvider {
  CROQUET_COMPONENT(TeleportationProvider, "TeleportationProvider")
 public:
  /// Queues a teleport for this frame's update (or the next frame's); a later request replaces
  /// one still waiting. A busy locomotion system keeps the request waiting.
  void QueueTeleportRequest(const TeleportRequest& request);
  bool HasPendingRequest() const { return pending; }
  /// Carries out the waiting request now; false when there is none or it must keep waiting.
  bool ProcessRequest();

 protected:
  void OnUpdate() override;

 private:
  TeleportRequest request;
  bool pending = false;
  bool warned = false;
};

/// A surface the player may teleport onto: sits on (or above) the colliders a teleport ray hits.
class TeleportationArea : public Component {
  CROQUET_COMPONENT(TeleportationArea, "TeleportationArea")
 public:
  /// When unset, the first teleportation provider in the scene, looked up on first use.
  Ref<TeleportationProvider> Provider;
  /// Turn the player to face the ray's horizontal direction on arrival.
  bool MatchOrientation = false;

  /// Queues a teleport to `point`, facing `forward` when MatchOrientation; false without a provider.
  bool RequestTeleport(Vec3 point, Vec3 forward);
  TeleportationProvider* GetProvider();

  void Reflect(FieldVisitor& v) override;
};

}  // namespace engine
