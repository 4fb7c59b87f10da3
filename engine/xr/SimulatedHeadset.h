// A headset and two controllers simulated from the desktop window's keyboard and mouse
// (WindowInput), so that the game can be played on a desktop. The controls (docs/controls.md):
//
//   right mouse drag   look around (turns the head; the body turns with it)
//   W A S D            walk in the play area;  Q / E  turn by 45 degrees
//   Tab                switch the active hand (right at first)
//   G                  grip of the active hand, on or off (takes the racket, lets it go)
//   left mouse         hold: draw the active hand back along the view; release: swing it
//                      forward through its rest point (a longer draw swings faster); it is also
//                      the active hand's trigger
//   mouse wheel        raise or lower the active hand
//   arrow keys         the active hand's thumbstick (turn the racket, aim a teleport)
//   R                  primary button of the active hand (take the stroke back)
//   M or Escape        menu button (left controller)
//   H                  take the headset off / put it on
// While a menu ray of the active hand is shown, that hand points where the mouse points, from
// just below the eyes, so the mouse cursor operates the menus. The window losing focus is the
// headset runtime losing input focus.
#pragma once

#include <string>

#include "engine/xr/XRBackend.h"

namespace engine {

struct WindowInput;

class SimulatedHeadset : public XRInputBackend {
 public:
  explicit SimulatedHeadset(std::string displayName = "oculus display") : displayName(std::move(displayName)) {}

  std::string_view Name() const override { return "simulated headset"; }
  std::string DisplayName() const override { return displayName; }
  void ReadFrame(World& world, XRFrameInput& frame) override;
  bool DesktopControls() const override { return true; }

  // Tuning, in metres, seconds and degrees.
  float EyeHeight = 1.6f;
  float WalkSpeed = 1.2f;           // m/s
  float LookDegreesPerPixel = 0.15f;
  float HandHeight = 0.895f;        // the active hand at rest: a standard racket just clears the lawn
  float HandReach = 0.45f;          // in front of the body
  float MaxDrawBack = 0.45f;        // m
  float DrawBackSpeed = 0.9f;       // m/s
  float SwingSpeedMin = 0.5f;       // m/s, for the shortest draw
  float SwingSpeedMax = 2.5f;       // m/s, for a full draw
  float FollowThrough = 0.3f;       // m past the rest point
  float ReturnSpeed = 0.8f;         // m/s back to rest
  float PitchPerMetre = 33.0f;      // hand pitch while drawn back or swinging, degrees per metre
  float PointerDistance = 3.5f;     // m: the menu ray crosses the mouse's ray at this distance
  float MenuPitch = 8.0f;           // degrees: the view while a menu is shown

  // State, readable for tests.
  enum class Swing { Rest, DrawBack, Forward, Hold, Return };
  Swing SwingPhase() const { return swing; }
  bool RightHandActive() const { return rightActive; }
  bool GripOn(bool right) const { return grip[right ? 1 : 0]; }

 private:
  void UpdateSwing(const WindowInput* in, float dt);
  bool PointerMode(World& world) const;

  std::string displayName;
  bool started = false;
  float yaw = 0.0f;     // degrees, body and head
  float pitch = 40.0f;  // degrees: looking down at the racket and the ball before it
  Vec2 walk{0.0f};      // metres in tracking space (x, z)
  bool rightActive = true;
  bool grip[2] = {false, false};
  bool headsetOn = true;
  Swing swing = Swing::Rest;
  float offset = 0.0f;  // metres along the aim: negative drawn back, positive through
  float drawn = 0.0f;   // length of the last draw
  float holdTime = 0.0f;
  bool wasPointing = false;
  bool easing = false;
  float lookTarget = 40.0f;
  float playPitch = 40.0f;  // the view to go back to once the menu is gone
};

}  // namespace engine
