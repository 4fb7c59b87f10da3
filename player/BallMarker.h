// A small marker over the player's own ball while it is far from the player or hidden behind
// something, so that the ball is found again at a glance (on a headset and on a desktop). The
// marker is a canvas drawn over everything (no depth test) that hovers above the ball, turned
// to the camera and grown with distance so that it keeps its size in view.
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

class BallMarker : public engine::Component {
  CROQUET_COMPONENT(BallMarker, "BallMarker")
 public:
  /// The marker's object.
  engine::ObjectRef Marker;
  /// Metres from the head beyond which the marker shows.
  float FarDistance = 4.0f;
  /// Metres above the ball's centre.
  float Height = 0.3f;
  /// Metres at which the marker has its authored size; further away it grows with the distance.
  float SizeDistance = 4.0f;

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnLateUpdate() override;
};
