// The controls at a glance: a list of every control of the device in use (ControlWords) in front
// of the view, shown and hidden by a key on the desktop (F1). It is not a menu panel, so play goes
// on while it is shown.
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/UIText.h"

class ControlsOverlay : public engine::Component {
  CROQUET_COMPONENT(ControlsOverlay, "ControlsOverlay")
 public:
  /// The list's object, hidden at first; `Text` gets the list when it is shown.
  engine::ObjectRef Panel;
  engine::Ref<engine::UIText> Text;

  bool Shown() const;
  void SetShown(bool shown);

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnUpdate() override;
};
