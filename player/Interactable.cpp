/*
 * Carries a grabbed body along with a hand and throws it on release. OnSelectEnter saves the
 * body's settings and works out its offset from the grip; ProcessInteractable then refreshes the
 * target and samples the hand in the Dynamic phase, and moves the body in the Fixed phase.
 * OnSelectExit restores the settings and computes the throw, which the next Late phase applies.
 * All of these share s_interactor, which is set exactly while the object counts as held.
 */
#include "player/Interactable.h"

#include <cmath>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/render/TextLabel.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRBaseInteractor.h"

using namespace engine;

Interactable::Interactable() : SmoothingCurve(AnimationCurve::Linear(1.0f, 1.0f, 1.0f, 0.0f)) {}

void Interactable::Reflect(FieldVisitor& v) {
  Field(v, "RetainTransformParent", RetainTransformParent);
  Field(v, "AttachTransform", AttachTransform);
  Field(v, "ThrowOnDetach", ThrowOnDetach);
  Field(v, "VelocityScale", VelocityScale);
  Field(v, "AngularVelocityScale", AngularVelocityScale);
  Field(v, "SmoothingDuration", SmoothingDuration);
  Field(v, "SmoothingCurve", SmoothingCurve);
  Field(v, "Rigidbody", Rigidbody);
  Field(v, "DebugText", DebugText);
}

void Interactable::OnCreate() {
  // A body assigned beforehand takes precedence. With none at all, the select methods stop after
  // their base call and the object never counts as held.
  if (!Rigidbody) Rigidbody = GetComponent<engine::Rigidbody>();
  if (!Rigidbody) Log::Warning("Grab Interactable does not have a required Rigidbody");
}

bool Interactable::IsHoverableBy(XRBaseInteractor&) { return true; }

void Interactable::OnSelectEnter(XRBaseInteractor& interactor) {
  XRBaseInteractable::OnSelectEnter(interactor);
  engine::Rigidbody* body = Rigidbody.Get();
  if (!body) return;
  // Recorded only if nobody holds the object yet: on a hand-over it is already without a parent,
  // and saving again would lose the original one.
  if (!s_interactor) {
    s_parent = Object().Parent() ? Object().Parent()->Ref() : ObjectRef();
    Object().SetParent(nullptr, true);
  }
  s_interactor = &interactor;
  // OnSelectExit writes these back, so they have to be read before the overrides below.
  s_drag = body->Drag;
  s_angularDrag = body->AngularDrag;
  s_maxAngularVelocity = body->MaxAngularVelocity;
  s_collisionDetectionMode = body->CollisionDetection;
  s_isKinematic = body->IsKinematic;
  s_useGravity = body->UseGravity;
  s_layer = Object().Layer();

  body->Drag = 0.0f;
  body->AngularDrag = 0.0f;
  body->MaxAngularVelocity = kFloatMax;
  body->CollisionDetection = CollisionDetectionMode::Discrete;
  // A kinematic body ignores forces, so only the moves of the Fixed phase carry it.
  body->IsKinematic = true;
  body->UseGravity = false;
  detachVelocity = Vec3(0.0f);
  detachAngularVelocity = Vec3(0.0f);

  SceneObject* attach = AttachTransform.Get();
  SceneObject& a = attach ? *attach : Object();
  Vec3 p = attach ? attach->Position() : body->Position();
  // The offset from grip to body, in the grip's own axes. Without an AttachTransform it is zero,
  // and the body's position itself comes to lie at the hand's attach point.
  Vec3 offset = a.InverseTransformDirection(body->Position() - p);
  Vec3 scale = interactor.GetAttachTransform().LossyScale();
  // Divided per axis by the hand's scale: 0.2 at scale 2 becomes 0.1. An axis of scale 0 is left
  // undivided.
  initialPositionOffset = Vec3(scale.x != 0 ? offset.x / scale.x : offset.x, scale.y != 0 ? offset.y / scale.y : offset.y,
                               scale.z != 0 ? offset.z / scale.z : offset.z);
  // Equals inverse(grip) * body, the body's rotation as seen from the grip; UpdateTarget
  // multiplies it onto the hand's rotation, which lines the grip up with the hand.
  initialRotationOffset = glm::normalize(glm::inverse(glm::inverse(body->Rotation()) * a.Rotation()));

  // Starting from the present pose keeps the body in place if a physics step runs before the first
  // UpdateTarget.
  targetWorldPosition = body->Position();
  targetWorldRotation = body->Rotation();
  // Needs s_interactor to be set already, since it takes the hand's pose as the starting point for
  // the first velocity sample.
  ResetSmoothing();
}

