// The renderer: a world service and system. In OnRender it collects the active renderers,
// labels and particles, adds what components submitted during the frame (instanced and
// indirect draws, quads, text), culls and sorts per view (opaque queues front to back and
// grouped by material and mesh, transparent queues back to front) and hands the frame to its
// backend. A frame allocates nothing once the storage has grown to the scene.
//
//   // headless (tests, screenshots): an offscreen picture through EGL
//   auto r = RenderSystem::Enable(world, {.Output = RenderOutput::Headless, .Width = 64, .Height = 64});
//   // a desktop window (its keyboard and mouse in world.Get<WindowInput>())
//   auto r = RenderSystem::Enable(world, {.Output = RenderOutput::Window, .Width = 1280, .Height = 720});
//   // no GPU: draws are only counted (RecordingBackend)
//   auto r = RenderSystem::Enable(world, {});
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/RenderFrame.h"
#include "engine/render/RenderTypes.h"
#include "engine/scene/World.h"

namespace engine {

class Font;
class GpuBuffer;
class Light;
class Material;
class Window;
struct DisplaySettings;

enum class RenderOutput : int32_t { Recording = 0, Headless = 1, Window = 2 };

struct RenderDesc {
  RenderOutput Output = RenderOutput::Recording;
  /// Pixels of the offscreen picture or the window's client area.
  int Width = 1280;
  int Height = 720;
  std::string Title = "Croquet";
  /// Edge of the square shadow map of what stands still, pixels; 0 switches shadows off.
  int ShadowMapSize = 2048;
  /// Edge of the shadow map of moving casters (the ball, the racket, the hands), redrawn every
  /// frame around them.
  int MovingShadowMapSize = 1024;
  /// The font of labels and text runs without one ("" for none).
  std::string DefaultFontPath = "fonts/DejaVuSans.ttf";
};

/// Scene-wide lighting.
struct RenderSettings {
  Color AmbientLight{0.38f, 0.40f, 0.45f, 1.0f};
};

class RenderSystem : public System {
 public:
  /// Creates the backend of `desc`, registers the renderer with the world (service and system)
  /// and adds the DisplaySettings service (and WindowInput for a window) when missing. Fails
  /// with a message when no OpenGL context can be made.
  static Result<RenderSystem*> Enable(World& world, const RenderDesc& desc);

  RenderSystem(World& world, std::unique_ptr<RenderBackend> backend, const RenderDesc& desc);
  ~RenderSystem() override;

  RenderSettings Settings;

  // Immediate mode: valid for the frame being built (submit before OnRender, e.g. in OnUpdate).
  /// One instanced draw of at most 1023 matrices (more are cut, with a warning); the matrices
  /// are copied. Without `worldBounds` the box is computed from the matrices.
  void DrawMeshInstanced(const std::shared_ptr<Mesh>& mesh, int submesh, const std::shared_ptr<Material>& material,
                         std::span<const Mat4> matrices, const Bounds* worldBounds = nullptr, bool castShadows = true);
  /// One indirect instanced draw; the draw is culled as a whole against `bounds`; the material
  /// carries the per-instance buffer its shader reads ("VisibleShaderDataBuffer").
  void DrawMeshInstancedIndirect(const std::shared_ptr<Mesh>& mesh, int submesh, const std::shared_ptr<Material>& material,
                                 const Bounds& bounds, const std::shared_ptr<GpuBuffer>& argsBuffer, bool castShadows = true);
  void DrawMesh(const std::shared_ptr<Mesh>& mesh, int submesh, const std::shared_ptr<Material>& material, const Mat4& model,
                bool castShadows = true);
  void DrawQuad(const QuadDesc& quad);
  void DrawText(const TextRunDesc& run);
  /// Width of the widest line of a text at an em size (0 without a font).
  float MeasureText(std::string_view text, float size, const Font* font = nullptr) const;
  const Font* DefaultFont() const { return defaultFont.get(); }

