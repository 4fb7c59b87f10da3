#include "engine/xr/SimulatedHeadset.h"

#include <algorithm>
#include <cmath>

#include "engine/render/Camera.h"
#include "engine/render/WindowInput.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/PointerSource.h"
#include "engine/ui/UIInputModule.h"
#include "engine/xr/DesktopSwing.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRRayInteractor.h"
#include "engine/xr/XRRig.h"

namespace engine {
namespace {

Vec3 Flat(Vec3 v) {
  v.y = 0.0f;
  const float l = glm::length(v);
  return l > 1e-6f ? v / l : Vec3(0.0f);
}

/// Degrees about up that turn +z onto the flat direction `d`.
float YawOf(Vec3 d) { return std::atan2(d.x, d.z) * kRadToDeg; }

/// Tracking space in the world: the rig's camera offset node (none: the world itself).
struct TrackingSpace {
  Vec3 position{0.0f};
  Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  explicit TrackingSpace(World& world) {
    XRRig* rig = world.FindComponent<XRRig>();
    if (SceneObject* space = rig ? rig->CameraOffsetNode() : nullptr) {
      position = space->Position();
      rotation = space->Rotation();
    }
  }
  Vec3 ToWorld(Vec3 p) const { return position + rotation * p; }
  Vec3 FromWorld(Vec3 p) const { return glm::inverse(rotation) * (p - position); }
};

}  // namespace

bool SimulatedHeadset::MenuCentre(World& world, Vec3& centre) const {
  // The largest canvas drawn among the scene's objects (not an overlay): the menu.
  const UIInputModule* module = world.Get<UIInputModule>();
  if (!module) return false;
  float largest = 0.0f;
  for (const Canvas* canvas : module->Canvases()) {
    if (!canvas->DepthTest || !canvas->Object().ActiveInHierarchy()) continue;
    const float area = canvas->Size.x * canvas->Size.y * canvas->MetresPerUnit * canvas->MetresPerUnit;
    if (area <= largest) continue;
    largest = area;
    centre = canvas->Object().Position();
  }
  return largest > 0.0f;
}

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

float SimulatedHeadset::SpeedForPull(float metres) const {
  if (metres < MinPull || MaxPull <= 0.0f) return 0.0f;
  return SwingSpeedMax * std::min(metres, MaxPull) / MaxPull;
}

float SimulatedHeadset::ForwardOffset(float t) const {
  // Speeding up evenly from the pulled-back hand, at full speed through the ball, then slowing
  // evenly to a stop; in closed form, so that every frame rate moves the hand the same way.
  const float v = std::max(swingSpeed, 1e-3f);
  // Full speed until a little past where the face meets a lined-up ball (less for a slow tap,
  // whose push must end within the ball's contact window).
  const float contact = LineUpGap + std::min(0.01f, 0.05f * v);
  const float ramp = std::min(SwingRamp, 2.0f * (pulled + contact) / v);
  const float rampDistance = 0.5f * v * ramp;
  if (t < ramp) return -pulled + 0.5f * v * t * t / ramp;
  const float atContact = ramp + (pulled + contact - rampDistance) / v;
  if (t < atContact) return -pulled + rampDistance + v * (t - ramp);
  // A slow tap stops just past the ball: a head lingering there would touch the ball again once
  // the stroke has ended and play a second one.
  const float through = FollowThroughPerSpeed * v;
  const float stopping = 2.0f * through / v;
  const float s = std::min(t - atContact, stopping);
  return contact + v * s - 0.5f * (v / stopping) * s * s;
}

void SimulatedHeadset::UpdateSwing(const WindowInput* in, float dt) {
  const bool held = in && in->MouseButtonDown(0);
  switch (swing) {
    case Swing::Rest:
    case Swing::Hold:
    case Swing::Return:
      if (in && in->MouseButtonPressed(0) && held) {
        swing = Swing::DrawBack;
        pullStartY = in->CursorPosition.y;
        break;
      }
      if (swing == Swing::Hold) {
        holdTime += dt;
        if (holdTime >= std::clamp(0.5f * swingSpeed, 0.02f, 0.25f)) swing = Swing::Return;
      } else if (swing == Swing::Return) {
        offset = offset > 0.0f ? std::max(0.0f, offset - ReturnSpeed * dt) : std::min(0.0f, offset + ReturnSpeed * dt);
        if (offset == 0.0f) swing = Swing::Rest;
      }
      break;
    case Swing::DrawBack: {
      if (held) {
        const float pull = Clamp((in->CursorPosition.y - pullStartY) * PullPerPixel, 0.0f, MaxPull);
        // Back at once, forward only gently: shortening the pull must not strike the ball.
        offset = -pull < offset ? -pull : std::min(-pull, offset + 0.5f * dt);
        break;
      }
      pulled = std::max(0.0f, -offset);
      swingSpeed = SpeedForPull(pulled);
      if (swingSpeed <= 0.0f) {
        swing = Swing::Return;  // too short a pull: no swing
        break;
      }
      swingTime = 0.0f;
      linedUp = false;  // the stance ends with the stroke
      swing = Swing::Forward;
      break;
    }
    case Swing::Forward: {
      swingTime += dt;
      offset = ForwardOffset(swingTime);
      const float end = ForwardOffset(1e6f);
      if (offset >= end - 1e-6f) {
        offset = end;
        holdTime = 0.0f;
        swing = Swing::Hold;
      }
      break;
    }
  }
}

void SimulatedHeadset::LineUp(World& world, const DesktopSwing& aim) {
  const TrackingSpace space(world);
  const Quat body = AngleAxis(yaw, kUp);
  const Quat handWorld = space.rotation * body;
  const Vec3 along = Flat(handWorld * kForward);
  Vec3 head = aim.BallCentre - along * (aim.BallRadius + aim.HeadFace + LineUpGap);
  head.y = aim.BallCentre.y + heightTrim;
  const Vec3 hand = space.FromWorld(head - handWorld * aim.HeadInHand);
  HandHeight = hand.y;
  const Vec3 feet = hand - body * Vec3(0.0f, hand.y, HandReach);
  walk = Vec2(feet.x, feet.z);
}

Vec3 SimulatedHeadset::RestHand() const {
  return Vec3(walk.x, 0.0f, walk.y) + AngleAxis(yaw, kUp) * Vec3(0.0f, HandHeight, HandReach);
}

void SimulatedHeadset::Publish(World& world, DesktopSwing& aim) const {
  const TrackingSpace space(world);
  aim.LinedUp = linedUp;
  aim.AimDirection = Flat(space.rotation * (AngleAxis(yaw, kUp) * kForward));
  aim.Pulling = swing == Swing::DrawBack;
  aim.Swinging = swing == Swing::Forward;
  aim.PullMetres = swing == Swing::DrawBack                          ? std::max(0.0f, -offset)
                   : swing == Swing::Forward || swing == Swing::Hold ? pulled
                                                                     : 0.0f;
  aim.Pull = MaxPull > 0.0f ? aim.PullMetres / MaxPull : 0.0f;
}

void SimulatedHeadset::ReadFrame(World& world, XRFrameInput& frame) {
  if (!started) {
    for (int n = 0; n < kXRNodeCount; ++n) frame.Devices[static_cast<size_t>(n)] = DefaultDeviceState(static_cast<XRNode>(n));
    started = true;
  }
  DesktopSwing* aim = world.Get<DesktopSwing>();
  if (!aim) aim = &world.Emplace<DesktopSwing>();
  WindowInput* in = world.Get<WindowInput>();
  const float dt = std::min(world.GetTime().UnscaledDeltaTime(), 0.1f);
  XRDeviceState& left = frame.Device(XRNode::LeftHand);
  XRDeviceState& right = frame.Device(XRNode::RightHand);
  XRDeviceState& head = frame.Device(XRNode::Head);
  const bool pointing = PointerMode(world);
  // In play the mouse turns the aim and pulls the racket back without meeting the screen's edge;
  // over a menu it is the pointer again, where it was.
  if (in) in->CursorLockWanted = !pointing && in->Focused;
  const int hand = rightActive ? 1 : 0;
  // A menu takes the racket, and a grip held through it must be let go and pressed again before
  // a racket comes (a tutorial page lets grips work). A key does not stay held as a hand does:
  // while a menu is shown, the grip of a hand that the game says holds no racket lets go, so the
  // next G, or Space, takes the racket again.
  if (pointing && wasPointing)
    for (int h = 0; h < 2; ++h)
      if (grip[h] && !aim->RacketInHand[h]) grip[h] = false;

  Vec2 stick(0.0f);
  bool primary = false;
  bool menu = false;
  bool lineUp = false;
  if (in) {
    const bool looking = in->MouseButtonDown(1);
    if (looking) {
      (linedUp ? lookYaw : yaw) += in->CursorDelta.x * LookDegreesPerPixel;
      pitch = Clamp(pitch + in->CursorDelta.y * LookDegreesPerPixel, -80.0f, 80.0f);
    }
    const bool turned = in->KeyPressed('Q') || in->KeyPressed('E');
    if (in->KeyPressed('Q')) yaw -= 45.0f;
    if (in->KeyPressed('E')) yaw += 45.0f;
    Quat body = AngleAxis(yaw, kUp);
    Vec3 forward = body * kForward, side = body * kRight;
    Vec3 step(0.0f);
    if (in->KeyDown('W')) step += forward;
    if (in->KeyDown('S')) step -= forward;
    if (in->KeyDown('D')) step += side;
    if (in->KeyDown('A')) step -= side;
    const bool walked = glm::length(step) > 0.0f;
    if (walked) {
      step = glm::normalize(step) * (WalkSpeed * dt);
      walk += Vec2(step.x, step.z);
    }
    if (in->KeyPressed(Keys::Tab)) rightActive = !rightActive;
    // Moving on leaves the stance; the head turns with the body again.
    if ((turned || walked || in->KeyPressed(Keys::Tab)) && (linedUp || lookYaw != 0.0f)) {
      linedUp = false;
      yaw += lookYaw;
      lookYaw = 0.0f;
    }
    yaw = std::fmod(yaw, 360.0f);
    if (in->KeyPressed('G')) grip[hand] = !grip[hand];
    if (in->KeyPressed('H')) headsetOn = !headsetOn;
    if (pointing) scrollLeft += in->Scroll.y * ScrollSecondsPerStep;
    else if (linedUp) heightTrim = Clamp(heightTrim + in->Scroll.y * 0.01f, -0.1f, 0.1f);
    else HandHeight = Clamp(HandHeight + in->Scroll.y * 0.02f, 0.3f, 1.7f);
    if (in->KeyDown(Keys::Right)) stick.x += 1.0f;
    if (in->KeyDown(Keys::Left)) stick.x -= 1.0f;
    if (in->KeyDown(Keys::Up)) stick.y += 1.0f;
    if (in->KeyDown(Keys::Down)) stick.y -= 1.0f;
    if (glm::length(stick) > 1.0f) stick = glm::normalize(stick);
    // A tap that went down and up between two frames still counts as a press for a frame.
    auto held = [in](int key) { return in->KeyDown(key) || in->KeyPressed(key); };
    primary = held('R');
    menu = held('M') || held(Keys::Escape);

    lineUp = in->KeyDown(Keys::Space) && !pointing;
    if (lineUp) {
      bool jumped = false;
      if (aim->BallReady && swing == Swing::Rest) {
        // Only stepping up to the ball moves the hand far; the mouse then turns the stance about
        // the ball, the racket's head staying just behind it.
        const bool stepping = !aimStarted || pendingYaw.has_value();
        const Vec3 before = RestHand();
        const Vec2 walkBefore = walk;
        const float heightBefore = HandHeight, yawBefore = yaw;
        if (pendingYaw) {
          yaw = *pendingYaw;
          pendingYaw.reset();
        }
        if (!aimStarted) {
          // The first aim points where the course goes on; the mouse turns it from there.
          aimStarted = true;
          heightTrim = 0.0f;
          yaw += lookYaw;
          lookYaw = 0.0f;
          if (aim->HasNextTarget) {
            const Vec3 d = Flat(TrackingSpace(world).FromWorld(aim->NextTarget) - TrackingSpace(world).FromWorld(aim->BallCentre));
            if (d != Vec3(0.0f)) yaw = YawOf(d);
          }
          lookTarget = LineUpPitch;
          easing = true;
        } else if (!looking) {
          const bool fine = in->KeyDown(Keys::LeftShift) || in->KeyDown(Keys::RightShift);
          yaw += in->CursorDelta.x * AimDegreesPerPixel * (fine ? 0.25f : 1.0f);
        }
        LineUp(world, *aim);
        linedUp = true;
        jumped = stepping && glm::length(RestHand() - before) > 0.05f;
        if (jumped && grip[hand] && aim->RacketInHand[hand] && !regripping) {
          // A racket carried along would sweep through the ball on its way to the new stance:
          // the hand lets go first, where it is, and moves in the next frame.
          pendingYaw = yaw;
          walk = walkBefore;
          HandHeight = heightBefore;
          yaw = yawBefore;
        }
      }
      // The racket comes with the line-up. A stance that jumps, or a grip that is on without a
      // racket (it went with a menu), lets go for a frame and takes it again: the racket appears
      // in the hand where it stands.
      if (regripping) {
        grip[hand] = true;
        regripping = false;
      } else if (grip[hand] && swing == Swing::Rest && (jumped || (!aim->RacketInHand[hand] && !regripped))) {
        grip[hand] = false;
        regripping = true;
        regripped = !aim->RacketInHand[hand];
      } else {
        grip[hand] = true;
      }
    } else {
      aimStarted = false;
      regripped = false;
    }
  }
  // The wheel over a menu list pushes the stick for a moment per step, as a thumbstick scrolls.
  if (scrollLeft != 0.0f) {
    stick.y = Clamp(stick.y + (scrollLeft > 0.0f ? 1.0f : -1.0f), -1.0f, 1.0f);
    scrollLeft = scrollLeft > 0.0f ? std::max(0.0f, scrollLeft - dt) : std::min(0.0f, scrollLeft + dt);
  }
  if (!pointing && scrollLeft != 0.0f) scrollLeft = 0.0f;

  // A menu coming up turns the view up to it, and its going away back down to the racket, unless
  // the player looks around meanwhile.
  if (pointing != wasPointing) {
    wasPointing = pointing;
    if (pointing) playPitch = pitch;
    lookTarget = pointing ? std::min(pitch, MenuPitch) : playPitch;
    easing = true;
  }
  // A menu is a small thing 4 m away on a desktop's screen: the view narrows onto it while it is
  // shown, turned to its middle, so that its texts can be read and its buttons hit.
  Camera* camera = Camera::Main(world);
  if (camera) {
    if (playFieldOfView < 0.0f) playFieldOfView = camera->FieldOfView;
    const float want = pointing ? MenuFieldOfView : playFieldOfView;
    const float step = 120.0f * dt;
    const float fov = camera->FieldOfView;
    camera->FieldOfView = std::abs(want - fov) <= step ? want : fov + (want > fov ? step : -step);
    Vec3 middle;
    if (pointing && easing && MenuCentre(world, middle)) {
      const Vec3 to = middle - camera->Object().Position();
      lookTarget = std::atan2(-to.y, std::sqrt(to.x * to.x + to.z * to.z)) * kRadToDeg;
    }
  }
  if (in && in->MouseButtonDown(1)) easing = false;
  if (easing) {
    const float step = 150.0f * dt;
    pitch = std::abs(lookTarget - pitch) <= step ? lookTarget : pitch + (lookTarget > pitch ? step : -step);
    if (pitch == lookTarget && !pointing) easing = false;
  }

  const Quat body = AngleAxis(yaw, kUp);
  const Vec3 feet(walk.x, 0.0f, walk.y);
  // Lined up, the head stands a little to the side of the racket and back, so that the hand
  // and the racket do not hide the ball and the line ahead of it.
  const Vec3 lean = linedUp || aimStarted ? Vec3((rightActive ? -1.0f : 1.0f) * LineUpSideView, 0.0f, -LineUpBackView) : Vec3(0.0f);
  head.Position = feet + Vec3(0.0f, EyeHeight, 0.0f) + body * lean;
  head.Rotation = AngleAxis(yaw + lookYaw, kUp) * AngleAxis(pitch, kRight);

  XRDeviceState& active = rightActive ? right : left;
  XRDeviceState& other = rightActive ? left : right;
  const float otherSide = rightActive ? -1.0f : 1.0f;
  other.Position = feet + body * (lean + Vec3(otherSide * 0.25f, 0.9f, -0.1f));  // out of view, by the body
  other.Rotation = body;
  other.Thumbstick = Vec2(0.0f);
  other.PrimaryButton = false;
  other.Trigger = 0.0f;

  if (pointing) {
    // The hand points along the mouse's ray through the view, crossing it PointerDistance ahead.
    Vec3 dirCamera = kForward;
    if (in && camera && in->FramebufferWidth > 0 && in->FramebufferHeight > 0) {
      float w = static_cast<float>(in->FramebufferWidth), h = static_cast<float>(in->FramebufferHeight);
      float x = 2.0f * in->CursorPosition.x / w - 1.0f, y = 1.0f - 2.0f * in->CursorPosition.y / h;
      float t = std::tan(camera->FieldOfView * 0.5f * kDegToRad);
      dirCamera = glm::normalize(Vec3(x * t * (w / h), y * t, 1.0f));
    }
    Vec3 target = head.Position + head.Rotation * dirCamera * PointerDistance;
    active.Position = head.Position + head.Rotation * Vec3(-otherSide * 0.08f, -0.15f, 0.15f);
    active.Rotation = LookRotation(target - active.Position, kUp);
    // The idle hand hangs down: its menu ray points to the floor by the feet, out of view,
    // instead of crossing the view to the menu.
    other.Rotation = body * AngleAxis(90.0f, kRight);
  } else {
    UpdateSwing(in, dt);
    // The racket tilts back and rises a little on a long pull, and hangs straight again over the
    // last 5 cm before the ball, so that it meets the ball moving level at the swing's speed.
    const float draw = std::max(0.0f, -offset);
    const float u = MaxPull > 0.05f ? Clamp((draw - 0.05f) / (MaxPull - 0.05f), 0.0f, 1.0f) : 0.0f;
    const float s = u * u * (3.0f - 2.0f * u);
    active.Position = feet + body * Vec3(0.0f, HandHeight + BackswingLift * s, HandReach + offset);
    active.Rotation = body * AngleAxis(BackswingPitch * s, kRight);
  }
  active.Thumbstick = stick;
  active.PrimaryButton = primary;
  active.Trigger = in && (in->MouseButtonDown(0) || in->MouseButtonPressed(0)) ? 1.0f : 0.0f;
  left.Grip = grip[0] ? 1.0f : 0.0f;
  right.Grip = grip[1] ? 1.0f : 0.0f;
  left.MenuButton = menu;

  frame.Headset.InputFocus = in ? in->Focused : true;
  frame.Headset.UserPresent = headsetOn;
  frame.Headset.VRFocus = true;
  frame.Headset.HeadsetPresent = true;
  Publish(world, *aim);
  aim->Aiming = lineUp && aim->BallReady;
}

}  // namespace engine