void Interactable::OnSelectExit(XRBaseInteractor& interactor) {
  XRBaseInteractable::OnSelectExit(interactor);
  engine::Rigidbody* body = Rigidbody.Get();
  if (!body) return;
  // When this is off, the object stays at the scene root, where the grab put it.
  if (RetainTransformParent) Object().SetParent(s_parent.Get(), true);
  Object().SetLayer(s_layer);
  body->UseGravity = s_useGravity;
  body->IsKinematic = s_isKinematic;
  body->CollisionDetection = s_collisionDetectionMode;
  body->MaxAngularVelocity = s_maxAngularVelocity;
  body->AngularDrag = s_angularDrag;
  body->Drag = s_drag;
  s_interactor.Reset();
  detachInLatePhase = true;
  if (ThrowOnDetach) {
    // With the default scales, a smoothed 2 m/s leaves the hand at 3 m/s, and 8 rad/s of spin
    // becomes 2.
    detachVelocity = GetSmoothedVelocityValue(smoothingVelocityFrames) * VelocityScale;
    detachAngularVelocity = GetSmoothedVelocityValue(smoothingAngularVelocityFrames) * AngularVelocityScale;
  }
}

void Interactable::ProcessInteractable(UpdatePhase phase) {
  engine::Rigidbody* body = Rigidbody.Get();
  const bool selected = s_interactor.Get() != nullptr;
  switch (phase) {
    case UpdatePhase::Fixed:
      if (selected && body) {
        body->MovePosition(targetWorldPosition);
        body->SetAngularVelocity(Vec3(0.0f));
        body->MoveRotation(targetWorldRotation);
      }
      break;
    case UpdatePhase::Dynamic:
      if (selected) {
        UpdateTarget();
        UpdateSmoothing();
      }
      break;
    case UpdatePhase::Late:
      if (detachInLatePhase) {
        // A new grab before this phase cancels the throw; the flag is cleared either way.
        if (!s_interactor) Detach();
        detachInLatePhase = false;
      }
      break;
    case UpdatePhase::OnBeforeRender:
      // Refreshes the target without taking a sample, so sampling stays in the Dynamic phase.
      if (selected) UpdateTarget();
      break;
  }
  if (selected) UpdateDebugLabel();
}

void Interactable::UpdateTarget() {
  XRBaseInteractor* interactor = s_interactor.Get();
  if (!interactor) return;
  SceneObject& h = interactor->GetAttachTransform();
  targetWorldPosition = h.Position() + h.Rotation() * initialPositionOffset;
  targetWorldRotation = h.Rotation() * initialRotationOffset;
}

void Interactable::Detach() {
  engine::Rigidbody* body = Rigidbody.Get();
  if (!ThrowOnDetach || !body) return;
  body->SetVelocity(detachVelocity);
  body->SetAngularVelocity(detachAngularVelocity);
}

void Interactable::ResetSmoothing() {
  if (XRBaseInteractor* interactor = s_interactor.Get()) {
    lastPosition = interactor->GetAttachTransform().Position();
    lastRotation = interactor->GetAttachTransform().Rotation();
  }
  // A time of zero marks a slot as empty, which is where GetSmoothedVelocityValue stops reading;
  // samples of an earlier grab therefore cannot leak into this throw.
  smoothingFrameTimes.fill(0.0f);
  smoothingVelocityFrames.fill(Vec3(0.0f));
  smoothingAngularVelocityFrames.fill(Vec3(0.0f));
  smoothingCurrentFrame = 0;
}

