// A headset and two controllers simulated from the desktop window's keyboard and mouse
// (WindowInput), so that the game can be played on a desktop. The controls (docs/controls.md):
//
//   Space (hold)       line up: stand behind the ball, the racket's head at it (taking the
//                      racket when the hand has none); moving the mouse turns the aim around
//                      the ball (Shift: finely)
//   left mouse         hold and pull the mouse back (towards you): draws the racket back, the
//                      longer the pull the harder the swing; let go to swing through the ball.
//                      A pull of less than 5 mm swings nothing. Also the active hand's trigger
//   right mouse drag   look around (lined up: only the head turns)
//   mouse wheel        over a menu list: scrolls it; otherwise raises or lowers the hand
//   W A S D            walk in the play area;  Q / E  turn by 45 degrees
//   Tab                switch the active hand (right at first)
//   G                  grip of the active hand, on or off (takes the racket, lets it go)
//   arrow keys         the active hand's thumbstick (turn the racket, aim a teleport)
//   R                  primary button of the active hand (take the stroke back)
//   M or Escape        menu button (left controller)
//   H                  take the headset off / put it on
// While a menu ray of the active hand is shown, that hand points where the mouse points, from
// just below the eyes, so the mouse cursor operates the menus. The window losing focus is the
// headset runtime losing input focus.
//
// The swing moves only the hand, along the aim at the ball's height: its speed through the ball
// grows in proportion to the pull, and it slows to a stop soon after the ball. The racket
// follows the hand as it does on a headset; nothing here touches the ball.
#pragma once

#include <optional>
#include <string>

#include "engine/xr/XRBackend.h"

namespace engine {

struct DesktopSwing;
struct WindowInput;

class SimulatedHeadset : public XRInputBackend {
 public:
  explicit SimulatedHeadset(std::string displayName = "oculus display") : displayName(std::move(displayName)) {}

  std::string_view Name() const override { return "simulated headset"; }
  std::string DisplayName() const override { return displayName; }
  void ReadFrame(World& world, XRFrameInput& frame) override;
  bool DesktopControls() const override { return true; }

  // Tuning, in metres, seconds and degrees.
  float EyeHeight = kStandingEyeHeight;
  float WalkSpeed = 1.2f;  // m/s
  float LookDegreesPerPixel = 0.15f;
  float AimDegreesPerPixel = 0.1f;     // lined up; a quarter of it with Shift
  float HandHeight = 0.895f;           // the active hand at rest: a standard racket just clears the lawn
  float HandReach = 0.45f;             // in front of the body
  float LineUpGap = 0.02f;             // m between the racket's face and the ball, lined up
  float LineUpPitch = 45.0f;           // degrees: the view when lining up (the ball and the lawn ahead)
  float LineUpSideView = 0.3f;         // m the head stands beside the racket's line, lined up
  float LineUpBackView = 0.15f;        // m it stands back
  float PullPerPixel = 0.0015f;        // m of pull per pixel the mouse moves back
  float MinPull = 0.005f;              // m: a shorter pull swings nothing
  float MaxPull = 0.45f;               // m
  float SwingSpeedMax = 3.5f;          // m/s through the ball for the longest pull (in proportion below)
  float SwingRamp = 0.15f;             // s of speeding up from the pulled-back hand
  float FollowThroughPerSpeed = 0.1f;  // m past the ball per m/s, slowing evenly to a stop
  float ReturnSpeed = 0.8f;            // m/s back to rest
  float BackswingPitch = 15.0f;        // degrees the racket tilts back at the longest pull
  float BackswingLift = 0.06f;         // m the hand rises at the longest pull
  float PointerDistance = 3.5f;        // m: the menu ray crosses the mouse's ray at this distance
  float MenuPitch = 8.0f;              // degrees: the view while a menu is shown (until it is found)
  float MenuFieldOfView = 34.0f;       // degrees: the view narrows onto a menu while it is shown
  float ScrollSecondsPerStep = 0.1f;   // a wheel step over a menu list pushes the stick this long

  // State, readable for tests.
  enum class Swing { Rest, DrawBack, Forward, Hold, Return };
  Swing SwingPhase() const { return swing; }
  bool RightHandActive() const { return rightActive; }
  bool GripOn(bool right) const { return grip[right ? 1 : 0]; }
  bool LinedUp() const { return linedUp; }
  /// m/s of the hand through the ball in the swing under way (or the last one).
  float SwingSpeed() const { return swingSpeed; }
  /// The hand's speed through the ball for a pull of `metres` (0 below MinPull).
  float SpeedForPull(float metres) const;

 private:
  void UpdateSwing(const WindowInput* in, float dt);
  /// The hand's offset along the aim `t` seconds into the forward swing (0: rest point).
  float ForwardOffset(float t) const;
  bool PointerMode(World& world) const;
  /// The middle of the menu shown (the largest canvas among the scene's objects).
  bool MenuCentre(World& world, Vec3& centre) const;
  /// Stands the body behind the ball of `aim`, the racket's head just short of it.
  void LineUp(World& world, const DesktopSwing& aim);
  void Publish(World& world, DesktopSwing& aim) const;
  /// The active hand's place at rest, in tracking space.
  Vec3 RestHand() const;

  std::string displayName;
  bool started = false;
  float yaw = 0.0f;      // degrees, the body (and the head, but for lookYaw)
  float lookYaw = 0.0f;  // degrees the head turns from the body, lined up
  float pitch = 40.0f;   // degrees: looking down at the racket and the ball before it
  Vec2 walk{0.0f};       // metres in tracking space (x, z)
  bool rightActive = true;
  bool grip[2] = {false, false};
  bool headsetOn = true;
  Swing swing = Swing::Rest;
  float offset = 0.0f;  // metres along the aim: negative drawn back, positive through
  float pulled = 0.0f;  // the pull of the swing under way
  float swingSpeed = 0.0f;
  float swingTime = 0.0f;  // seconds into the forward swing
  float holdTime = 0.0f;
  float pullStartY = 0.0f;  // the cursor's y where the pull began
  bool linedUp = false;
  bool aimStarted = false;          // the aim was set for the line-up under way
  bool regripping = false;          // the grip is let go for a frame to take the racket again
  bool regripped = false;           // a missing racket was taken again during this line-up
  std::optional<float> pendingYaw;  // the stance's turn, kept for the frame after the hand let go
  float heightTrim = 0.0f;          // metres the wheel moved the head from the ball's height, lined up
  float scrollLeft = 0.0f;          // seconds of stick push still owed to the wheel (signed)
  bool wasPointing = false;
  bool easing = false;
  float lookTarget = 40.0f;
  float playPitch = 40.0f;        // the view to go back to once the menu is gone
  float playFieldOfView = -1.0f;  // the camera's own, once seen
};

}  // namespace engine
