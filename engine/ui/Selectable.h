// The base of widgets a pointer operates (buttons, sliders, scroll bars): whether it can be
// used, and the tint it puts on its graphic while a ray hovers it, while it is pressed and while
// it cannot be used.
#pragma once

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/PointerEvents.h"

namespace engine {

class Selectable : public Component, public PointerHandler {
  CROQUET_ABSTRACT_COMPONENT(Selectable, "Selectable")
 public:
  bool Interactable = true;
  /// The graphic tinted for feedback; the one on the same object when none.
  Ref<Graphic> TargetGraphic;
  Color NormalColor{1.0f};
  Color HighlightedColor{0.85f, 0.92f, 1.0f, 1.0f};
  Color PressedColor{0.7f, 0.78f, 0.88f, 1.0f};
  Color DisabledColor{0.6f, 0.6f, 0.6f, 0.5f};

  void SetInteractable(bool value);
  bool IsHovered() const { return hoverCount > 0; }
  bool IsPressed() const { return pressCount > 0; }

  uint32_t HandledPointerEvents() const override;
  void OnPointerEvent(PointerEventType type, const PointerEventData& data) override;

  void Reflect(FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnDisable() override;
  /// What the kind does with a pointer event once the feedback is updated.
  virtual void OnSelectableEvent(PointerEventType, const PointerEventData&) {}
  virtual uint32_t ExtraPointerEvents() const { return 0; }
  void UpdateTint();

 private:
  int hoverCount = 0;  // several rays may hover at once
  int pressCount = 0;
};

}  // namespace engine
