// The start or end stick of a course: touched by the ball while it is the active part, it raises
// its passed event (again at every touch while active).
#pragma once

#include "course/PathPart.h"

namespace Level {

class Stick : public PathPart {
  CROQUET_COMPONENT(Stick, "Stick")
 public:
  void OnCollisionBegin(const engine::Collision& collision) override;
};

}  // namespace Level
