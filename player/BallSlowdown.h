// A marker component without behaviour; courses may carry it.
#pragma once

#include "engine/scene/Component.h"

class BallSlowdown : public engine::Component {
  CROQUET_COMPONENT(BallSlowdown, "BallSlowdown")
};
