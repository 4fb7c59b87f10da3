// Value types shared by the renderer's users and its backends: immediate-mode quads and text
// runs, views and render targets, read-back pictures and per-frame counts.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/Result.h"
#include "engine/scene/Reflect.h"

namespace engine {

class Texture;
class Font;

enum class TextAlignment : int32_t { Left = 0, Center = 1, Right = 2 };

/// A textured quad in world space. It lies in a plane whose space the transform maps to the
/// world: x right, y up, units of the caller's choosing (metres, canvas units). Quads are
/// drawn after the scene's transparent objects, in the order submitted, blended by alpha,
/// from both sides.
struct QuadDesc {
  Mat4 Transform{1.0f};
  /// The rectangle in plane units.
  Vec2 Min{-0.5f};
  Vec2 Max{0.5f};
  /// Texture coordinates at Min (x, y) and at Max (z, w).
  Vec4 UV{0.0f, 0.0f, 1.0f, 1.0f};
  Color Tint{1.0f};
  /// White when null.
  std::shared_ptr<Texture> Picture;
  /// When set, only the part inside [ClipMin, ClipMax] (plane units) is drawn.
  bool Clip = false;
  Vec2 ClipMin{0.0f};
  Vec2 ClipMax{0.0f};
  /// Off: drawn over everything in front of it (overlays).
  bool DepthTest = true;
};

/// A run of text in world space, in the same plane convention as QuadDesc.
struct TextRunDesc {
  Mat4 Transform{1.0f};
  std::string_view Text;
  /// Start of the first baseline for Left alignment; its middle for Center; its end for Right.
  /// Further lines ('\n') go down by the font's line height.
  Vec2 Position{0.0f};
  /// Em height in plane units.
  float Size = 1.0f;
  Color Tint{1.0f};
  TextAlignment Alignment = TextAlignment::Left;
  /// The renderer's default font (the bundled one) when null.
  const Font* TypeFace = nullptr;
  bool Clip = false;
  Vec2 ClipMin{0.0f};
  Vec2 ClipMax{0.0f};
  bool DepthTest = true;
};

/// A colour as picked (sRGB-encoded channels) in linear light, alpha unchanged: what the renderer
/// lights and blends with. The hardware turns the result back into sRGB when it writes.
inline Color LinearColor(Color srgb) {
  auto ch = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  return Color(ch(srgb.r), ch(srgb.g), ch(srgb.b), srgb.a);
}

/// Pixels read back from a drawn frame: RGBA8, top row first.
struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;
  /// x from the left, y from the top.
  const uint8_t* At(int x, int y) const { return &Pixels[(static_cast<size_t>(y) * Width + x) * 4]; }
};
Result<void> WritePng(const Image& image, const std::string& path);
/// Reads a PNG (for expected pictures in tests).
Result<Image> ReadPng(const std::string& path);

/// The size and layout of an offscreen target.
struct RenderTargetDesc {
  int Width = 1;
  int Height = 1;
  /// 2 makes an array of two pictures (a headset's two eyes), drawn in one pass where the driver
  /// lets the vertex stage choose the layer; 1 is a plain picture.
  int Layers = 1;
};

/// An offscreen colour and depth target owned by the backend (a headset eye, or both eyes as
/// layers). It is drawn with the renderer's multisampling and resolved into its picture.
class RenderTarget {
 public:
  virtual ~RenderTarget() = default;
  int Width() const { return width; }
  int Height() const { return height; }
  int Layers() const { return layers; }
  /// The OpenGL name of the resolved picture (a 2D texture, or a 2D array with layers; 0 on the
  /// recording backend), for handing to a headset or mirroring.
  virtual uint32_t ColorTextureName() const { return 0; }
  /// The next frames end up in an outside texture instead of the target's own picture: the
  /// OpenGL name of a texture of the target's size (2D, or a 2D array with the target's layers)
  /// in GL_SRGB8_ALPHA8 (a headset's swapchain image), drawn into or resolved into straight.
  /// 0 goes back to the own picture.
  virtual void SetOutputTexture(uint32_t textureName) { (void)textureName; }

 protected:
  int width = 0;
  int height = 0;
  int layers = 1;
};

/// One view to draw: matrices of its own (a headset eye) and a target (null: the main output).
struct ViewDesc {
  Mat4 View{1.0f};
  Mat4 Projection{1.0f};
  Vec3 Position{0.0f};
  Vec3 Forward{0.0f, 0.0f, 1.0f};
  Color ClearColor{0.0f, 0.0f, 0.0f, 1.0f};
  LayerMask CullingMask = LayerMask::All();
  RenderTarget* Target = nullptr;
  /// The layer of a layered target this view draws into. Two views into layers 0 and 1 of one
  /// target, one after the other, are drawn together in one pass where the backend can.
  int Layer = 0;
};

class Camera;
class World;
/// Supplies the views of a frame instead of the main camera (the headset backends: one view per
/// eye into its own target, sized by DisplaySettings::EyeTextureResolutionScale).
class ViewProvider {
 public:
  virtual ~ViewProvider() = default;
  virtual void CollectViews(World& world, Camera* mainCamera, std::vector<ViewDesc>& views) = 0;
};

/// What one frame drew (every view and the shadow pass together).
struct FrameStats {
  int Views = 0;
  /// Passes drawn: a pass draws one view, or both eyes of a layered target at once.
  int Passes = 0;
  /// Draw calls of scene meshes in every pass: one per renderer submesh, per instanced batch, per
  /// indirect draw (once for both eyes of a two-eye pass); the sky and the quads not counted.
  int DrawCalls = 0;
  int InstancedDrawCalls = 0;
  int IndirectDrawCalls = 0;
  /// Instances drawn by those calls (1 for an ordinary draw).
  int64_t Instances = 0;
  /// Draw calls into the shadow maps: the static casters' map only in frames that redraw it
  /// (StaticShadowsRedrawn), the moving casters' map every frame.
  int ShadowDrawCalls = 0;
  bool StaticShadowsRedrawn = false;
  /// Times the material or mesh changed between consecutive draws.
  int MaterialChanges = 0;
  int MeshChanges = 0;
  /// Objects left out by culling.
  int Culled = 0;
  int QuadBatches = 0;
  int Quads = 0;
  /// Size the main view was drawn at (after the resolution scale).
  int ViewWidth = 0;
  int ViewHeight = 0;
};

}  // namespace engine
CROQUET_ENUM(engine::TextAlignment, "Left", "Center", "Right");
