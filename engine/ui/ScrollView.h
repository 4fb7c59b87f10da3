// A vertical scroll view: content taller than the viewport is moved up and down by the value of
// the vertical scroll bar (1 shows the top of the content, 0 its bottom) and clipped to the
// viewport. The viewport is the scroll view's own object or a direct child of it; give it
// ClipChildren. The content hangs from the viewport's top (anchors y 1, pivot y 1).
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Scrollbar.h"

namespace engine {

class ScrollView : public Component {
  CROQUET_COMPONENT(ScrollView, "ScrollView")
 public:
  Ref<RectTransform> Content;
  /// The scroll view's own rectangle when none.
  Ref<RectTransform> Viewport;
  Ref<Scrollbar> VerticalScrollbar;

  /// 1 at the top of the content, 0 at its bottom (the scroll bar's value when there is one).
  float VerticalNormalizedPosition() const;
  void SetVerticalNormalizedPosition(float v);

  void Reflect(FieldVisitor& v) override;

  // Internal to the canvas layout: places the content for this frame, given the scroll view's
  // own rectangle.
  void ArrangeContent(const UiRect& ownRect);

 private:
  float position = 1.0f;  // without a scroll bar
};

}  // namespace engine
