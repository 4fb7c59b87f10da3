// The rectangle of a widget on a canvas, in canvas units (x right, y up), laid out inside its
// parent's rectangle the usual way: two anchors in the parent (0..1 each axis), a pivot in the
// widget (0..1), the pivot's offset from the anchors' reference point and a size that is added
// to the anchors' span. With both anchors equal, Size is the widget's size; with AnchorMin (0, 0)
// and AnchorMax (1, 1) and Size (0, 0) the widget fills its parent.
//
// The object's local position (x, y) adds to Position, and its local scale (x, y) scales the
// rectangle about its pivot; local rotation is ignored on canvases. Objects without a
// RectTransform take their parent's rectangle.
#pragma once

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {

/// An axis-aligned rectangle in canvas units.
struct UiRect {
  Vec2 Min{0.0f};
  Vec2 Max{0.0f};

  Vec2 Size() const { return Max - Min; }
  Vec2 Center() const { return (Min + Max) * 0.5f; }
  bool Contains(Vec2 p) const { return p.x >= Min.x && p.x <= Max.x && p.y >= Min.y && p.y <= Max.y; }
  bool Empty() const { return !(Min.x < Max.x && Min.y < Max.y); }
  static UiRect Intersect(const UiRect& a, const UiRect& b) { return {glm::max(a.Min, b.Min), glm::min(a.Max, b.Max)}; }
  bool operator==(const UiRect&) const = default;
};

class RectTransform : public Component {
  CROQUET_COMPONENT(RectTransform, "RectTransform")
 public:
  Vec2 AnchorMin{0.5f};
  Vec2 AnchorMax{0.5f};
  Vec2 Pivot{0.5f};
  /// Offset of the pivot from the anchors' reference point, canvas units.
  Vec2 Position{0.0f};
  /// Added to the span of the anchors, canvas units.
  Vec2 Size{100.0f};
  /// Children are drawn and hit only inside this rectangle (lists in scroll views).
  bool ClipChildren = false;

  /// Where this rectangle lies inside `parent`.
  UiRect Place(const UiRect& parent) const;
  /// The rectangle the last layout pass gave it (canvas units); empty before the first.
  const UiRect& Rect() const { return rect; }

  /// Sets anchors, pivot, position and size at once.
  void Set(Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 position, Vec2 size);

  void Reflect(FieldVisitor& v) override;

  // Internal to the canvas layout.
  void SetLayoutRect(const UiRect& r) { rect = r; }

 private:
  UiRect rect;
};

}  // namespace engine
