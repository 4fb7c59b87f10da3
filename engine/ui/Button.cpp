/*
 * Raises OnClick from code or from a pointer; Click tests Interactable itself, while
 * Selectable::OnPointerEvent has already tested it for pointer events.
 */
#include "engine/ui/Button.h"

namespace engine {

void Button::Click() {
  if (Interactable && IsActiveAndEnabled()) OnClick.Invoke();
}

void Button::OnSelectableEvent(PointerEventType type, const PointerEventData&) {
  if (type == PointerEventType::Click && IsActiveAndEnabled()) OnClick.Invoke();
}

}  // namespace engine
