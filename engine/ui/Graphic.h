// The base of what a canvas draws (images and texts): a colour, whether rays stop on it, and the
// tint a selectable (button, slider) puts on it for hover and press feedback.
#pragma once

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/RectTransform.h"

namespace engine {

class RenderSystem;

/// What a graphic needs to draw itself: the canvas's plane-to-world matrix (canvas units) and
/// the clip rectangle of the scroll view it is in, if any.
struct UiDrawContext {
  RenderSystem* Renderer = nullptr;
  Mat4 CanvasToWorld{1.0f};
  bool Clip = false;
  UiRect ClipRect;
  bool DepthTest = true;
};

class Graphic : public Component {
  CROQUET_ABSTRACT_COMPONENT(Graphic, "Graphic")
 public:
  Color TintColor{1.0f};
  /// Rays stop on it (and its object receives the pointer's events).
  bool RaycastTarget = true;

  /// Whether a canvas point hits it (inside `rect`, the rectangle it was laid out in).
  virtual bool Hits(const UiRect& rect, Vec2 point) const { return rect.Contains(point); }
  virtual void Draw(const UiDrawContext& context, const UiRect& rect) const = 0;

  /// The feedback colour of a selectable, multiplied with TintColor.
  void SetStateTint(Color tint) { stateTint = tint; }
  Color DrawColor() const { return TintColor * stateTint; }

  void Reflect(FieldVisitor& v) override;

 private:
  Color stateTint{1.0f};
};

}  // namespace engine
