/*
 * Turns a world's scene and one frame's submissions into a RenderFrame, then passes it to a
 * backend. Draw calls made before OnRender pile up in the submitted lists and in the frame's quad
 * lists. OnRender then runs its stages in a fixed order, because views, items, lighting, shadows,
 * quads and view orders each read what earlier stages left in the shared frame. Draw items hold
 * plain pointers into lists that stay alive until the next collection, so the last frame remains
 * readable. Shadow casters are split into still ones, whose map is kept while a signature stays
 * the same, and moving ones.
 */
#include "engine/render/RenderSystem.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/render/BuiltinMeshes.h"
#include "engine/render/Camera.h"
#include "engine/render/DisplaySettings.h"
#include "engine/render/Environment.h"
#include "engine/render/Font.h"
#include "engine/render/GlBackend.h"
#include "engine/render/GpuBuffer.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleEffect.h"
#include "engine/render/RecordingBackend.h"
#include "engine/render/RenderScene.h"
#include "engine/render/TextLabel.h"
#include "engine/render/Window.h"
#include "engine/render/WindowInput.h"
#include "engine/scene/Assets.h"

namespace engine {
namespace {

constexpr size_t kMaxInstancesPerDraw = 1023;
// A renderer whose pose has not changed for this many frames counts as standing still: its
// shadow moves into the static map (redrawn once for it) out of the map redrawn every frame.
constexpr uint32_t kSettledFrames = 45;
// The static shadow map's centre moves in steps of this share of its width, so that walking
// about redraws it now and then rather than every frame.
constexpr float kShadowCentreStep = 0.125f;

// Each plane is (normal, distance) with its normal pointing inwards: a point p is inside where
// dot(normal, p) + w is not negative.
struct Frustum {
  Vec4 planes[6];
};

// glm stores matrices by columns, so the transpose makes t[i] the i-th row. The planes are not
// normalised, which is enough here because Intersects looks at the sign alone, not at a distance.
Frustum FrustumOf(const Mat4& vp) {
  // Gribb and Hartmann: planes from the rows of the view-projection matrix (clip z in -w..w).
  const Mat4 t = glm::transpose(vp);
  Frustum f;
  f.planes[0] = t[3] + t[0];
  f.planes[1] = t[3] - t[0];
  f.planes[2] = t[3] + t[1];
  f.planes[3] = t[3] - t[1];
  f.planes[4] = t[3] + t[2];
  f.planes[5] = t[3] - t[2];
  return f;
}

// Tests, for each plane, the box corner that lies farthest along its normal; if even that one is
// behind, the whole box is. With normal (1,0,0) and w = 5, a box whose Max.x is -6 gives -1 and is
// rejected. A box outside near a frustum edge can still pass, which costs a draw but loses nothing
// visible.
bool Intersects(const Frustum& f, const Bounds& b) {
  for (const Vec4& p : f.planes) {
    const Vec3 n(p);
    const Vec3 corner(n.x >= 0 ? b.Max.x : b.Min.x, n.y >= 0 ? b.Max.y : b.Min.y, n.z >= 0 ? b.Max.z : b.Min.z);
    if (glm::dot(n, corner) + p.w < 0.0f) return false;
  }
  return true;
}

// Red goes in the lowest byte and alpha in the highest. Clamping keeps a channel from spilling
// into its neighbour, and adding 0.5 rounds: 0.5 becomes 127.5 + 0.5 = 128.
uint32_t PackColor(Color c) {
  auto ch = [](float v) { return static_cast<uint32_t>(Clamp01(v) * 255.0f + 0.5f); };
  return ch(c.r) | (ch(c.g) << 8) | (ch(c.b) << 16) | (ch(c.a) << 24);
}

// Sixteen bits of the mesh's address, to fit a field of the sort keys. Two meshes may share a
// group; that can interleave their draws but not make them wrong, since the key is used for
// ordering alone.
uint64_t MeshGroup(const Mesh* m) { return (reinterpret_cast<uintptr_t>(m) >> 4) & 0xFFFFu; }

// The end of the range is computed in 64 bits so that start plus count cannot wrap around and
// pass. The base vertex is checked against the positions, but the index values themselves are not
// read.
bool ValidRange(const Mesh& mesh, const SubMesh& r) {
  if (r.IndexCount == 0 || mesh.Positions.empty()) return false;
  if (static_cast<uint64_t>(r.IndexStart) + r.IndexCount > mesh.Indices.size()) return false;
  return r.BaseVertex >= 0 && static_cast<size_t>(r.BaseVertex) < mesh.Positions.size();
}

// Joins the boxes of the mesh under each matrix. The first box is copied instead of merged, so
// that the default value of Bounds does not stretch the result. No matrices give that default;
// DrawMeshInstanced turns them away beforehand.
Bounds InstanceBounds(const Mesh& mesh, std::span<const Mat4> matrices) {
  const Bounds local = mesh.LocalBounds();
  Bounds out;
  bool first = true;
  for (const Mat4& m : matrices) {
    const Bounds b = TransformBounds(local, m);
    if (first) {
      out = b;
      first = false;
    } else {
      out.Encapsulate(b.Min);
      out.Encapsulate(b.Max);
    }
  }
  return out;
}

// One caster's part of the static map's signature: each of its words times a constant of its
// own, summed, then mixed once (the multiplies stand side by side instead of in one chain, which
// cost the renderer's CPU side as much as the rest of the shadow lists together). A change of
// any one word changes the sum, the constants being odd; the map's signature sums the casters',
// so that their order is free.
uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h * 0xC4CEB9FE1A85EC53ull;
}
// Compares floats by their bits, so the smallest change of a value counts as a change, and so does
// 0 against -0.
uint64_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }
// Each index gives a word its own multiplier. Indices 0 to 33 belong to CasterSignature and 34 to
// 49 to the light matrix in BuildShadowOrders; a new word needs an index not yet used, or equal
// and opposite changes of two words would cancel out.
constexpr uint64_t Odd(int i) { return (0x9E3779B97F4A7C15ull * static_cast<uint64_t>(2 * i + 3)) | 1u; }

