// A horizontal slider: a value between a minimum and a maximum, shown by a fill rectangle that
// grows from the left and a handle at the value. Pressing or dragging a ray over it sets the
// value from the point under the ray. Every value is clamped to the range (and rounded when
// whole numbers are asked for); the value-changed event fires only when the stored value
// actually changes, whoever changed it.
#pragma once

#include "engine/base/Event.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"

namespace engine {

class Slider : public Selectable {
  CROQUET_COMPONENT(Slider, "Slider")
 public:
  /// Its anchors are set so that it spans the left part of its parent up to the value.
  Ref<RectTransform> FillRect;
  /// Its anchors are set to the value's place in its parent.
  Ref<RectTransform> HandleRect;
  bool WholeNumbers = false;

  Event<float> OnValueChanged;

  float GetValue() const { return value; }
  /// Clamps (and rounds) `v`; raises OnValueChanged when the stored value changes.
  void SetValue(float v);
  /// Stores without raising the event.
  void SetValueWithoutNotify(float v);
  float MinValue() const { return minValue; }
  float MaxValue() const { return maxValue; }
  /// Changing the range clamps the value again (raising the event when it changes).
  void SetMinValue(float v);
  void SetMaxValue(float v);
  /// The value's place in the range, 0 to 1 (0 for an empty range).
  float NormalizedValue() const;

  void Reflect(FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  uint32_t ExtraPointerEvents() const override { return PointerEventBit(PointerEventType::Drag); }
  void OnSelectableEvent(PointerEventType type, const PointerEventData& data) override;

 private:
  float Conform(float v) const;
  void Store(float v, bool notify);
  void UpdateVisuals();

  float minValue = 0.0f;
  float maxValue = 1.0f;
  float value = 0.0f;
};

}  // namespace engine
