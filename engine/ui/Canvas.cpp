/*
 * Lays out the widget tree, draws it and finds what a point hits, all through one depth-first walk
 * that takes a visitor. An object's graphics are visited before its children, so drawing order and
 * hit order agree. Because layout happens inside the walk, HitTest and Draw refresh the rectangles
 * themselves and need no earlier Layout call. Enabling the canvas registers it with the world's
 * input module, and disabling or destroying it takes it out again.
 */
#include "engine/ui/Canvas.h"

#include <cmath>

#include "engine/render/RenderSystem.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/UIInputModule.h"
#include "engine/ui/VerticalLayout.h"

namespace engine {

namespace {

// Null when the component is of another type, disabled or already destroyed, so callers need a
// single test.
template <class T>
T* IfEnabled(Component* c) {
  T* t = dynamic_cast<T*>(c);
  return t && t->Enabled() && !t->IsDestroyed() ? t : nullptr;
}

}  // namespace

// The scale applies first: at 0.001 metres per unit, canvas point (500, 0) becomes 0.5 m along the
// object's x axis before the object's own transform.
Mat4 Canvas::CanvasToWorld() const { return Object().LocalToWorld() * glm::scale(Mat4(1.0f), Vec3(MetresPerUnit)); }

bool Canvas::IntersectPlane(Vec3 origin, Vec3 direction, float maxDistance, Vec2& point, float& distance) const {
  const float len = glm::length(direction);
  if (len < 1e-9f) return false;
  const Vec3 d = direction / len;
  const Vec3 n = Object().Forward();
  const float denom = glm::dot(d, n);
  if (std::abs(denom) < 1e-6f) return false;
  // With d at unit length, t is a distance in world units and can be compared with maxDistance; a
  // negative t means the plane lies behind the origin.
  const float t = glm::dot(Object().Position() - origin, n) / denom;
  if (t < 0.0f || t > maxDistance) return false;
  const Vec3 local = MultiplyPoint(InverseAffine(CanvasToWorld()), origin + d * t);
  point = Vec2(local.x, local.y);
  distance = t;
  return true;
}

template <class F>
void Canvas::WalkObject(SceneObject& object, const UiRect& rect, bool clip, const UiRect& clipRect, F& visit) {
  const RectTransform* ownRect = nullptr;
  const VerticalLayout* layout = nullptr;
  ScrollView* scroll = nullptr;
  for (size_t i = 0; i < object.ComponentCount(); ++i) {
    Component* c = object.ComponentAt(i);
    // Graphics are visited during this scan, with the clip inherited from above. A RectTransform
    // counts even when disabled, whereas layouts and scroll views must be enabled.
    if (auto* g = IfEnabled<Graphic>(c)) visit(object, *g, rect, clip, clipRect);
    else if (auto* rt = dynamic_cast<RectTransform*>(c)) ownRect = rt;
    else if (auto* vl = IfEnabled<VerticalLayout>(c)) layout = vl;
    else if (auto* sv = IfEnabled<ScrollView>(c)) scroll = sv;
  }
  // Before the children are placed: the scroll view moves its content for this frame.
  if (scroll) scroll->ArrangeContent(rect);
  UiRect childClip = clipRect;
  bool childClips = clip;
  if (ownRect && ownRect->ClipChildren) {
    // Nested clips can only narrow: the children see the overlap of this rectangle and the
    // inherited one. The object's own graphics are not cut by its ClipChildren.
    childClip = clip ? UiRect::Intersect(clipRect, rect) : rect;
    childClips = true;
  }
  float offset = 0.0f;
  bool first = true;
  for (size_t i = 0; i < object.ChildCount(); ++i) {
    SceneObject* child = object.Child(i);
    if (!child || !child->ActiveInHierarchy() || child->IsDestroyed()) continue;
    RectTransform* childRect = child->GetComponent<RectTransform>();
    if (childRect) {
      // The fitted height must be stored before the child is placed, since both branches below
      // read Size.y.
      if (const VerticalLayout* fit = child->GetComponent<VerticalLayout>(); fit && fit->Enabled() && fit->FitHeight)
        childRect->Size.y = fit->PreferredHeight();
    }
    // A child without a RectTransform keeps the parent's rectangle and takes no slot in the
    // column.
    UiRect r = rect;
    if (childRect) {
      if (layout) {
        // Spacing goes between children only: heights 40 and 60 with a spacing of 10 get offsets 0
        // and 50.
        if (!first) offset += layout->Spacing;
        r = layout->ChildRect(rect, offset, childRect->Size.y);
        offset += childRect->Size.y;
        first = false;
      } else {
        r = childRect->Place(rect);
      }
      childRect->SetLayoutRect(r);
    }
    WalkObject(*child, r, childClips, childClip, visit);
  }
}

template <class F>
void Canvas::Walk(F& visit) {
  const UiRect root = Rect();
  // The canvas object's own anchors are not consulted; its rectangle is the canvas's.
  if (RectTransform* rt = Object().GetComponent<RectTransform>()) rt->SetLayoutRect(root);
  WalkObject(Object(), root, false, UiRect{}, visit);
}

void Canvas::Layout() {
  auto none = [](SceneObject&, Graphic&, const UiRect&, bool, const UiRect&) {};
  Walk(none);
}

SceneObject* Canvas::HitTest(Vec2 point) {
  SceneObject* top = nullptr;
  auto hit = [&](SceneObject& o, Graphic& g, const UiRect& rect, bool clip, const UiRect& clipRect) {
    if (!g.RaycastTarget) return;
    if (clip && !clipRect.Contains(point)) return;
    if (g.Hits(rect, point)) top = &o;  // later graphics are drawn over earlier ones
  };
  Walk(hit);
  return top;
}

void Canvas::Draw(RenderSystem& renderer) {
  UiDrawContext context;
  context.Renderer = &renderer;
  context.CanvasToWorld = CanvasToWorld();
  context.DepthTest = DepthTest;
  auto draw = [&](SceneObject&, Graphic& g, const UiRect& rect, bool clip, const UiRect& clipRect) {
    context.Clip = clip;
    context.ClipRect = clipRect;
    // Disjoint rectangles intersect to one whose Min exceeds its Max, which Empty also reports, so
    // graphics scrolled out of view are skipped.
    if (clip && UiRect::Intersect(clipRect, rect).Empty()) return;
    g.Draw(context, rect);
  };
  Walk(draw);
}

void Canvas::OnBeforeRender() {
  if (RenderSystem* renderer = GetWorld().Get<RenderSystem>()) Draw(*renderer);
}

void Canvas::OnEnable() { UIInputModule::For(GetWorld()).AddCanvas(*this); }

void Canvas::OnDisable() {
  if (UIInputModule* module = GetWorld().Get<UIInputModule>()) module->RemoveCanvas(*this);
}

void Canvas::OnDestroy() {
  if (UIInputModule* module = GetWorld().Get<UIInputModule>()) module->RemoveCanvas(*this);
}

void Canvas::Reflect(FieldVisitor& v) {
  Field(v, "Size", Size);
  Field(v, "MetresPerUnit", MetresPerUnit);
  Field(v, "DepthTest", DepthTest);
}

}  // namespace engine