// Covers what shapes a caster's shadow: mesh and its version, index range, kind, instance count,
// model matrix and world box. Instanced and indirect items carry an identity model, so for them
// the box and, for instanced ones, the end matrices have to reveal movement.
uint64_t CasterSignature(const DrawItem& item, const RenderFrame& frame) {
  uint64_t s = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&item.GetMesh())) * Odd(0) + item.GetMesh().Version() * Odd(1) +
               ((static_cast<uint64_t>(item.Range.IndexStart) << 32) | item.Range.IndexCount) * Odd(2) +
               (static_cast<uint64_t>(item.Kind) | (static_cast<uint64_t>(item.InstanceCount) << 8)) * Odd(3);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) s += FloatBits(item.Model[c][r]) * Odd(4 + c * 4 + r);
  if (item.Kind == DrawKind::Instanced && item.InstanceCount > 0) {
    // The batch's first and last matrices and its box stand for the whole batch.
    const Mat4& a = frame.InstanceMatrices[item.FirstInstance];
    const Mat4& b = frame.InstanceMatrices[item.FirstInstance + item.InstanceCount - 1];
    for (int c = 0; c < 4; ++c)
      s += FloatBits(a[c][0] + a[c][1] + a[c][2]) * Odd(20 + c) + FloatBits(b[c][0] + b[c][1] + b[c][2]) * Odd(24 + c);
  }
  for (int k = 0; k < 3; ++k)
    s += FloatBits(item.WorldBounds.Min[k]) * Odd(28 + k) + FloatBits(item.WorldBounds.Max[k]) * Odd(31 + k);
  return Mix(s);
}

Vec3 Rgb(Color c) { return Vec3(c.r, c.g, c.b); }

}  // namespace

// The order matters: WindowInput must exist before the window backend takes a reference to it, and
// DisplaySettings before the constructor looks it up. A backend that cannot be made returns its
// error before the renderer is registered, so Enable can be called again.
Result<RenderSystem*> RenderSystem::Enable(World& world, const RenderDesc& desc) {
  if (world.Get<RenderSystem>()) return Error{"the renderer is already enabled in this world"};
  std::unique_ptr<RenderBackend> backend;
  Window* window = nullptr;
  if (desc.Output == RenderOutput::Window && !world.Get<WindowInput>()) world.Emplace<WindowInput>();
  switch (desc.Output) {
    case RenderOutput::Recording: backend = std::make_unique<RecordingBackend>(desc.Width, desc.Height); break;
    case RenderOutput::Headless: {
      auto r = CreateHeadlessBackend(world.GetAssets(), desc);
      if (!r) return Error{r.ErrorMessage()};
      backend = std::move(r.Value());
      break;
    }
    case RenderOutput::Window: {
      // The window comes back through the last argument and is kept as a plain pointer beside the
      // backend; for the other outputs it stays null.
      auto r = CreateWindowBackend(world.GetAssets(), desc, *world.Get<WindowInput>(), window);
      if (!r) return Error{r.ErrorMessage()};
      backend = std::move(r.Value());
      break;
    }
  }
  if (!world.Get<DisplaySettings>()) world.Emplace<DisplaySettings>();
  RenderSystem& rs = world.Emplace<RenderSystem>(world, std::move(backend), desc);
  rs.window = window;
  world.AddSystem(rs);
  return &rs;
}

// The display pointer is looked up once and kept; CollectViews falls back to defaults when it is
// null. A font that fails to load is a warning and not an error, and a world without Assets simply
// leaves the default font empty.
RenderSystem::RenderSystem(World& w, std::unique_ptr<RenderBackend> b, const RenderDesc& desc)
    : world(w), backend(std::move(b)), shadowMapSize(desc.ShadowMapSize) {
  display = world.Get<DisplaySettings>();
  if (!desc.DefaultFontPath.empty()) {
    if (Assets* assets = world.GetAssets()) {
      if (auto f = assets->Load<Font>(desc.DefaultFontPath)) defaultFont = f.Value();
      else Log::Warning("The renderer's default font cannot be loaded: " + f.ErrorMessage() + "; labels without a font stay blank");
    }
  }
  submitted.reserve(256);
  frameSubmitted.reserve(256);
  frame.Items.reserve(1024);
  frame.ShadowOrder.reserve(1024);
  frame.MovingShadowOrder.reserve(256);
  sortKeys.reserve(1024);
}

// Undoes the registration made in Enable. The service entry is cleared only if it still names this
// renderer, so that another one set in the meantime is left alone.
RenderSystem::~RenderSystem() {
  world.RemoveSystem(*this);
  if (world.Get<RenderSystem>() == this) world.Set<RenderSystem>(nullptr);
}

// ---- submission ----

