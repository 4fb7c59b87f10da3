/*
 * Keeps value and size within 0 to 1 and mirrors them in the handle's vertical anchors. Pointer
 * presses and drags go through SetValue, as calls from code do.
 */
#include "engine/ui/Scrollbar.h"

#include "engine/scene/SceneObject.h"

namespace engine {

void Scrollbar::OnCreate() {
  Selectable::OnCreate();
  // Reflect exposes these fields directly, bypassing the clamping setters.
  value = Clamp01(value);
  size = Clamp01(size);
  UpdateVisuals();
}

void Scrollbar::SetValue(float v) {
  v = Clamp01(v);
  // Stops repeat notifications, including from a handler that sets the same value again.
  if (v == value) return;
  value = v;
  UpdateVisuals();
  OnValueChanged.Invoke(value);
}

void Scrollbar::SetSize(float s) {
  s = Clamp01(s);
  if (s == size) return;
  size = s;
  UpdateVisuals();
}

void Scrollbar::UpdateVisuals() {
  RectTransform* handle = HandleRect.Get();
  if (!handle) return;
  // Value 0.5 and size 0.2 put the anchors at 0.4 and 0.6.
  const float bottom = value * (1.0f - size);
  handle->AnchorMin = Vec2(handle->AnchorMin.x, bottom);
  handle->AnchorMax = Vec2(handle->AnchorMax.x, bottom + size);
}

void Scrollbar::OnSelectableEvent(PointerEventType type, const PointerEventData& data) {
  if (type != PointerEventType::Down && type != PointerEventType::Drag) return;
  const RectTransform* rt = Object().GetComponent<RectTransform>();
  if (!rt) return;
  const UiRect& r = rt->Rect();
  const float travel = r.Size().y * (1.0f - size);
  // A handle filling the bar has no travel, and the division below would be by zero.
  if (travel <= 0.0f) return;
  const float handleHalf = r.Size().y * size * 0.5f;
  // Centres the handle on the ray: on a bar 100 high with size 0.2, a point 50 up gives (50 - 10)
  // / 80 = 0.5.
  SetValue((data.CanvasPosition.y - r.Min.y - handleHalf) / travel);
}

void Scrollbar::Reflect(FieldVisitor& v) {
  Selectable::Reflect(v);
  Field(v, "HandleRect", HandleRect);
  Field(v, "Value", value);
  Field(v, "Size", size);
}

}  // namespace engine
