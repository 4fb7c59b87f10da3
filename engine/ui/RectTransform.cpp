/*
 * Turns anchors, pivot, offset and size into a rectangle inside the parent's. Place only computes
 * it; the canvas walk stores the result through SetLayoutRect.
 */
#include "engine/ui/RectTransform.h"

#include "engine/scene/SceneObject.h"

namespace engine {

UiRect RectTransform::Place(const UiRect& parent) const {
  const Vec2 span = parent.Size();
  const Vec2 anchorLo = parent.Min + AnchorMin * span;
  const Vec2 anchorHi = parent.Min + AnchorMax * span;
  const Vec3 local = Object().LocalPosition();
  const Vec3 scale = Object().LocalScale();
  // Clamped before scaling too, or a negative size times a negative scale would turn positive.
  Vec2 size = glm::max((anchorHi - anchorLo) + Size, Vec2(0.0f)) * Vec2(scale.x, scale.y);
  size = glm::max(size, Vec2(0.0f));
  const Vec2 pivotPoint = anchorLo + (anchorHi - anchorLo) * Pivot + Position + Vec2(local.x, local.y);
  UiRect r;
  // For example, with the pivot point at (100, 50), Pivot (0, 1) and size (50, 20), the rectangle
  // runs from (100, 30) to (150, 50).
  r.Min = pivotPoint - size * Pivot;
  r.Max = r.Min + size;
  return r;
}

void RectTransform::Set(Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 position, Vec2 size) {
  AnchorMin = anchorMin;
  AnchorMax = anchorMax;
  Pivot = pivot;
  Position = position;
  Size = size;
}

void RectTransform::Reflect(FieldVisitor& v) {
  Field(v, "AnchorMin", AnchorMin);
  Field(v, "AnchorMax", AnchorMax);
  Field(v, "Pivot", Pivot);
  Field(v, "Position", Position);
  Field(v, "Size", Size);
  Field(v, "ClipChildren", ClipChildren);
}

}  // namespace engine