void RenderSystem::DrawMeshInstanced(const std::shared_ptr<Mesh>& mesh, int submesh, const std::shared_ptr<Material>& material,
                                     std::span<const Mat4> matrices, const Bounds* worldBounds, bool castShadows) {
  // Missing parts and empty batches are dropped silently, so callers need not check them first.
  if (!mesh || !material || matrices.empty()) return;
  if (matrices.size() > kMaxInstancesPerDraw) {
    if (!warnedTooManyInstances) Log::Warning("DrawMeshInstanced takes at most 1023 matrices per draw; the rest are not drawn");
    warnedTooManyInstances = true;
    // Cut before the box is computed below, so that a computed box covers just the matrices that
    // are drawn.
    matrices = matrices.first(kMaxInstancesPerDraw);
  }
  // The batch is remembered as an offset and not as a pointer, since the vector may move as it
  // grows. The offset stays right in the frame because CollectItems swaps the vector over whole.
  const uint32_t first = static_cast<uint32_t>(submittedMatrices.size());
  submittedMatrices.insert(submittedMatrices.end(), matrices.begin(), matrices.end());
  const Bounds b = worldBounds ? *worldBounds : InstanceBounds(*mesh, matrices);
  submitted.push_back({DrawKind::Instanced, mesh, material, nullptr, submesh, Mat4(1.0f), first,
                       static_cast<uint32_t>(matrices.size()), b, castShadows});
}

// Nothing is read from the arguments yet: CollectItems checks them in OnRender, so the buffer may
// still be filled after this call. Both instance fields stay 0 because the number of instances
// lives in the buffer.
void RenderSystem::DrawMeshInstancedIndirect(const std::shared_ptr<Mesh>& mesh, int submesh,
                                             const std::shared_ptr<Material>& material, const Bounds& bounds,
                                             const std::shared_ptr<GpuBuffer>& argsBuffer, bool castShadows) {
  if (!mesh || !material || !argsBuffer) return;
  submitted.push_back({DrawKind::Indirect, mesh, material, argsBuffer, submesh, Mat4(1.0f), 0, 0, bounds, castShadows});
}

void RenderSystem::DrawMesh(const std::shared_ptr<Mesh>& mesh, int submesh, const std::shared_ptr<Material>& material,
                            const Mat4& model, bool castShadows) {
  if (!mesh || !material) return;
  submitted.push_back(
      {DrawKind::Mesh, mesh, material, nullptr, submesh, model, 0, 1, TransformBounds(mesh->LocalBounds(), model), castShadows});
}

// Clips a rectangle in its own plane, transforms its corners and appends four vertices to the
// frame's quads. BeginQuadsIfNeeded must have run first in the frame, or the quad would join the
// previous frame's. The clip corners come as a pair: clipMax is read whenever clipMin is set.
void RenderSystem::PushQuad(const Mat4& transform, Vec2 min, Vec2 max, Vec4 uv, uint32_t rgba,
                            const std::shared_ptr<Texture>& picture, bool depthTest, const Vec2* clipMin, const Vec2* clipMax,
                            bool distanceField) {
  if (clipMin) {
    const Vec2 lo = glm::max(min, *clipMin), hi = glm::min(max, *clipMax);
    // An empty quad also leaves here, before the division by its size below.
    if (lo.x >= hi.x || lo.y >= hi.y) return;
    const Vec2 size = max - min;
    // The texture rectangle shrinks by the same shares as the quad, so the picture is cut and not
    // squeezed. A quad from 0 to 10 clipped at 2 has t0 = 0.2, so a u range of 0 to 1 then starts
    // at 0.2.
    const Vec2 t0 = (lo - min) / size, t1 = (hi - min) / size;
    const Vec2 uv0(uv.x, uv.y), uv1(uv.z, uv.w);
    const Vec2 n0 = uv0 + (uv1 - uv0) * t0, n1 = uv0 + (uv1 - uv0) * t1;
    uv = Vec4(n0, n1);
    min = lo;
    max = hi;
  }
  // Written as a negated test so that a NaN coordinate is dropped as well.
  if (!(min.x < max.x && min.y < max.y)) return;
  auto& vertices = frame.QuadVertices;
  auto& batches = frame.QuadBatches;
  const Vec2 corners[4] = {{min.x, min.y}, {max.x, min.y}, {min.x, max.y}, {max.x, max.y}};
  const Vec2 uvs[4] = {{uv.x, uv.y}, {uv.z, uv.y}, {uv.x, uv.w}, {uv.z, uv.w}};
  for (int i = 0; i < 4; ++i) vertices.push_back({MultiplyPoint(transform, Vec3(corners[i], 0.0f)), uvs[i], rgba});
  // A quad joins only the latest batch, never an earlier one with the same picture, because that
  // would change the order in which overlapping quads are drawn.
  if (!batches.empty() && batches.back().Picture == picture && batches.back().DepthTest == depthTest) {
    ++batches.back().QuadCount;
  } else {
    // The batch starts at the quad just appended: with three quads there are 12 vertices, and 12 /
    // 4 - 1 = 2.
    batches.push_back({picture, depthTest, static_cast<uint32_t>(vertices.size() / 4 - 1), 1, distanceField});
  }
}

void RenderSystem::DrawQuad(const QuadDesc& q) {
  BeginQuadsIfNeeded();
  PushQuad(q.Transform, q.Min, q.Max, q.UV, PackColor(q.Tint), q.Picture, q.DepthTest, q.Clip ? &q.ClipMin : nullptr,
           q.Clip ? &q.ClipMax : nullptr);
}

