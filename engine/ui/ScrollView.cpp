/*
 * Scrolls by writing the content's Position.y before the canvas places the children. The scroll
 * bar holds the scroll state when there is one; otherwise position does.
 */
#include "engine/ui/ScrollView.h"

#include "engine/scene/SceneObject.h"
#include "engine/ui/VerticalLayout.h"

namespace engine {

float ScrollView::VerticalNormalizedPosition() const {
  if (const Scrollbar* bar = VerticalScrollbar.Get()) return bar->GetValue();
  return position;
}

void ScrollView::SetVerticalNormalizedPosition(float v) {
  if (Scrollbar* bar = VerticalScrollbar.Get()) bar->SetValue(v);
  else position = Clamp01(v);
}

void ScrollView::ArrangeContent(const UiRect& ownRect) {
  RectTransform* content = Content.Get();
  if (!content) return;
  UiRect viewport = ownRect;
  // A child viewport has not been laid out yet in this pass, so its rectangle is computed here.
  if (const RectTransform* vp = Viewport.Get(); vp && &vp->Object() != &Object()) viewport = vp->Place(ownRect);
  const VerticalLayout* layout = content->Object().GetComponent<VerticalLayout>();
  const float contentHeight = layout && layout->FitHeight ? layout->PreferredHeight() : content->Size.y;
  const float viewHeight = viewport.Size().y;
  const float overflow = contentHeight - viewHeight;
  const float v = VerticalNormalizedPosition();
  // Content 500 high in a view of 200 overflows by 300: v = 1 gives 0, 0.5 gives 150 and 0 lifts
  // it by 300 to show the bottom.
  content->Position.y = overflow > 0.0f ? overflow * (1.0f - v) : 0.0f;
  if (Scrollbar* bar = VerticalScrollbar.Get())
    bar->SetSize(contentHeight > 0.0f ? std::min(1.0f, viewHeight / contentHeight) : 1.0f);
}

void ScrollView::Reflect(FieldVisitor& v) {
  Field(v, "Content", Content);
  Field(v, "Viewport", Viewport);
  Field(v, "VerticalScrollbar", VerticalScrollbar);
}

}  // namespace engine
