#include "engine/xr/SimulatedHeadset.h"

#include <algorithm>
#include <cmath>

#include "engine/render/Camera.h"
#include "engine/render/WindowInput.h"
#include "engine/scene/World.h"
#include "engine/ui/PointerSource.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRRayInteractor.h"

namespace engine {

bool SimulatedHeadset::PointerMode(World& world) const {
  const PointerRegistry* registry = world.Get<PointerRegistry>();
  if (!registry) return false;
  const XRNode hand = rightActive ? XRNode::RightHand : XRNode::LeftHand;
  for (PointerSource* s : registry->Sources()) {
    auto* ray = dynamic_cast<XRRayInteractor*>(s);
    if (!ray || !ray->PointerActive()) continue;
    XRController* c = ray->Controller.Get();
    if (c && c->Node == hand) return true;
  }
  return false;
}

void SimulatedHeadset::UpdateSwing(const WindowInput* in, float dt) {
  const bool held = in && in->MouseButtonDown(0);
  switch (swing) {
    case Swing::Rest:
    case Swing::Hold:
    case Swing::Return:
      if (held) {
        swing = Swing::DrawBack;
        break;
      }
      if (swing == Swing::Hold) {
        holdTime += dt;
        if (holdTime >= 0.25f) swing = Swing::Return;
      } else if (swing == Swing::Return) {
        offset = offset > 0.0f ? std::max(0.0f, offset - ReturnSpeed * dt) : std::min(0.0f, offset + ReturnSpeed * dt);
        if (offset == 0.0f) swing = Swing::Rest;
      }
      break;
    case Swing::DrawBack:
      if (held) {
        offset = std::max(offset - DrawBackSpeed * dt, -MaxDrawBack);
      } else {
        drawn = std::max(0.0f, -offset);
        swing = Swing::Forward;
      }
      break;
    case Swing::Forward: {
      float f = MaxDrawBack > 0.0f ? drawn / MaxDrawBack : 1.0f;
      offset += (SwingSpeedMin + (SwingSpeedMax - SwingSpeedMin) * f) * dt;
      if (offset >= FollowThrough) {
        offset = FollowThrough;
        holdTime = 0.0f;
        swing = Swing::Hold;
      }
      break;
    }
  }
}

void SimulatedHeadset::ReadFrame(World& world, XRFrameInput& frame) {
  if (!started) {
    for (int n = 0; n < kXRNodeCount; ++n) frame.Devices[static_cast<size_t>(n)] = DefaultDeviceState(static_cast<XRNode>(n));
    started = true;
  }
  const WindowInput* in = world.Get<WindowInput>();
  const float dt = std::min(world.GetTime().UnscaledDeltaTime(), 0.1f);
  XRDeviceState& left = frame.Device(XRNode::LeftHand);
  XRDeviceState& right = frame.Device(XRNode::RightHand);
  XRDeviceState& head = frame.Device(XRNode::Head);

  Vec2 stick(0.0f);
  bool primary = false;
  bool menu = false;
  if (in) {
    if (in->MouseButtonDown(1)) {
      yaw += in->CursorDelta.x * LookDegreesPerPixel;
      pitch = Clamp(pitch + in->CursorDelta.y * LookDegreesPerPixel, -80.0f, 80.0f);
    }
    if (in->KeyPressed('Q')) yaw -= 45.0f;
    if (in->KeyPressed('E')) yaw += 45.0f;
    yaw = std::fmod(yaw, 360.0f);
    Quat body = AngleAxis(yaw, kUp);
    Vec3 forward = body * kForward, side = body * kRight;
    Vec3 step(0.0f);
    if (in->KeyDown('W')) step += forward;
    if (in->KeyDown('S')) step -= forward;
    if (in->KeyDown('D')) step += side;
    if (in->KeyDown('A')) step -= side;
    if (glm::length(step) > 0.0f) {
      step = glm::normalize(step) * (WalkSpeed * dt);
      walk += Vec2(step.x, step.z);
    }
    if (in->KeyPressed(Keys::Tab)) rightActive = !rightActive;
    if (in->KeyPressed('G')) grip[rightActive ? 1 : 0] = !grip[rightActive ? 1 : 0];
    if (in->KeyPressed('H')) headsetOn = !headsetOn;
    HandHeight = Clamp(HandHeight + in->Scroll.y * 0.02f, 0.3f, 1.7f);
    if (in->KeyDown(Keys::Right)) stick.x += 1.0f;
    if (in->KeyDown(Keys::Left)) stick.x -= 1.0f;
    if (in->KeyDown(Keys::Up)) stick.y += 1.0f;
    if (in->KeyDown(Keys::Down)) stick.y -= 1.0f;
    if (glm::length(stick) > 1.0f) stick = glm::normalize(stick);
    primary = in->KeyDown('R');
    menu = in->KeyDown('M') || in->KeyDown(Keys::Escape);
  }

  // A menu coming up turns the view up to it, and its going away back down to the racket, unless
  // the player looks around meanwhile.
  const bool pointing = PointerMode(world);
  if (pointing != wasPointing) {
    wasPointing = pointing;
    if (pointing) playPitch = pitch;
    lookTarget = pointing ? std::min(pitch, MenuPitch) : playPitch;
    easing = true;
  }
  if (in && in->MouseButtonDown(1)) easing = false;
  if (easing) {
    const float step = 150.0f * dt;
    pitch = std::abs(lookTarget - pitch) <= step ? lookTarget : pitch + (lookTarget > pitch ? step : -step);
    if (pitch == lookTarget) easing = false;
  }

  const Quat body = AngleAxis(yaw, kUp);
  const Vec3 feet(walk.x, 0.0f, walk.y);
  head.Position = feet + Vec3(0.0f, EyeHeight, 0.0f);
  head.Rotation = body * AngleAxis(pitch, kRight);

  XRDeviceState& active = rightActive ? right : left;
  XRDeviceState& other = rightActive ? left : right;
  const float otherSide = rightActive ? -1.0f : 1.0f;
  other.Position = feet + body * Vec3(otherSide * 0.25f, 0.9f, 0.15f);
  other.Rotation = body;
  other.Thumbstick = Vec2(0.0f);
  other.PrimaryButton = false;
  other.Trigger = 0.0f;

  if (pointing) {
    // The hand points along the mouse's ray through the view, crossing it PointerDistance ahead.
    Vec3 dirCamera = kForward;
    Camera* camera = Camera::Main(world);
    if (in && camera && in->FramebufferWidth > 0 && in->FramebufferHeight > 0) {
      float w = static_cast<float>(in->FramebufferWidth), h = static_cast<float>(in->FramebufferHeight);
      float x = 2.0f * in->CursorPosition.x / w - 1.0f, y = 1.0f - 2.0f * in->CursorPosition.y / h;
      float t = std::tan(camera->FieldOfView * 0.5f * kDegToRad);
      dirCamera = glm::normalize(Vec3(x * t * (w / h), y * t, 1.0f));
    }
    Vec3 target = head.Position + head.Rotation * dirCamera * PointerDistance;
    active.Position = head.Position + head.Rotation * Vec3(-otherSide * 0.08f, -0.15f, 0.15f);
    active.Rotation = LookRotation(target - active.Position, kUp);
  } else {
    UpdateSwing(in, dt);
    const float draw = std::max(0.0f, -offset);
    active.Position = feet + body * Vec3(0.0f, HandHeight + 0.2f * draw, HandReach + offset);
    active.Rotation = body * AngleAxis(-offset * PitchPerMetre, kRight);
  }
  active.Thumbstick = stick;
  active.PrimaryButton = primary;
  active.Trigger = in && in->MouseButtonDown(0) ? 1.0f : 0.0f;
  left.Grip = grip[0] ? 1.0f : 0.0f;
  right.Grip = grip[1] ? 1.0f : 0.0f;
  left.MenuButton = menu;

  frame.Headset.InputFocus = in ? in->Focused : true;
  frame.Headset.UserPresent = headsetOn;
  frame.Headset.VRFocus = true;
  frame.Headset.HeadsetPresent = true;
}

}  // namespace engine