// Lays out one line per turn and moves the baseline down by the line height. Each line is measured
// and aligned by itself; the position's x is the left edge, middle or right edge depending on the
// alignment.
void RenderSystem::DrawText(const TextRunDesc& run) {
  const Font* font = run.TypeFace ? run.TypeFace : defaultFont.get();
  if (!font) {
    if (!warnedNoFont) Log::Warning("Text cannot be drawn: the renderer has no font");
    warnedNoFont = true;
    return;
  }
  BeginQuadsIfNeeded();
  const uint32_t rgba = PackColor(run.Tint);
  const float lineHeight = font->LineHeight(run.Size);
  const Vec2* clipMin = run.Clip ? &run.ClipMin : nullptr;
  const Vec2* clipMax = run.Clip ? &run.ClipMax : nullptr;
  std::string_view rest = run.Text;
  float baseline = run.Position.y;
  while (true) {
    const float width = font->LineWidth(rest, run.Size);
    float x = run.Position.x;
    if (run.Alignment == TextAlignment::Center) x -= width * 0.5f;
    else if (run.Alignment == TextAlignment::Right) x -= width;
    // The returned length covers what this line consumed, and the next turn starts after it. An
    // empty text goes through once and stops.
    const size_t used = font->LayoutLine(rest, run.Size, x, baseline, [&](const Font::GlyphQuad& g) {
      PushQuad(run.Transform, g.Min, g.Max, Vec4(g.UVMin, g.UVMax), rgba, font->Atlas(), run.DepthTest, clipMin, clipMax, true);
    });
    if (used >= rest.size()) break;
    rest = rest.substr(used);
    baseline -= lineHeight;
  }
}

float RenderSystem::MeasureText(std::string_view text, float size, const Font* font) const {
  const Font* f = font ? font : defaultFont.get();
  return f ? f->MeasureWidth(text, size) : 0.0f;
}

// One request is held at a time: a second one made before the next drawn frame replaces both path
// and callback of the first. An empty path means that nothing is pending.
void RenderSystem::RequestScreenshot(std::string path, std::function<void(const Result<void>&)> done) {
  screenshotPath = std::move(path);
  screenshotDone = std::move(done);
}

// ---- the frame ----

void RenderSystem::BeginQuadsIfNeeded() {
  // Quads submitted during a frame replace the previous frame's, which stay readable until then.
  if (!quadsFresh) {
    frame.QuadVertices.clear();
    frame.QuadBatches.clear();
    quadsFresh = true;
  }
}

// Fills the frame's passes from the provider or, without one, from the main camera. With neither
// there are no views, and ViewCount becomes 0.
void RenderSystem::CollectViews(Camera* main) {
  viewDescs.clear();
  int outW = 0, outH = 0;
  backend->OutputSize(outW, outH);
  if (viewProvider) {
    viewProvider->CollectViews(world, main, viewDescs);
  } else if (main) {
    ViewDesc v;
    v.View = main->ViewMatrix();
    // An output without height, which would divide by zero, gets a square aspect.
    v.Projection = main->ProjectionMatrix(outH > 0 ? static_cast<float>(outW) / static_cast<float>(outH) : 1.0f);
    v.Position = main->Object().Position();
    v.Forward = main->Object().Forward();
    v.ClearColor = main->ClearColor;
    v.CullingMask = main->CullingMask;
    viewDescs.push_back(v);
  }
  // The scale applies to views drawn to the main output; a view with its own target takes that
  // target's size as it is.
  const float scale = Clamp(display ? display->EyeTextureResolutionScale : 1.0f, 0.1f, 2.0f);
  frame.Samples = std::max(0, display ? display->Samples : 0);
  frame.Anisotropy = std::max(0.0f, display ? display->Anisotropy : 0.0f);
  // The list grows but never shrinks, so that each pass keeps the storage of its order. Entries
  // past ViewCount are leftovers of earlier frames, so loops must stop at ViewCount and not at the
  // list's size.
  if (frame.Views.size() < viewDescs.size()) {
    frame.Views.resize(viewDescs.size());
    // As many as the other per-frame lists hold from the start: more items in view than ever
    // before (a ghost coming up beside the ball) must not grow a list in a steady frame.
    for (ViewPass& v : frame.Views) v.Order.reserve(1024);
  }
  const bool twoEyes = backend->DrawsTwoEyesInOnePass();
  size_t passes = 0;
  for (size_t i = 0; i < viewDescs.size(); ++i) {
    ViewPass& pass = frame.Views[passes++];
    pass.View = viewDescs[i];
    pass.ViewProjection = pass.View.Projection * pass.View.View;
    pass.Stereo = false;
    RenderTarget* target = pass.View.Target;
    // Both eyes of one layered target, left then right: one pass draws them together.
    if (twoEyes && target && target->Layers() == 2 && pass.View.Layer == 0 && i + 1 < viewDescs.size() &&
        viewDescs[i + 1].Target == target && viewDescs[i + 1].Layer == 1) {
      pass.Stereo = true;
      // Advancing i here consumes the right eye's view, so two views become one pass. CountStats
      // still counts such a pass as two views.
      pass.SecondEye = viewDescs[++i];
      pass.SecondViewProjection = pass.SecondEye.Projection * pass.SecondEye.View;
    }
    if (target) {
      pass.Width = target->Width();
      pass.Height = target->Height();
    } else {
      // At least one pixel remains however small the output: 1280 at a scale of 0.5 gives 640, and
      // 0 gives 1.
      pass.Width = std::max(1, static_cast<int>(std::lround(outW * scale)));
      pass.Height = std::max(1, static_cast<int>(std::lround(outH * scale)));
    }
  }
  frame.ViewCount = passes;
}

// Overwrites the item's range and queue and appends a copy, which lets a caller reuse one item for
// several submeshes. An item without a material or a usable index range is left out, so later
// stages can use Mat without checking it.
void RenderSystem::AddItem(DrawItem& item, const Mesh& mesh, int submesh) {
  item.Range = SubMeshOf(mesh, submesh);
  if (!ValidRange(mesh, item.Range) || !item.Mat) return;
  item.Queue = item.Mat->EffectiveRenderQueue();
  frame.Items.push_back(item);
}

