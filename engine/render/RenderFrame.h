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
};

struct ViewPass {
  ViewDesc View;
  Mat4 ViewProjection{1.0f};
  /// Size drawn at (the output's or target's size times the resolution scale).
  int Width = 0;
  int Height = 0;
  /// Indexes into RenderFrame::Items, in drawing order.
  std::vector<uint32_t> Order;
  /// Where the opaque queues end and sorted transparent ones begin in Order.
  size_t TransparentStart = 0;
};

struct RenderFrame {
  std::vector<DrawItem> Items;
  std::vector<Mat4> InstanceMatrices;
  std::vector<ViewPass> Views;  // the first ViewCount are in use
  size_t ViewCount = 0;

  bool HasLight = false;
  Vec3 LightDirection{0.0f, -1.0f, 0.0f};
  Color LightColor{1.0f};  // colour times intensity
  Color Ambient{0.4f};
  bool Shadows = false;
  float ShadowStrength = 0.8f;
  float ShadowBias = 0.003f;
  Mat4 ShadowViewProjection{1.0f};
  std::vector<uint32_t> ShadowOrder;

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
  virtual std::unique_ptr<RenderTarget> CreateRenderTarget(int width, int height) = 0;
};

}  // namespace engine