void Interactable::UpdateSmoothing() {
  XRBaseInteractor* interactor = s_interactor.Get();
  if (!interactor) return;
  SceneObject& h = interactor->GetAttachTransform();
  const float dt = GetWorld().GetTime().DeltaTime();
  const size_t cur = static_cast<size_t>(smoothingCurrentFrame);
  smoothingFrameTimes[cur] = static_cast<float>(GetWorld().GetTime().Now());
  if (dt > 0.0f) {
    smoothingVelocityFrames[cur] = (h.Position() - lastPosition) / dt;
    // The turn since the last sample, in degrees. Angles above 180 are taken the short way round:
    // 350 becomes -10, which over 0.01 s gives -1000 degrees, or about -17.45 radians, per second.
    Vec3 e = EulerAngles(h.Rotation() * glm::inverse(lastRotation));
    for (int i = 0; i < 3; ++i)
      if (e[i] > 180.0f) e[i] -= 360.0f;
    smoothingAngularVelocityFrames[cur] = e / dt * 0.017453292f;
  } else {
    // A frame of no game time (paused) has no velocity to offer.
    smoothingVelocityFrames[cur] = Vec3(0.0f);
    smoothingAngularVelocityFrames[cur] = Vec3(0.0f);
  }
  // Moves to the oldest slot next, wrapping from 19 to 0.
  smoothingCurrentFrame = (smoothingCurrentFrame + 1) % SmoothingFrameCount;
  // Updated last, because the differences above need the previous pose.
  lastPosition = h.Position();
  lastRotation = h.Rotation();
}

Vec3 Interactable::GetSmoothedVelocityValue(const std::array<Vec3, SmoothingFrameCount>& frames) const {
  const float now = static_cast<float>(GetWorld().GetTime().Now());
  Vec3 sum(0.0f);
  float total = 0.0f;
  for (int k = 0; k < SmoothingFrameCount; ++k) {
    // Walks back from the newest sample. The remainder of a negative number is negative in C++,
    // hence the added count: with the current frame at 0, k = 0 gives slot 19 and k = 3 gives slot
    // 16.
    int i = ((smoothingCurrentFrame - k - 1) % SmoothingFrameCount + SmoothingFrameCount) % SmoothingFrameCount;
    float time = smoothingFrameTimes[static_cast<size_t>(i)];
    if (time == 0.0f) break;
    float age = now - time;
    // The curve is read at 1 minus the share of SmoothingDuration that has passed: a sample 0.05 s
    // old, with 0.25 s allowed, is looked up at 0.8, and anything older than the limit at 0.
    float w = SmoothingCurve.Evaluate(Clamp01(1.0f - age / SmoothingDuration));
    sum += frames[static_cast<size_t>(i)] * w;
    total += w;
    if (age > SmoothingDuration) break;
  }
  // No samples, or no weight among them, yields zero rather than a division by zero.
  return total > 0.0f ? sum / total : Vec3(0.0f);
}

void Interactable::UpdateDebugLabel() {
  TextLabel* label = DebugText.Get();
  XRBaseInteractor* interactor = s_interactor.Get();
  engine::Rigidbody* body = Rigidbody.Get();
  if (!label || !interactor || !body) return;
  debugLine = "Grabbed Object " + Object().Name() + "\nGrabbed by " + interactor->Object().Name() +
              "\n\ntargetPosition: " + FormatVector(targetWorldPosition, 1) + "\nposition: " + FormatVector(body->Position(), 1) +
              "\n\nvelocity: " + FormatVector(detachVelocity, 1) + "\nangularVelocity: " + FormatVector(detachAngularVelocity, 1);
  label->SetText(debugLine);
}