// Builds the frame's item list from the submissions first and then from the scene's renderers, one
// item per submesh.
void RenderSystem::CollectItems() {
  frame.Items.clear();
  frame.InstanceMatrices.swap(submittedMatrices);
  submittedMatrices.clear();
  // The swapped list owns the meshes, materials and buffers that the items point to. It must not
  // be touched until the next collection, because MeshRef points straight at its elements.
  frameSubmitted.swap(submitted);
  submitted.clear();
  for (const Submitted& s : frameSubmitted) {
    DrawItem item;
    item.Kind = s.Kind;
    item.CastShadows = s.CastShadows;
    item.MeshRef = &s.MeshPtr;
    item.Mat = s.Mat.get();
    item.Model = s.Model;
    item.FirstInstance = s.FirstInstance;
    item.InstanceCount = s.InstanceCount;
    item.Args = s.Args.get();
    item.WorldBounds = s.WorldBounds;
    if (s.Kind == DrawKind::Indirect) {
      // Nothing to draw without live arguments and the per-instance data the shader reads.
      const GpuBuffer* data = s.Mat->GetBuffer("VisibleShaderDataBuffer");
      // Word(1) is the instance count that CountStats later adds up; a draw of zero instances is
      // dropped here.
      if (!s.Args->IsValid() || s.Args->Count() < 1 || s.Args->Stride() < 20 || s.Args->Word(1) == 0) continue;
      if (!data || !data->IsValid()) continue;
    }
    AddItem(item, *s.MeshPtr, s.SubMeshIndex);
  }
  RenderScene& scene = RenderScene::Of(world);
  for (MeshRenderer* r : scene.Renderers()) {
    const std::shared_ptr<Mesh>* meshRef = r->SharedMeshPtr();
    if (!meshRef) continue;
    DrawItem item;
    if (!r->WorldBounds(item.WorldBounds)) continue;
    item.CastShadows = r->CastShadows;
    item.ReceiveShadows = r->ReceiveShadows;
    item.Layer = r->Object().Layer();
    item.MeshRef = meshRef;
    item.Model = r->Object().LocalToWorld();
    // The pose history is kept for casters alone, since it serves to split them between the two
    // shadow maps.
    if (item.CastShadows) {
      RenderScene::PoseHistory& h = scene.HistoryOf(*r);
      const uint32_t version = r->Object().TransformVersion();
      // Version 0 marks a history that has not been filled yet. After that, a new version with an
      // unchanged matrix still counts as standing still. A renderer that moves drops to 0 still
      // frames and counts as moving until 45 frames have passed without another change.
      if (h.TransformVersion == 0) {
        h.Model = item.Model;  // new: standing still until it moves
        h.StillFrames = kSettledFrames;
      } else if (version != h.TransformVersion && h.Model != item.Model) {
        h.Model = item.Model;
        h.StillFrames = 0;
      } else if (h.StillFrames < kSettledFrames) {
        ++h.StillFrames;
      }
      h.TransformVersion = version;
      item.Moving = h.StillFrames < kSettledFrames;
    }
    const Mesh& mesh = **meshRef;
    const int count = SubMeshCount(mesh);
    for (int i = 0; i < count; ++i) {
      item.Mat = r->DrawnMaterial(static_cast<size_t>(i));
      AddItem(item, mesh, i);
    }
  }
}

// Starting the quads here clears the last frame's even when nothing submits a quad in this one.
// Label and particle quads go behind those submitted earlier in the frame.
void RenderSystem::CollectLabelsAndParticles(const Vec3& viewPosition) {
  BeginQuadsIfNeeded();
  for (TextLabel* label : RenderScene::Of(world).Labels()) {
    if (label->Text.empty()) continue;
    const Font* font = label->TypeFace ? label->TypeFace.Get() : defaultFont.get();
    if (!font) continue;
    const int lines = Font::LineCount(label->Text);
    const float size = label->FontSize;
    // The height from the top of the first line to the bottom of the last, used to centre the text
    // on the label's origin. Two lines with line height 1.2, ascent 0.9 and descent 0.3 make 2.4:
    // the first baseline lies at 1.2 - 0.9 = 0.3, the second at -0.9, and the text ends at -1.2.
    const float block = (lines - 1) * font->LineHeight(size) + font->Ascent(size) + font->Descent(size);
    TextRunDesc run;
    run.Transform = label->Object().LocalToWorld();
    run.Text = label->Text;
    run.Position = Vec2(0.0f, block * 0.5f - font->Ascent(size));
    run.Size = size;
    run.Tint = label->TextColor;
    run.Alignment = label->Alignment;
    run.TypeFace = font;
    DrawText(run);
  }
  for (ParticleEffect* effect : RenderScene::Of(world).Particles()) {
    const int alive = effect->AliveCount();
    if (alive == 0) continue;
    const float half = effect->Size * 0.5f;
    for (int i = 0; i < alive; ++i) {
      const ParticleEffect::Particle& p = effect->Particles()[static_cast<size_t>(i)];
      // Each particle is turned to face the first view's position, and other views draw the same
      // quads. One sitting at that position has no direction to face and is skipped.
      Vec3 forward = p.Position - viewPosition;
      if (glm::dot(forward, forward) < 1e-10f) continue;
      forward = glm::normalize(forward);
      Vec3 right = glm::cross(kUp, forward);
      // Straight above or below the viewer the cross product vanishes, so a fixed right axis
      // stands in for it instead of normalising a zero vector.
      right = glm::dot(right, right) < 1e-8f ? kRight : glm::normalize(right);
      const Vec3 up = glm::cross(forward, right);
      Mat4 m(Vec4(right, 0.0f), Vec4(up, 0.0f), Vec4(forward, 0.0f), Vec4(p.Position, 1.0f));
      PushQuad(m, Vec2(-half), Vec2(half), Vec4(0, 0, 1, 1), PackColor(effect->ColorAt(p.Age)), effect->Picture.Ptr, true, nullptr,
               nullptr);
    }
  }
}

