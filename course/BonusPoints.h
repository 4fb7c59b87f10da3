// A pickup on the course: when the ball rolls through its trigger it grants its points to the
// running level, plays the bonus sound and disappears.
#pragma once

#include <cstdint>

#include "core/Messaging/Messenger.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace Level {

class BonusPoints : public engine::Component {
  CROQUET_COMPONENT(BonusPoints, "BonusPoints")
 public:
  int32_t Points = 0;

  void OnTriggerEnter(engine::Collider& other) override;
  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnDestroy() override { messenger.Dispose(); }

 private:
  Messaging::Messenger messenger{this};
};

}  // namespace Level
