// One frame as the renderer hands it to a backend: the draws (culled, sorted and validated:
// every entry of a view's order is exactly one draw call), the views, the shadow pass, the
// lighting and the immediate-mode quads. Rebuilt every frame in storage that is reused.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/Math.h"
#include "engine/render/RenderTypes.h"
#include "engine/scene/Mesh.h"

namespace engine {

class Material;
class GpuBuffer;
class Texture;

enum class DrawKind : uint8_t { Mesh, Instanced, Indirect };

struct DrawItem {
  DrawKind Kind = DrawKind::Mesh;
  bool CastShadows = true;
  bool ReceiveShadows = true;
  /// Its pose changed lately: its shadow goes into the moving casters' map, redrawn every frame,
  /// instead of the static map, which is redrawn only when what it holds changes.
  bool Moving = false;
  int32_t Layer = 0;
  int32_t Queue = 2000;
  /// The owner of the mesh, valid until the frame is drawn (the upload cache checks identity).
  const std::shared_ptr<Mesh>* MeshRef = nullptr;
  SubMesh Range;
  Material* Mat = nullptr;
  Mat4 Model{1.0f};
  /// Instanced: a slice of RenderFrame::InstanceMatrices.
  uint32_t FirstInstance = 0;
  uint32_t InstanceCount = 1;
  /// Indirect: the arguments buffer (the per-instance data is bound to the material).
  const GpuBuffer* Args = nullptr;
  Bounds WorldBounds;

  const Mesh& GetMesh() const { return **MeshRef; }
};

struct QuadVertex {
  Vec3 Position;
  Vec2 UV;
  uint32_t Rgba;  // 8 bits per channel, red in the lowest byte
};

/// Consecutive quads sharing a texture and depth test: one draw call.
struct QuadBatch {
  std::shared_ptr<Texture> Picture;  // null: white
  bool DepthTest = true;
  uint32_t FirstQuad = 0;
  uint32_t QuadCount = 0;
  /// The picture is a font's distance-field atlas (alpha: distance to the glyph's edge).
  bool DistanceField = false;
};

/// One pass: one view, or both eyes of a layered target at once (Stereo: View into layer 0,
/// SecondEye into layer 1, culled and sorted together).
struct ViewPass {
  ViewDesc View;
  Mat4 ViewProjection{1.0f};
  bool Stereo = false;
  ViewDesc SecondEye;
  Mat4 SecondViewProjection{1.0f};
  /// Size drawn at (the output's or target's size times the resolution scale).
  int Width = 0;
  int Height = 0;
  /// Indexes into RenderFrame::Items, in drawing order.
  std::vector<uint32_t> Order;
  /// Where the opaque queues end and sorted transparent ones begin in Order.
  size_t TransparentStart = 0;
};

/// The sky and light of the frame, colours linear (already decoded from the authored sRGB).
struct FrameLighting {
  bool HasLight = false;
  Vec3 LightDirection{0.0f, -1.0f, 0.0f};
  Vec3 LightColor{1.0f};  // colour times intensity
  /// Ambient light from above and from below (the same without an environment).
  Vec3 AmbientSky{0.4f};
  Vec3 AmbientGround{0.4f};
  /// An environment's sky is drawn where nothing else is; otherwise the clear colour shows.
  bool Sky = false;
  Vec3 SkyZenith{0.0f};
  Vec3 SkyHorizon{0.0f};
  Vec3 SkyGround{0.0f};
  Vec3 SunColor{1.0f};  // the disc and glow in the sky
  float SunCosRadius = 1.0f;
  float SunGlow = 0.0f;
  /// 1 / metres for 63 % haze; 0: none.
  float HazeDensity = 0.0f;
  float Exposure = 1.0f;
};

struct RenderFrame {
  std::vector<DrawItem> Items;
  std::vector<Mat4> InstanceMatrices;
  std::vector<ViewPass> Views;  // the first ViewCount are in use
  size_t ViewCount = 0;

  FrameLighting Lighting;
  /// Samples per pixel of every view (1: no multisampling) and anisotropic filtering of textures
  /// with mipmaps (1: none), before the driver's limits; 0: the backend chooses
  /// (DisplaySettings).
  int Samples = 0;
  float Anisotropy = 0.0f;

  bool Shadows = false;
  float ShadowStrength = 0.8f;
  float ShadowBias = 0.0003f;  // in the maps' depth units
  /// The static map: what stands still, around the first view (its centre moves in steps).
  Mat4 ShadowViewProjection{1.0f};
  /// Redraw the static map this frame; ShadowOrder holds its casters in every frame.
  bool RedrawStaticShadows = false;
  std::vector<uint32_t> ShadowOrder;
  /// The moving casters' map, fitted around them and redrawn every frame; empty when nothing
  /// casting a shadow moves.
  bool MovingShadows = false;
  Mat4 MovingShadowViewProjection{1.0f};
  /// Its clip-space x and y from the static map's: (x, y) * (scale x, scale y) + (offset x, y).
  Vec4 MovingShadowRect{1.0f, 1.0f, 0.0f, 0.0f};
  std::vector<uint32_t> MovingShadowOrder;

  std::vector<QuadVertex> QuadVertices;  // four per quad: min-min, max-min, min-max, max-max
  std::vector<QuadBatch> QuadBatches;
};

/// Executes frames: OpenGL, or recording for tests and benchmarks.
class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  /// Size of the main output in pixels (window framebuffer or offscreen picture).
  virtual void OutputSize(int& width, int& height) const = 0;
  virtual void Execute(const RenderFrame& frame) = 0;
  /// The main output as last drawn.
  virtual Result<Image> ReadPixels() = 0;
  /// Shows the frame (window backends).
  virtual void Present() {}
  virtual std::unique_ptr<RenderTarget> CreateRenderTarget(const RenderTargetDesc& desc) = 0;
  /// Both eyes of a layered target can be drawn in one pass (the vertex stage picks the layer).
  virtual bool DrawsTwoEyesInOnePass() const { return false; }
};

}  // namespace engine
