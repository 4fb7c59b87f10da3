/*
 * Counts the rays hovering and pressing a widget and turns the counts into one tint on its target
 * graphic. Counting goes on while the widget is not interactable, so the feedback is right once it
 * becomes usable; only the subclass's OnSelectableEvent is held back. Code that changes a count or
 * Interactable has to call UpdateTint afterwards.
 */
#include "engine/ui/Selectable.h"

#include "engine/scene/SceneObject.h"

namespace engine {

void Selectable::OnCreate() {
  if (!TargetGraphic) TargetGraphic = Object().GetComponent<Graphic>();
  UpdateTint();
}

void Selectable::OnDisable() {
  // A hidden widget comes back unhovered: the exits of the rays that left it may come later.
  hoverCount = 0;
  pressCount = 0;
  UpdateTint();
}

void Selectable::SetInteractable(bool value) {
  Interactable = value;
  UpdateTint();
}

uint32_t Selectable::HandledPointerEvents() const {
  return PointerEventBit(PointerEventType::Enter) | PointerEventBit(PointerEventType::Exit) |
         PointerEventBit(PointerEventType::Down) | PointerEventBit(PointerEventType::Up) | ExtraPointerEvents();
}

void Selectable::OnPointerEvent(PointerEventType type, const PointerEventData& data) {
  switch (type) {
    case PointerEventType::Enter: ++hoverCount; break;
    // Stops at zero because an exit may arrive after OnDisable has already cleared the count.
    case PointerEventType::Exit: hoverCount = hoverCount > 0 ? hoverCount - 1 : 0; break;
    case PointerEventType::Down: ++pressCount; break;
    case PointerEventType::Up: pressCount = pressCount > 0 ? pressCount - 1 : 0; break;
    default: break;
  }
  UpdateTint();
  if (Interactable) OnSelectableEvent(type, data);
}

void Selectable::UpdateTint() {
  Graphic* g = TargetGraphic.Get();
  if (!g) return;
  // The order sets the priority: disabled hides pressed, and pressed hides hovered, so a held
  // widget keeps its pressed colour while rays enter and leave.
  if (!Interactable) g->SetStateTint(DisabledColor);
  else if (pressCount > 0) g->SetStateTint(PressedColor);
  else if (hoverCount > 0) g->SetStateTint(HighlightedColor);
  else g->SetStateTint(NormalColor);
}

void Selectable::Reflect(FieldVisitor& v) {
  Field(v, "Interactable", Interactable);
  Field(v, "TargetGraphic", TargetGraphic);
  Field(v, "NormalColor", NormalColor);
  Field(v, "HighlightedColor", HighlightedColor);
  Field(v, "PressedColor", PressedColor);
  Field(v, "DisabledColor", DisabledColor);
}

}  // namespace engine