// An active environment replaces the light's direction and colour as well as the ambient settings.
// The first light is still remembered as sun, because PrepareShadows takes its shadow settings
// from it: without a light there are no shadows, even under an environment.
void RenderSystem::PrepareLighting() {
  FrameLighting& l = frame.Lighting;
  const auto& lights = RenderScene::Of(world).Lights();
  sun = lights.empty() ? nullptr : lights.front();
  l = FrameLighting{};
  if (const Environment* env = RenderScene::Of(world).ActiveEnvironment()) {
    l.HasLight = true;
    l.LightDirection = env->SunDirection();
    l.LightColor = Rgb(LinearColor(env->SunColor)) * std::max(0.0f, env->SunIntensity);
    const float ambient = std::max(0.0f, env->AmbientIntensity);
    l.AmbientSky = Rgb(LinearColor(env->AmbientSky)) * ambient;
    l.AmbientGround = Rgb(LinearColor(env->AmbientGround)) * ambient;
    l.Sky = true;
    l.SkyZenith = Rgb(LinearColor(env->SkyZenith));
    l.SkyHorizon = Rgb(LinearColor(env->SkyHorizon));
    l.SkyGround = Rgb(LinearColor(env->GroundColor));
    l.SunColor = Rgb(LinearColor(env->SunColor));
    // Stored as a cosine, to be compared with a dot product. A size of 0 gives 2, which no cosine
    // can reach, so no direction falls inside the disc.
    l.SunCosRadius = env->SunSize > 0.0f ? std::cos(std::min(env->SunSize, 30.0f) * kDegToRad) : 2.0f;
    l.SunGlow = Clamp01(env->SunGlow);
    // A haze distance of 200 gives 0.005; zero or less switches the haze off.
    l.HazeDensity = env->HazeDistance > 0.0f ? 1.0f / env->HazeDistance : 0.0f;
    l.Exposure = Clamp(env->Exposure, 0.05f, 20.0f);
  } else {
    const Vec3 ambient = Rgb(LinearColor(Settings.AmbientLight));
    l.AmbientSky = l.AmbientGround = ambient;
    if (sun) {
      l.HasLight = true;
      l.LightDirection = sun->Direction();
      l.LightColor = Rgb(LinearColor(sun->LightColor)) * sun->Intensity;
    }
  }
}

// Needs the views, items and lighting of this frame. It sets up the light's view for the static
// map, lets BuildShadowOrders sort the casters, and then fits a second, tighter map around the
// moving ones.
void RenderSystem::PrepareShadows() {
  frame.Shadows = false;
  frame.RedrawStaticShadows = false;
  frame.MovingShadows = false;
  // An early return leaves the order lists of an earlier frame in place, so frame.Shadows must be
  // checked before they are used, as CountStats does.
  if (!sun || !sun->Shadows || shadowMapSize <= 0 || frame.ViewCount == 0 || !frame.Lighting.HasLight) {
    staticShadowCentreSet = false;
    staticShadowSignature = 0;  // drawn afresh when shadows come back
    return;
  }
  frame.Shadows = true;
  frame.ShadowStrength = Clamp01(sun->ShadowStrength);
  // The static map: a cube of ShadowDistance around a point half that far ahead of the first
  // view, kept until the view has gone a step away from it.
  const ViewDesc& v = frame.Views[0].View;
  const float d = std::max(1.0f, sun->ShadowDistance);
  // The maps' depth spans 4 d (below): the bias in metres in those units.
  frame.ShadowBias = std::max(0.0f, sun->ShadowBias) / (d * 4.0f);
  const Vec3 wanted = v.Position + v.Forward * (d * 0.5f);
  // With a ShadowDistance of 20 the step is 2.5.
  const float step = d * kShadowCentreStep;
  if (!staticShadowCentreSet || glm::length(wanted - staticShadowCentre) > step) {
    // Rounding to a grid gives the same centre, and so the same signature, for nearby positions:
    // with a step of 2.5, 6.4 becomes 7.5. The rounded centre is at most about 0.87 steps from the
    // wanted one, below the limit of one step, so it does not move again at once.
    staticShadowCentre = glm::round(wanted / step) * step;
    staticShadowCentreSet = true;
  }
  const Vec3 dir = frame.Lighting.LightDirection;
  // A light that shines nearly along the up axis leaves no usable up direction, so forward takes
  // its place.
  const Vec3 up = std::abs(glm::dot(dir, kUp)) > 0.99f ? kForward : kUp;
  // The light's eye sits 2 d before the centre and the depth range is 4 d, which puts the centre
  // in the middle and catches casters well outside the cube towards the light.
  const Mat4 view = ViewMatrixOf(staticShadowCentre - dir * (d * 2.0f), LookRotation(dir, up));
  const Mat4 proj = glm::orthoLH_NO(-d * 0.5f, d * 0.5f, -d * 0.5f, d * 0.5f, 0.0f, d * 4.0f);
  frame.ShadowViewProjection = proj * view;
  BuildShadowOrders();
  if (frame.MovingShadowOrder.empty()) return;
  // The moving casters' map: the same light view, cut down to the box around them across the
  // light (with a margin), over the static map's depth so that it darkens the same receivers.
  Vec2 lo(1e30f), hi(-1e30f);
  // The three low bits of c choose Min or Max on each axis, which visits the eight corners of the
  // box.
  for (uint32_t index : frame.MovingShadowOrder) {
    const Bounds& b = frame.Items[index].WorldBounds;
    for (int c = 0; c < 8; ++c) {
      const Vec3 corner((c & 1) ? b.Max.x : b.Min.x, (c & 2) ? b.Max.y : b.Min.y, (c & 4) ? b.Max.z : b.Min.z);
      const Vec3 p = MultiplyPoint(view, corner);
      lo = glm::min(lo, Vec2(p));
      hi = glm::max(hi, Vec2(p));
    }
  }
  const float margin = 0.1f;
  // Kept within the static map's square, since nothing beyond it is covered by shadows anyway. If
  // no area is left, the test below leaves MovingShadows off.
  lo = glm::max(lo - margin, Vec2(-d * 0.5f));
  hi = glm::min(hi + margin, Vec2(d * 0.5f));
  if (!(lo.x < hi.x && lo.y < hi.y)) return;
  // Square texels: the longer side decides.
  const Vec2 centre = (lo + hi) * 0.5f;
  // At least one unit wide in total, so that a tiny caster does not produce an extreme scale.
  const float half = std::max(0.5f, std::max(hi.x - lo.x, hi.y - lo.y) * 0.5f);
  frame.MovingShadows = true;
  frame.MovingShadowViewProjection = glm::orthoLH_NO(centre.x - half, centre.x + half, centre.y - half, centre.y + half, 0.0f,
                                                     d * 4.0f) *
                                     view;
  // Scale and offset take a position in the static map's clip space to the moving map's. With d =
  // 20, half = 2 and centre.x = 3 they are 5 and -1.5: a point at view x = 4 lies at 0.4 in the
  // static map and at 0.4 * 5 - 1.5 = 0.5 in the moving one, which is (4 - 3) / 2.
  const float scale = d * 0.5f / half;
  frame.MovingShadowRect = Vec4(scale, scale, -centre.x / half, -centre.y / half);
}

