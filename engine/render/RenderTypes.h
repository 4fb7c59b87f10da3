// Value types shared by the renderer's users and its backends: immediate-mode quads and text
// runs, views and render targets, read-back pictures and per-frame counts.
#pragma once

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

/// An offscreen colour and depth target owned by the backend (a headset eye).
class RenderTarget {
 public:
  virtual ~RenderTarget() = default;
  int Width() const { return width; }
  int Height() const { return height; }
  /// The colour texture's OpenGL name (0 on the recording backend), for handing to a headset.
  virtual uint32_t ColorTextureName() const { return 0; }

 protected:
  int width = 0;
  int height = 0;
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
  /// Draw calls of scene meshes: one per renderer submesh, per instanced batch, per indirect draw.
  int DrawCalls = 0;
  int InstancedDrawCalls = 0;
  int IndirectDrawCalls = 0;
  /// Instances drawn by those calls (1 for an ordinary draw).
  int64_t Instances = 0;
  int ShadowDrawCalls = 0;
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
