// A part of a course's path: the start stick, a goal or the end stick. Passing the active part
// raises its event; the path then activates the next part.
#pragma once

#include "engine/base/Event.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {
class ParticleEffect;
}

namespace Level {

class PathPart : public engine::Component {
  CROQUET_ABSTRACT_COMPONENT(PathPart, "PathPart")
 public:
  /// Raised when the ball passes the part while it is active.
  engine::Event<> OnPartPassed;
  /// Played (with the effects below it) when the part is passed; may be absent.
  engine::Ref<engine::ParticleEffect> VfxPassedEffect;
  /// The marker shown while the part is the active one.
  engine::ObjectRef ActivePlane;

  bool ActivePart() const { return activePart; }
  /// Stores the value and shows or hides the marker.
  void SetActivePart(bool active);
  /// Raises the event, plays the effect and the goal sound at the part's position.
  void RaisePassedEvent();

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  bool activePart = false;
};

}  // namespace Level
