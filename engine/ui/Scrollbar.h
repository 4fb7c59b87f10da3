// A vertical scroll bar: a value from 0 (bottom) to 1 (top), always kept within that range, and
// a handle whose share of the bar is Size. Dragging a ray over it moves the handle.
#pragma once

#include "engine/base/Event.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"

namespace engine {

class Scrollbar : public Selectable {
  CROQUET_COMPONENT(Scrollbar, "Scrollbar")
 public:
  /// Its vertical anchors are set to the handle's place in its parent.
  Ref<RectTransform> HandleRect;

  Event<float> OnValueChanged;

  float GetValue() const { return value; }
  /// Kept within 0 to 1; raises OnValueChanged when the stored value changes.
  void SetValue(float v);
  /// The handle's share of the bar, 0 to 1 (a scroll view sets it from its content).
  float GetSize() const { return size; }
  void SetSize(float s);

  void Reflect(FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  uint32_t ExtraPointerEvents() const override { return PointerEventBit(PointerEventType::Drag); }
  void OnSelectableEvent(PointerEventType type, const PointerEventData& data) override;

 private:
  void UpdateVisuals();
  float value = 1.0f;
  float size = 0.2f;
};

}  // namespace engine
