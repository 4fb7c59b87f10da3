/*
 * Keeps a number inside a range and mirrors it in the anchors of two rectangles. Pointer input,
 * the setters and range changes end in Store, which conforms the value, updates the visuals and
 * raises the event only on a real change. The minimum may exceed the maximum: the slider then runs
 * backwards.
 */
#include "engine/ui/Slider.h"

#include <cmath>

#include "engine/scene/SceneObject.h"

namespace engine {

void Slider::OnCreate() {
  Selectable::OnCreate();
  value = Conform(value);
  UpdateVisuals();
}

float Slider::Conform(float v) const {
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = Clamp(v, lo, hi);
  if (WholeNumbers) v = std::round(v);
  return v;
}

void Slider::Store(float v, bool notify) {
  v = Conform(v);
  // Stopping on an unchanged value also lets a handler set the same value again without looping.
  if (v == value) return;
  value = v;
  UpdateVisuals();
  if (notify) OnValueChanged.Invoke(value);
}

void Slider::SetValue(float v) { Store(v, true); }
void Slider::SetValueWithoutNotify(float v) { Store(v, false); }

void Slider::SetMinValue(float v) {
  minValue = v;
  // Store returns early while the value stays the same, yet its place in the new range may have
  // moved, so the visuals are refreshed first.
  UpdateVisuals();
  Store(value, true);
}

void Slider::SetMaxValue(float v) {
  maxValue = v;
  UpdateVisuals();
  Store(value, true);
}

float Slider::NormalizedValue() const {
  const float span = maxValue - minValue;
  if (std::abs(span) < 1e-12f) return 0.0f;
  // A range from 10 to 0 with value 2.5 gives -7.5 / -10 = 0.75.
  return Clamp01((value - minValue) / span);
}

void Slider::UpdateVisuals() {
  const float t = NormalizedValue();
  if (RectTransform* fill = FillRect.Get()) {
    fill->AnchorMin = Vec2(0.0f, fill->AnchorMin.y);
    fill->AnchorMax = Vec2(t, fill->AnchorMax.y);
  }
  if (RectTransform* handle = HandleRect.Get()) {
    handle->AnchorMin = Vec2(t, handle->AnchorMin.y);
    handle->AnchorMax = Vec2(t, handle->AnchorMax.y);
  }
}

void Slider::OnSelectableEvent(PointerEventType type, const PointerEventData& data) {
  if (type != PointerEventType::Down && type != PointerEventType::Drag) return;
  const RectTransform* rt = Object().GetComponent<RectTransform>();
  if (!rt) return;
  const UiRect& r = rt->Rect();
  const float width = r.Size().x;
  if (width <= 0.0f) return;
  const float t = Clamp01((data.CanvasPosition.x - r.Min.x) / width);
  SetValue(minValue + (maxValue - minValue) * t);
}

void Slider::Reflect(FieldVisitor& v) {
  Selectable::Reflect(v);
  Field(v, "FillRect", FillRect);
  Field(v, "HandleRect", HandleRect);
  Field(v, "MinValue", minValue);
  Field(v, "MaxValue", maxValue);
  Field(v, "WholeNumbers", WholeNumbers);
  Field(v, "Value", value);
}

}  // namespace engine
