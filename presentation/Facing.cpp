/*
 * Computes a wanted rotation and position from the target's current pose and applies them directly
 * at start, then on every physics step. Menu panel changes and teleport messages only switch the
 * interpolate flag, which decides whether a step snaps or blends. A delayed routine switches it on
 * again, so smoothing first works after one of these events. Subscriptions made at start are given
 * back on destruction.
 */
#include "presentation/Facing.h"

#include "core/Messaging/Messages.h"
#include "engine/render/Camera.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "menus/UIHandler.h"

using namespace engine;
using Messaging::Messages::TeleportMessage;

Facing::Facing() = default;
Facing::~Facing() = default;

void Facing::Reflect(FieldVisitor& v) {
  Field(v, "FaceMainCamera", FaceMainCamera);
  Field(v, "TargetTransform", TargetTransform);
  Field(v, "InterpolationSpeed", InterpolationSpeed);
  Field(v, "FreezeX", FreezeX);
  Field(v, "FreezeY", FreezeY);
  Field(v, "FreezeZ", FreezeZ);
  Field(v, "FollowTarget", FollowTarget);
  Field(v, "FollowInterpolationSpeed", FollowInterpolationSpeed);
  Field(v, "Distance", Distance);
  Field(v, "ResetAfterTeleport", ResetAfterTeleport);
}

Quat Facing::rotation() const {
  const SceneObject* target = TargetTransform.Get();
  if (!target) return Object().Rotation();
  // Self minus target makes the forward axis point away from the target.
  Quat look = LookRotation(Object().Position() - target->Position(), kUp);
  if (FreezeX) look.x = initX;
  if (FreezeY) look.y = initY;
  if (FreezeZ) look.z = initZ;
  // Replacing single components breaks the unit length, so the quaternion is normalised again; a
  // length near zero cannot be, and the current rotation stays.
  const float len = glm::length(glm::vec4(look.x, look.y, look.z, look.w));
  return len > 1e-9f ? Quat(look.w / len, look.x / len, look.y / len, look.z / len) : Object().Rotation();
}

Vec3 Facing::position() const {
  const SceneObject* target = TargetTransform.Get();
  if (!target) return Object().Position();
  return target->Position() + target->Forward() * Distance;
}

void Facing::OnStart() {
  const Quat r = Object().Rotation();
  initX = r.x;
  initY = r.y;
  initZ = r.z;
  if (FaceMainCamera)
    if (Camera* main = Camera::Main(GetWorld())) TargetTransform = main->Object().Ref();
  // The starting components must be stored before this, since it overwrites the rotation they come
  // from.
  Object().SetRotation(rotation());
  if (FollowTarget) Object().SetPosition(position());
  messenger.Subscribe<TeleportMessage>(this, &Facing::OnTeleportMessage);
  if (UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld())) {
    // The callback holds a reference instead of a bare pointer, so a call after this component is
    // gone does nothing.
    Ref<Facing> self(this);
    panelChangeToken = menu->SubscribeOnPanelChange([self] {
      if (Facing* f = self.Get()) f->OnPanelChange();
    });
  }
}

void Facing::OnPhysicsStep() {
  if (!TargetTransform) return;
  const float dt = GetWorld().GetTime().DeltaTime();
  SceneObject& self = Object();
  const Quat wanted = rotation();
  // At speed 5 and a step of 0.02 s this covers a tenth of the remaining way; the clamp keeps a
  // long step from overshooting.
  if (InterpolationSpeed > 0.0f && interpolate) self.SetRotation(Lerp(self.Rotation(), wanted, Clamp01(InterpolationSpeed * dt)));
  else self.SetRotation(wanted);
  if (!FollowTarget) return;
  const Vec3 place = position();
  if (FollowInterpolationSpeed > 0.0f && interpolate)
    self.SetPosition(Lerp(self.Position(), place, Clamp01(FollowInterpolationSpeed * dt)));
  else self.SetPosition(place);
}

void Facing::OnPanelChange() {
  interpolate = false;
  if (Object().ActiveInHierarchy()) StartRoutine(ReEnableInterpolation());
}

void Facing::OnTeleportMessage(TeleportMessage& message) {
  interpolate = false;
  // Other message types leave smoothing off until an end message or a panel change starts the
  // routine.
  if (message.Type == TeleportMessage::eType::End && Object().ActiveInHierarchy()) StartRoutine(ReEnableInterpolation());
}

Routine Facing::ReEnableInterpolation() {
  // Not cancelled by later changes: the first of several running routines to finish wins.
  co_await WaitForSeconds(2.0f);
  co_await EndOfFrame();
  interpolate = true;
}

void Facing::OnDestroy() {
  messenger.Dispose();
  if (UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld()); menu && panelChangeToken)
    menu->UnsubscribeOnPanelChange(panelChangeToken);
}
