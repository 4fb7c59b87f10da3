// The in-game display: the hits and the time of the running level in 3D text, shown during play
// and hidden on pause, at the end and whenever no level is loaded. It stands a little below the
// view's middle (on the desktop below and to the left, clear of the resting hand).
#pragma once

#include <optional>

#include "core/Messaging/Messenger.h"
#include "engine/render/TextLabel.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace Messaging::Messages {
class LevelTransitionMessage;
}

namespace UI {

class Hud : public engine::Component {
  CROQUET_COMPONENT(Hud, "Hud")
 public:
  Hud();
  ~Hud() override;

  engine::Ref<engine::TextLabel> TextHits;
  engine::Ref<engine::TextLabel> TextTime;
  /// The display itself: shown during play, hidden otherwise.
  engine::ObjectRef InGameView;
  /// Where the display stands on the desktop, in place of its authored position: there the
  /// simulated hand rests straight ahead, under the eyes, with the racket below it, and the
  /// display goes down to the left of them.
  engine::Vec3 DesktopPosition{-0.45f, -0.42f, 0.0f};

  void OnLevelTransitionMessage(Messaging::Messages::LevelTransitionMessage& message);
  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  Messaging::Messenger messenger{this};
  std::optional<engine::Vec3> authoredPosition;
};

}  // namespace UI
