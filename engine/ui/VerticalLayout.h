// Stacks the children of its object from the top down, each as tall as its RectTransform's
// Size.y and as wide as the parent minus the padding; inactive children and children without a
// RectTransform take no room. With
// FitHeight the object's own height follows its content (lists inside scroll views: anchor the
// content to the top of the viewport, pivot y 1).
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/RectTransform.h"

namespace engine {

class VerticalLayout : public Component {
  CROQUET_COMPONENT(VerticalLayout, "VerticalLayout")
 public:
  float Spacing = 0.0f;
  float PaddingLeft = 0.0f;
  float PaddingRight = 0.0f;
  float PaddingTop = 0.0f;
  float PaddingBottom = 0.0f;
  bool FitHeight = false;

  /// Padding plus the heights of the active children and the spaces between them.
  float PreferredHeight() const;
  /// The rectangle of one child inside `parent`, `offset` below the top of the content (the
  /// heights and spaces of the children before it).
  UiRect ChildRect(const UiRect& parent, float offset, float height) const;

  void Reflect(FieldVisitor& v) override;
};

}  // namespace engine
