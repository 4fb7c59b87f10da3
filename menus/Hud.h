// The in-game display: the hits and the time of the running level in 3D text, shown during play
// and hidden on pause, at the end and whenever no level is loaded.
#pragma once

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

  void OnLevelTransitionMessage(Messaging::Messages::LevelTransitionMessage& message);
  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  Messaging::Messenger messenger{this};
};

}  // namespace UI
