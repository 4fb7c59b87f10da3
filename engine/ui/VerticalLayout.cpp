/*
 * Computes the height of a vertical stack and the place of one child in it; the caller adds up the
 * offsets from child to child.
 */
#include "engine/ui/VerticalLayout.h"

#include "engine/scene/SceneObject.h"

namespace engine {

float VerticalLayout::PreferredHeight() const {
  float h = PaddingTop + PaddingBottom;
  int n = 0;
  for (SceneObject* child : Object().Children()) {
    if (!child->ActiveSelf() || child->IsDestroyed()) continue;
    const RectTransform* rt = child->GetComponent<RectTransform>();
    if (!rt) continue;  // children without a rectangle are not stacked
    h += rt->Size.y;
    ++n;
  }
  // Children of 30, 40 and 50 with spacing 10 and no padding need 120 + 20 = 140.
  if (n > 1) h += Spacing * static_cast<float>(n - 1);
  return h;
}

UiRect VerticalLayout::ChildRect(const UiRect& parent, float offset, float height) const {
  UiRect r;
  // Canvas y grows upwards, so the stack starts at Max.y and offsets are subtracted.
  r.Max = Vec2(parent.Max.x - PaddingRight, parent.Max.y - PaddingTop - offset);
  r.Min = Vec2(parent.Min.x + PaddingLeft, r.Max.y - height);
  return r;
}

void VerticalLayout::Reflect(FieldVisitor& v) {
  Field(v, "Spacing", Spacing);
  Field(v, "PaddingLeft", PaddingLeft);
  Field(v, "PaddingRight", PaddingRight);
  Field(v, "PaddingTop", PaddingTop);
  Field(v, "PaddingBottom", PaddingBottom);
  Field(v, "FitHeight", FitHeight);
}

}  // namespace engine