// Culls the items for one pass and sorts the rest by a 64-bit key whose top 13 bits are the queue,
// so a lower queue always comes first.
void RenderSystem::BuildViewOrder(ViewPass& pass) {
  const Frustum f = FrustumOf(pass.ViewProjection);
  // For a one-eye pass this matrix may be left over from an earlier frame; the Stereo test below
  // keeps it from being used.
  const Frustum second = FrustumOf(pass.SecondViewProjection);
  // Both eyes of a two-eye pass sort from the point between them.
  const Vec3 eye = pass.Stereo ? (pass.View.Position + pass.SecondEye.Position) * 0.5f : pass.View.Position;
  sortKeys.clear();
  for (uint32_t i = 0; i < frame.Items.size(); ++i) {
    const DrawItem& item = frame.Items[i];
    if (!pass.View.CullingMask.Contains(item.Layer)) continue;
    if (!Intersects(f, item.WorldBounds) && !(pass.Stereo && Intersects(second, item.WorldBounds))) {
      ++stats.Culled;
      continue;
    }
    const float depth = std::max(0.0f, glm::dot(item.WorldBounds.Center() - eye, pass.View.Forward));
    // The bits of floats that are not negative sort as integers in the same order as their values.
    // The clamp to 0 above is what guarantees this, also for items whose centre is behind the eye.
    const uint32_t depthBits = std::bit_cast<uint32_t>(depth);
    const uint64_t queue = static_cast<uint64_t>(std::clamp(item.Queue, 0, 8191)) << 51;
    uint64_t key;
    if (item.Queue < RenderQueue::TransparentStart) {
      // Coarse distance first (front to back), then material and mesh so binds change rarely.
      const uint64_t bucket = static_cast<uint64_t>(std::min(15, static_cast<int>(std::log2(depth + 1.0f) * 2.0f)));
      key = queue | (bucket << 47) | ((item.Mat->Id() & 0xFFFFu) << 31) | (MeshGroup(&item.GetMesh()) << 15) | (depthBits >> 17);
    } else {
      // Inverting the depth bits puts the farthest item first, as blending needs. The full depth
      // ranks above the material here, because order matters more than fewer binds.
      key = queue | (static_cast<uint64_t>(~depthBits) << 19) | (item.Mat->Id() & 0x7FFFFu);
    }
    // The item index is the second half of the pair, so equal keys keep a stable order from frame
    // to frame.
    sortKeys.emplace_back(key, i);
  }
  std::sort(sortKeys.begin(), sortKeys.end());
  pass.Order.clear();
  pass.TransparentStart = 0;
  for (const auto& [key, index] : sortKeys) {
    // Ends up one past the last opaque item, or 0 if there is none. This works because the queue
    // leads the key, so the opaque items form the front of the list.
    if (frame.Items[index].Queue < RenderQueue::TransparentStart) pass.TransparentStart = pass.Order.size() + 1;
    pass.Order.push_back(index);
  }
}

