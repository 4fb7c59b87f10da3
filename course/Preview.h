// Turns a miniature of the course slowly about the vertical axis while the level waits to start.
#pragma once

#include <cstdint>

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace Level {

class Preview : public engine::Component {
  CROQUET_COMPONENT(Preview, "Preview")
 public:
  enum class eDirection : int32_t { Clockwise = 0, CounterClockwise = 1 };
  eDirection Direction = eDirection::Clockwise;
  /// Degrees per second of game time.
  float Speed = 2.0f;

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnUpdate() override;
};

}  // namespace Level

CROQUET_ENUM(Level::Preview::eDirection, "Clockwise", "CounterClockwise");