  /// Views come from the provider instead of the main camera while one is set.
  void SetViewProvider(ViewProvider* provider) { viewProvider = provider; }
  std::unique_ptr<RenderTarget> CreateRenderTarget(const RenderTargetDesc& desc) { return backend->CreateRenderTarget(desc); }
  std::unique_ptr<RenderTarget> CreateRenderTarget(int width, int height) { return CreateRenderTarget({width, height, 1}); }

  /// Writes the next drawn frame to a PNG file; `done` (optional) hears the outcome.
  void RequestScreenshot(std::string path, std::function<void(const Result<void>&)> done = {});
  bool ScreenshotPending() const { return !screenshotPath.empty(); }
  /// While set, only a frame that writes a screenshot reaches the backend; the others are built
  /// as before (what moves and what stands still, the quads), so the picture shows the same
  /// moment, but not drawn. For headless pictures, which need none of the frames before.
  void SetDrawsOnlyScreenshots(bool on) { drawsOnlyScreenshots = on; }
  /// The main output of the last drawn frame, top row first.
  Result<Image> ReadPixels() { return backend->ReadPixels(); }

  const FrameStats& LastFrameStats() const { return stats; }
  /// The frame last handed to the backend.
  const RenderFrame& LastFrame() const { return frame; }
  RenderBackend& Backend() { return *backend; }
  /// The desktop window, or null.
  Window* GetWindow() const { return window; }

  void OnRender(World& world) override;
  void OnFrameEnd(World& world) override;

 private:
  struct Submitted {
    DrawKind Kind;
    std::shared_ptr<Mesh> MeshPtr;
    std::shared_ptr<Material> Mat;
    std::shared_ptr<GpuBuffer> Args;
    int SubMeshIndex;
    Mat4 Model;
    uint32_t FirstInstance, InstanceCount;
    Bounds WorldBounds;
    bool CastShadows;
  };

  void CollectViews(Camera* main);
  void CollectItems();
  void AddItem(DrawItem& item, const Mesh& mesh, int submesh);
  void CollectLabelsAndParticles(const Vec3& viewPosition);
  void PrepareLighting();
  void PrepareShadows();
  void BuildViewOrder(ViewPass& pass);
  void BuildShadowOrders();
  void CountStats();
  void PushQuad(const Mat4& transform, Vec2 min, Vec2 max, Vec4 uv, uint32_t rgba, const std::shared_ptr<Texture>& picture,
                bool depthTest, const Vec2* clipMin, const Vec2* clipMax, bool distanceField = false);
  void FinishScreenshot();
  void BeginQuadsIfNeeded();

  World& world;
  std::unique_ptr<RenderBackend> backend;
  Window* window = nullptr;
  DisplaySettings* display = nullptr;
  ViewProvider* viewProvider = nullptr;
  std::shared_ptr<Font> defaultFont;
  bool warnedNoFont = false;
  bool warnedTooManyInstances = false;

  int shadowMapSize = 0;
  // What the static shadow map holds (a sum over its casters, so that their order does not
  // matter); it is redrawn when this changes.
  uint64_t staticShadowSignature = 0;
  Vec3 staticShadowCentre{0.0f};
  bool staticShadowCentreSet = false;
  const Light* sun = nullptr;
  // Submissions of the frame being built; swapped into the frame in OnRender so that the last
  // frame stays readable (LastFrame) until the next one is drawn.
  std::vector<Submitted> submitted;
  std::vector<Submitted> frameSubmitted;
  std::vector<Mat4> submittedMatrices;
  bool quadsFresh = false;
  RenderFrame frame;
  std::vector<ViewDesc> viewDescs;
  std::vector<std::pair<uint64_t, uint32_t>> sortKeys;
  FrameStats stats;
  std::string screenshotPath;
  std::function<void(const Result<void>&)> screenshotDone;
  bool drawsOnlyScreenshots = false;
  // A frame not drawn wanted the static shadow map redrawn: the next drawn frame redraws it.
  bool staticShadowsOwed = false;

  friend class RenderSystemTestAccess;
};

}  // namespace engine
