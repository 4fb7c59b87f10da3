/*
 * Casts a hand's ray, decides when a teleport is confirmed, and draws the line and reticle. In
 * Teleport mode OnUpdate samples the path into `points`, stores the hit and the area it belongs
 * to, and then checks the stick; OnBeforeRender draws from those stored results without casting
 * again. In UI mode the hit comes from the menu toolkit, and OnBeforeRender builds a two-point
 * line from it. OnCreate has to run first, as it limits the sample count to the size of `points`
 * and makes the line pieces.
 */
#include "engine/xr/XRRayInteractor.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/Teleportation.h"
#include "engine/xr/XRController.h"

namespace engine {

void XRRayInteractor::Reflect(FieldVisitor& v) {
  Field(v, "Controller", Controller);
  Field(v, "Mode", Mode);
  Field(v, "LineType", LineType);
  Field(v, "MaxRaycastDistance", MaxRaycastDistance);
  Field(v, "Velocity", Velocity);
  Field(v, "Acceleration", Acceleration);
  Field(v, "SampleCount", SampleCount);
  Field(v, "SampleSeconds", SampleSeconds);
  Field(v, "RaycastMask", RaycastMask);
  Field(v, "Reticle", Reticle);
  Field(v, "LineSegment", LineSegment);
  Field(v, "LineWidth", LineWidth);
  Field(v, "ConfirmThreshold", ConfirmThreshold);
  Field(v, "PressThreshold", PressThreshold);
}

bool XRRayInteractor::HasValidTarget() const { return validArea.Get() != nullptr; }

void XRRayInteractor::OnCreate() {
  if (!Controller) Controller = GetComponent<XRController>();
  // The arc writes up to SampleCount entries into `points`, which holds kMaxSamples, so later
  // changes must stay within this range too. Two points are the least that make a piece.
  SampleCount = std::clamp(SampleCount, 2, kMaxSamples);
  if (SceneObject* tmpl = LineSegment.Get()) {
    tmpl->SetActive(false);
    // n points are joined by n - 1 pieces: 30 samples need 29 copies. The number is fixed here,
    // and DrawLine draws no more pieces than there are copies.
    int pieces = LineType == eLineType::StraightLine ? 1 : SampleCount - 1;
    segments.reserve(static_cast<size_t>(pieces));
    // The pieces stay active (they hide with this object); unused ones are shrunk to nothing, as
    // showing and hiding objects every frame would cost allocations.
    for (int i = 0; i < pieces; ++i) {
      if (SceneObject* copy = GetWorld().Instantiate(*tmpl, &Object())) {
        // Shrunk before it is activated, so it does not appear at the template's size.
        copy->SetLocalScale(Vec3(0.0f));
        copy->SetActive(true);
        segments.push_back(copy->Ref());
      }
    }
  }
  ShowReticle(false, Vec3(0.0f));
}

void XRRayInteractor::OnEnable() {
  if (Mode != eMode::UI) return;
  PointerRegistry::For(GetWorld()).Add(this);
}

void XRRayInteractor::OnDisable() {
  if (PointerRegistry* registry = GetWorld().Get<PointerRegistry>()) registry->Remove(this);
  if (Mode == eMode::Teleport && aiming) {
    // The game hides the ray in the frame the stick comes back: that release confirms too.
    float deflection = 0.0f;
    // Uses the area and hit of the last cast, so it has to come before validArea is reset below.
    if (ReadStick(deflection) && deflection < ConfirmThreshold) Confirm();
  }
  aiming = false;
  validArea.Reset();
  hasHit = false;
  ShowReticle(false, Vec3(0.0f));
}

bool XRRayInteractor::ReadStick(float& deflection) const {
  XRController* c = Controller.Get();
  Vec2 stick;
  if (!c || !c->Device().TryGetThumbstick(stick)) return false;
  // Only the distance from the centre counts, not the direction: (0.6, 0.8) gives 1.0.
  deflection = glm::length(stick);
  return true;
}

void XRRayInteractor::OnUpdate() {
  if (Mode != eMode::Teleport) return;
  float deflection = 0.0f;
  bool haveStick = ReadStick(deflection);
  // Cast before the stick is judged, so a release confirms the point hit in this frame.
  CastTeleportRay();
  // With a threshold of 0.2, a deflection of 0.9 starts aiming, a later 0.1 confirms once, and
  // further frames at 0.1 do nothing. While the stick cannot be read, `aiming` keeps its value, so
  // a lost device does not trigger a teleport.
  if (haveStick && deflection >= ConfirmThreshold) {
    aiming = true;
  } else if (aiming && haveStick) {
    // Cleared before confirming: if the request disables this object, OnDisable will not confirm a
    // second time.
    aiming = false;
    Confirm();
  }
}

void XRRayInteractor::Confirm() {
  TeleportationArea* area = validArea.Get();
  // A release while the ray hits no area ends the aim without a teleport.
  if (!area) return;
  area->RequestTeleport(hit.Point, Object().Forward());
}

void XRRayInteractor::CastTeleportRay() {
  SamplePath();
  TeleportationArea* area = nullptr;
  if (hasHit && hit.Collider) {
    area = hit.Collider->Object().GetComponentInParent<TeleportationArea>();
    // A disabled area is no target, and the search does not go on to another one further up.
    if (area && !area->IsActiveAndEnabled()) area = nullptr;
  }
  validArea = area;
}

void XRRayInteractor::SamplePath() {
  const Vec3 o = Object().Position();
  const Vec3 f = Object().Forward();
  PhysicsWorld* physics = GetWorld().Get<PhysicsWorld>();
  hasHit = false;
  points[0] = o;
  pointCount = 1;
  auto cast = [&](Vec3 a, Vec3 b) {
    Vec3 d = b - a;
    float len = glm::length(d);
    // A zero length would divide by zero below. Without a physics world nothing is hit and the
    // full path is kept.
    if (!physics || len <= 0.0f) return false;
    return physics->Raycast(a, d / len, hit, len, RaycastMask, TriggerQuery::Ignore);
  };
  if (LineType == eLineType::StraightLine) {
    Vec3 end = o + f * MaxRaycastDistance;
    hasHit = cast(o, end);
    points[1] = hasHit ? hit.Point : end;
    pointCount = 2;
    return;
  }
  Vec3 previous = o;
  for (int k = 1; k < SampleCount; ++k) {
    float t = SampleSeconds * static_cast<float>(k);
    // Launch along the forward axis plus a fall of half the acceleration times t squared. With the
    // defaults, k = 5 gives t = 0.2 s: 1.6 m forward and about 0.2 m down.
    Vec3 p = o + f * (Velocity * t) + Vec3(0.0f, -0.5f * Acceleration * t * t, 0.0f);
    // Each chord between neighbouring samples is cast in turn, and the first hit ends the path
    // there. Fewer samples spaced further apart follow the arc more coarsely.
    if (cast(previous, p)) {
      hasHit = true;
      points[static_cast<size_t>(pointCount++)] = hit.Point;
      return;
    }
    points[static_cast<size_t>(pointCount++)] = p;
    previous = p;
  }
}

void XRRayInteractor::ShowReticle(bool show, Vec3 point) {
  SceneObject* r = Reticle.Get();
  if (!r) return;
  // World-aligned: the game turns an orientation marker below it about the vertical.
  if (show) r->SetPositionAndRotation(point, Identity());
  // Switched only on a change, as this runs every frame.
  if (r->ActiveSelf() != show) r->SetActive(show);
}

void XRRayInteractor::OnBeforeRender() {
  if (Mode == eMode::UI) {
    // The toolkit wrote this frame's hit (TryGetCurrentHitPosition) during the update.
    Vec3 o = Object().Position();
    Vec3 at;
    bool menuHit = TryGetCurrentHitPosition(at);
    points[0] = o;
    // Without a menu hit the line is drawn at its full reach.
    points[1] = menuHit ? at : o + Object().Forward() * MaxRaycastDistance;
    pointCount = 2;
    ShowReticle(menuHit, at);
  } else {
    ShowReticle(HasValidTarget(), hit.Point);
  }
  DrawLine();
}

void XRRayInteractor::DrawLine() {
  // Counts the copies used, not the points passed, so a piece too short to draw does not use up a
  // copy.
  size_t used = 0;
  for (int i = 0; i + 1 < pointCount && used < segments.size(); ++i) {
    SceneObject* s = segments[used].Get();
    if (!s) continue;
    Vec3 a = points[static_cast<size_t>(i)], b = points[static_cast<size_t>(i + 1)];
    Vec3 d = b - a;
    float len = glm::length(d);
    // Such a piece has no usable direction, and dividing by its length could blow up.
    if (len < 1e-5f) continue;
    Vec3 dir = d / len;
    // Within about 8 degrees of vertical, kUp is nearly parallel to the direction and would leave
    // the rotation undefined, so kForward takes its place.
    Vec3 up = std::fabs(dir.y) > 0.99f ? kForward : kUp;
    s->SetPositionAndRotation((a + b) * 0.5f, LookRotation(dir, up));
    // The box is centred between the two points and one unit long, so scaling z by the length
    // makes it reach both.
    s->SetLocalScale(Vec3(LineWidth, LineWidth, len));
    ++used;
  }
  // Clears what a longer path left behind in an earlier frame.
  for (size_t i = used; i < segments.size(); ++i)
    if (SceneObject* s = segments[i].Get()) s->SetLocalScale(Vec3(0.0f));
}

bool XRRayInteractor::PointerActive() const { return Mode == eMode::UI && IsActiveAndEnabled(); }
Vec3 XRRayInteractor::PointerOrigin() const { return Object().Position(); }
Vec3 XRRayInteractor::PointerDirection() const { return Object().Forward(); }

bool XRRayInteractor::PointerPressed() const {
  XRController* c = Controller.Get();
  float trigger = 0.0f;
  // A missing controller or unreadable trigger counts as not pressed. The result stays true for as
  // long as the trigger is held.
  return c && c->Device().TryGetTrigger(trigger) && trigger >= PressThreshold;
}

}  // namespace engine
