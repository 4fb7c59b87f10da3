/*
 * Turns a rectangle into one tinted quad or a grid of nine. Draw first fits the rectangle to the
 * picture's ratio if asked, then chooses: without a picture or a border Quad is called once,
 * otherwise once per slice, and each quad carries the canvas's transform, clip and depth setting.
 */
#include "engine/ui/UIImage.h"

#include "engine/render/RenderSystem.h"

namespace engine {

void UIImage::SetSprite(std::shared_ptr<Texture> picture) {
  if (Sprite.Ptr == picture) return;
  Sprite.Ptr = std::move(picture);
  // The path named the picture just replaced, so it must not stay beside the new one.
  Sprite.Path.clear();
}

namespace {

void Quad(const UiDrawContext& context, Vec2 min, Vec2 max, Vec4 uv, Color tint, const std::shared_ptr<Texture>& picture) {
  QuadDesc q;
  q.Transform = context.CanvasToWorld;
  q.Min = min;
  q.Max = max;
  q.UV = uv;
  q.Tint = tint;
  q.Picture = picture;
  q.DepthTest = context.DepthTest;
  if (context.Clip) {
    q.Clip = true;
    q.ClipMin = context.ClipRect.Min;
    q.ClipMax = context.ClipRect.Max;
  }
  context.Renderer->DrawQuad(q);
}

}  // namespace

void UIImage::Draw(const UiDrawContext& context, const UiRect& rect) const {
  const Color tint = DrawColor();
  if (tint.a <= 0.0f || rect.Empty()) return;
  const std::shared_ptr<Texture>& picture = Sprite.Ptr;
  UiRect r = rect;
  if (PreserveAspect && picture && picture->Width() > 0 && picture->Height() > 0) {
    const float aspect = static_cast<float>(picture->Width()) / static_cast<float>(picture->Height());
    Vec2 size = r.Size();
    // For a square picture in a 200 by 100 rectangle, 2 > 1, so the width shrinks to 100 and the
    // height stays.
    if (size.x / size.y > aspect) size.x = size.y * aspect;
    else size.y = size.x / aspect;
    const Vec2 c = r.Center();
    r = {c - size * 0.5f, c + size * 0.5f};
  }
  const bool sliced = picture && (Border.x > 0 || Border.y > 0 || Border.z > 0 || Border.w > 0);
  if (!sliced) {
    Quad(context, r.Min, r.Max, Vec4(0, 0, 1, 1), tint, picture);
    return;
  }
  // Nine slices: x and y cut at the borders, in canvas units and in texture coordinates. Borders
  // wider than the rectangle shrink together so that the corners meet.
  const Vec2 texSize(static_cast<float>(picture->Width()), static_cast<float>(picture->Height()));
  // The texture coordinates below use these unscaled borders, so scaling or shrinking changes how
  // large a corner is drawn, not which part of the picture it shows.
  Vec2 lo(Border.x, Border.y), hi(Border.z, Border.w);
  Vec2 loUnits = lo * BorderScale, hiUnits = hi * BorderScale;
  const Vec2 size = r.Size();
  for (int axis = 0; axis < 2; ++axis) {
    const float total = loUnits[axis] + hiUnits[axis];
    if (total > size[axis] && total > 0.0f) {
      // Borders of 20 and 20 units across a width of 30 give f = 0.75: both become 15 and the
      // middle column has no width.
      const float f = size[axis] / total;
      loUnits[axis] *= f;
      hiUnits[axis] *= f;
    }
  }
  const float xs[4] = {r.Min.x, r.Min.x + loUnits.x, r.Max.x - hiUnits.x, r.Max.x};
  const float ys[4] = {r.Min.y, r.Min.y + loUnits.y, r.Max.y - hiUnits.y, r.Max.y};
  const float us[4] = {0.0f, lo.x / texSize.x, 1.0f - hi.x / texSize.x, 1.0f};
  const float vs[4] = {0.0f, lo.y / texSize.y, 1.0f - hi.y / texSize.y, 1.0f};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      Quad(context, Vec2(xs[i], ys[j]), Vec2(xs[i + 1], ys[j + 1]), Vec4(us[i], vs[j], us[i + 1], vs[j + 1]), tint, picture);
}

void UIImage::Reflect(FieldVisitor& v) {
  Graphic::Reflect(v);
  Field(v, "Sprite", Sprite);
  Field(v, "PreserveAspect", PreserveAspect);
  Field(v, "Border", Border);
  Field(v, "BorderScale", BorderScale);
}

}  // namespace engine
