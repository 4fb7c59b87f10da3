// A stand-in for a tracked hand: moves its scene object along a scripted straight swing, once per
// frame before the frame runs (PlayerWorld::Frames calls Advance), where the tracking pose is
// read. The racket's bodies then follow the hand in that frame's physics steps, exactly as with a
// real controller.
//
// Profile along Direction: from rest, constant acceleration for RampSeconds up to Speed, Speed
// for CruiseDistance metres, constant deceleration back to rest over RampSeconds.
#pragma once

#include <algorithm>

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

struct Swing {
  engine::Vec3 Start{0.0f};
  /// Unit direction of travel.
  engine::Vec3 Direction{0.0f, 0.0f, 1.0f};
  /// m/s while cruising.
  float Speed = 1.0f;
  float RampSeconds = 0.15f;
  /// m at full speed.
  float CruiseDistance = 0.5f;

  float RampDistance() const { return 0.5f * Speed * RampSeconds; }
  float Length() const { return 2.0f * RampDistance() + CruiseDistance; }
  float Duration() const { return 2.0f * RampSeconds + CruiseDistance / Speed; }
  /// Metres along Direction after t seconds.
  float DistanceAt(float t) const {
    t = std::clamp(t, 0.0f, Duration());
    float accel = Speed / RampSeconds;
    if (t < RampSeconds) return 0.5f * accel * t * t;
    float cruiseEnd = RampSeconds + CruiseDistance / Speed;
    if (t < cruiseEnd) return RampDistance() + Speed * (t - RampSeconds);
    float left = Duration() - t;
    return Length() - 0.5f * accel * left * left;
  }
};

class TestHand : public engine::Component {
  CROQUET_COMPONENT(TestHand, "TestHand")
 public:
  /// Puts the hand at the swing's start now and runs the swing from the next frame on.
  void Begin(const Swing& swing) {
    this->swing = swing;
    startTime = GetWorld().GetTime().Now();
    running = true;
    Object().SetPosition(swing.Start);
  }
  bool Running() const { return running; }
  const Swing& Current() const { return swing; }

  /// Puts the hand where the swing has it at game time `seconds` (the coming frame's).
  void Advance(double seconds) {
    if (!running) return;
    float t = static_cast<float>(seconds - startTime);
    Object().SetPosition(swing.Start + swing.Direction * swing.DistanceAt(t));
    if (t >= swing.Duration()) running = false;
  }

 private:
  Swing swing;
  double startTime = 0.0;
  bool running = false;
};
