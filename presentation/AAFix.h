// Steps the eye-texture resolution scale at start-up: the first frame draws at half
// resolution and every later one at full resolution; then the component removes itself.
#pragma once

#include "engine/scene/Component.h"

class AAFix : public engine::Component {
  CROQUET_COMPONENT(AAFix, "AAFix")
 protected:
  void OnStart() override { StartRoutine(Fix()); }

 private:
  engine::Routine Fix();
};
