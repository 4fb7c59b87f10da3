// A world-space canvas: a rectangle of Size canvas units centred on its object, lying in the
// object's x-y plane (x right, y up) and readable from the side the object's +z axis points away
// from, MetresPerUnit metres per canvas unit. Every frame, just before the view is drawn, it
// lays out the widgets below it (RectTransform, VerticalLayout, ScrollView) and draws their
// graphics in hierarchy order, later ones over earlier ones, through the renderer's quads and
// text runs. Rays reach it through the input module (UIInputModule).
#pragma once

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/RectTransform.h"

namespace engine {

class Graphic;
class RenderSystem;
class ScrollView;
class VerticalLayout;

class Canvas : public Component {
  CROQUET_COMPONENT(Canvas, "Canvas")
 public:
  Vec2 Size{1000.0f, 1000.0f};
  float MetresPerUnit = 0.001f;
  /// Off: drawn over the scene (an overlay).
  bool DepthTest = true;

  /// The canvas's own rectangle, centred on its object.
  UiRect Rect() const { return {-Size * 0.5f, Size * 0.5f}; }
  /// Canvas units to world.
  Mat4 CanvasToWorld() const;
  Vec3 CanvasToWorldPoint(Vec2 p) const { return MultiplyPoint(CanvasToWorld(), Vec3(p, 0.0f)); }
  /// Where a ray meets the canvas's plane (from either side): the canvas point and the distance
  /// along the normalised ray. False when the ray runs parallel, points away, or stops earlier.
  bool IntersectPlane(Vec3 origin, Vec3 direction, float maxDistance, Vec2& point, float& distance) const;
  /// The topmost raycast target under a canvas point (inside the clip of its scroll view), or
  /// null. Lays the widgets out first.
  SceneObject* HitTest(Vec2 point);
  /// Lays out every widget below the canvas now.
  void Layout();
  /// Lays out and draws.
  void Draw(RenderSystem& renderer);

  void Reflect(FieldVisitor& v) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnBeforeRender() override;

 private:
  template <class F>
  void WalkObject(SceneObject& object, const UiRect& rect, bool clip, const UiRect& clipRect, F& visit);
  template <class F>
  void Walk(F& visit);
};

}  // namespace engine