// Splits the visible casters between the two maps and sums the signature of the still ones. The
// light's matrix is part of the sum, so a turned light or a shifted centre also causes a redraw.
// ShadowViewProjection must be set before the call.
void RenderSystem::BuildShadowOrders() {
  frame.ShadowOrder.clear();
  frame.MovingShadowOrder.clear();
  const Frustum f = FrustumOf(frame.ShadowViewProjection);
  uint64_t signature = 0;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) signature += FloatBits(frame.ShadowViewProjection[c][r]) * Odd(34 + c * 4 + r);
  signature = Mix(signature);
  sortKeys.clear();
  for (uint32_t i = 0; i < frame.Items.size(); ++i) {
    const DrawItem& item = frame.Items[i];
    if (!item.CastShadows || !item.Mat->GetShaderPassEnabled("ShadowCaster")) continue;
    if (!Intersects(f, item.WorldBounds)) continue;
    // A moving caster stays out of the signature, so its motion does not redraw the static map.
    // The map is redrawn when it starts to move and drops out of the sum, and again when it has
    // settled and returns.
    if (item.Moving) {
      frame.MovingShadowOrder.push_back(i);
      continue;
    }
    signature += CasterSignature(item, frame);
    sortKeys.emplace_back((MeshGroup(&item.GetMesh()) << 32) | i, i);
  }
  frame.RedrawStaticShadows = signature != staticShadowSignature;
  staticShadowSignature = signature;
  // What the static map holds, also in frames that keep it (a recording shows what casts).
  std::sort(sortKeys.begin(), sortKeys.end());
  for (const auto& [key, index] : sortKeys) frame.ShadowOrder.push_back(index);
}

// Adds to counters that OnRender has reset and that BuildViewOrder has already used for Culled, so
// it must run once per frame, after the orders are built.
void RenderSystem::CountStats() {
  stats.Passes = static_cast<int>(frame.ViewCount);
  for (size_t v = 0; v < frame.ViewCount; ++v) stats.Views += frame.Views[v].Stereo ? 2 : 1;
  stats.Quads = static_cast<int>(frame.QuadVertices.size() / 4);
  stats.QuadBatches = static_cast<int>(frame.QuadBatches.size());
  stats.StaticShadowsRedrawn = frame.Shadows && frame.RedrawStaticShadows;
  if (frame.Shadows)
    stats.ShadowDrawCalls = static_cast<int>((frame.RedrawStaticShadows ? frame.ShadowOrder.size() : 0) +
                                             frame.MovingShadowOrder.size());
  if (frame.ViewCount > 0) {
    stats.ViewWidth = frame.Views[0].Width;
    stats.ViewHeight = frame.Views[0].Height;
  }
  for (size_t v = 0; v < frame.ViewCount; ++v) {
    // Starts over in each pass, so the first draw of a pass counts as a change. Materials A, A, B
    // in one pass make two changes.
    const Material* lastMat = nullptr;
    const Mesh* lastMesh = nullptr;
    for (uint32_t index : frame.Views[v].Order) {
      const DrawItem& item = frame.Items[index];
      ++stats.DrawCalls;
      if (item.Kind == DrawKind::Instanced) ++stats.InstancedDrawCalls;
      if (item.Kind == DrawKind::Indirect) ++stats.IndirectDrawCalls;
      stats.Instances += item.Kind == DrawKind::Indirect ? item.Args->Word(1) : item.InstanceCount;
      if (item.Mat != lastMat) ++stats.MaterialChanges;
      if (&item.GetMesh() != lastMesh) ++stats.MeshChanges;
      lastMat = item.Mat;
      lastMesh = &item.GetMesh();
    }
  }
}

// The stages run in the order of their needs: shadows read the first view, the items and the
// light, and the view orders read the passes and the items.
void RenderSystem::OnRender(World&) {
  stats = FrameStats{};
  Camera* main = Camera::Main(world);
  CollectViews(main);
  CollectItems();
  PrepareLighting();
  PrepareShadows();
  CollectLabelsAndParticles(frame.ViewCount > 0 ? frame.Views[0].View.Position : Vec3(0.0f));
  for (size_t v = 0; v < frame.ViewCount; ++v) BuildViewOrder(frame.Views[v]);
  if (drawsOnlyScreenshots && screenshotPath.empty()) {
    // BuildShadowOrders has already stored the new signature, so the next frame would see no
    // change. The redraw is remembered here, or the map would stay out of date.
    staticShadowsOwed = staticShadowsOwed || (frame.Shadows && frame.RedrawStaticShadows);
    CountStats();
    quadsFresh = false;
    return;
  }
  if (staticShadowsOwed && frame.Shadows) {
    frame.RedrawStaticShadows = true;
    staticShadowsOwed = false;
  }
  // Counted after the owed redraw has been added, so that the statistics include it.
  CountStats();
  backend->Execute(frame);
  // The pixels are read before Present, because the contents of a window's back buffer are
  // undefined after a swap.
  if (!screenshotPath.empty()) FinishScreenshot();
  backend->Present();
  quadsFresh = false;
}

// The request is moved out of the members before the callback runs, so that the callback can ask
// for another screenshot without losing it. The callback hears of failures too.
void RenderSystem::FinishScreenshot() {
  std::string path = std::move(screenshotPath);
  // A moved-from string may hold anything, and an empty path is what marks that no request is
  // pending.
  screenshotPath.clear();
  auto done = std::move(screenshotDone);
  screenshotDone = nullptr;
  Result<void> outcome;
  if (auto img = backend->ReadPixels()) outcome = WritePng(img.Value(), path);
  else outcome = Error{img.ErrorMessage()};
  if (outcome) Log::Info("Screenshot written to " + path);
  else Log::Error("The screenshot cannot be written: " + outcome.ErrorMessage());  // names the path
  if (done) done(outcome);
}

// Events are polled after the frame, so new input is there for the next one. Without a window
// there is nothing to do.
void RenderSystem::OnFrameEnd(World&) {
  if (window) {
    if (WindowInput* input = world.Get<WindowInput>()) window->PollEvents(*input);
    if (window->CloseRequested()) world.RequestQuit();
  }
}

}  // namespace engine
