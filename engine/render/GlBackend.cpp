/*
 * Draws a prepared RenderFrame with OpenGL and leaves the picture in a window or ready to be read
 * back. Execute uploads instance matrices and quads once, refreshes the shadow maps the frame asks
 * for, then runs DrawPass per view: opaque items, sky, transparent items, quads and a resolve. The
 * passes share one uniform buffer, so each fills it before drawing, and the draw helpers put
 * blend, depth and culling state back for whatever follows. Meshes, textures and buffers come from
 * caches that are given the frame number, so that Execute can prune old entries. Init must succeed
 * before anything is drawn; Present and ReadPixels then work on `main`.
 */
#include "engine/render/GlBackend.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/base/Log.h"
#include "engine/render/GlContext.h"
#include "engine/render/GlResources.h"
#include "engine/render/GpuBuffer.h"
#include "engine/render/Material.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Texture.h"
#include "engine/render/Window.h"
#include "engine/render/WindowInput.h"
#include "engine/scene/Assets.h"

namespace engine {
namespace {

// Uploaded resources unused for this many frames are deleted.
constexpr uint64_t kEvictAfterFrames = 600;

// Texture units: the base map, then the two shadow maps.
constexpr GLuint kStaticShadowUnit = 1, kMovingShadowUnit = 2;

// Copied byte for byte into the uniform buffer, so order and types must match the shaders' block.
// Only matrices and four-component vectors are used because std140 would pad anything smaller;
// spare w components carry switches and scalars instead. Index 0 is the first eye, index 1 the
// second.
struct FrameUniforms {
  Mat4 ViewProjection[2];
  Mat4 InverseViewProjection[2];
  Mat4 ShadowViewProjection;
  Vec4 CameraPosition[2];
  Vec4 LightDirection;
  Vec4 LightColor;
  Vec4 AmbientSky;
  Vec4 AmbientGround;
  Vec4 SkyZenith;
  Vec4 SkyHorizon;
  Vec4 SkyGround;
  Vec4 SunColor;
  Vec4 Haze;
  Vec4 ShadowParams;
  Vec4 MovingShadowParams;
  Vec4 MovingShadowRect;
  Vec4 ViewParams;
};
// Five matrices of 64 bytes make 320, and fifteen vectors of 16 make 240: 560 together. A new
// member has to change this number and the shader block alike.
static_assert(sizeof(FrameUniforms) == 560, "std140 layout of the Frame block");

// Materials store blend factors as plain integers, so a number that matches no enumerator is
// possible; it falls through the switch and becomes GL_ONE.
GLenum GlBlend(int32_t factor) {
  switch (static_cast<BlendFactor>(factor)) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::DstColor: return GL_DST_COLOR;
    case BlendFactor::SrcColor: return GL_SRC_COLOR;
    case BlendFactor::OneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
  }
  return GL_ONE;
}

/// What a material sets in the programs, read from its properties once per version (the
/// lookups by name are too slow to repeat for every draw).
struct MaterialState {
  // Compared with the material's own version in StateOf; a difference triggers a fresh read.
  uint64_t version = 0;
  Vec4 baseColor{1.0f};  // linear
  Vec3 emission{0.0f};   // linear
  Vec4 surface{0.0f};    // texture scale, stripe width, stripe contrast
  Vec2 shine{0.0f};      // metallic, smoothness
  Vec2 wire{0.0f};       // radius in metres, the width in pixels it keeps
  float cutoff = 0.5f;
  int flags = 0;       // alpha test, premultiplied, lit
  bool shiny = false;  // metallic or smooth: drawn by the programs that mirror the sky
  bool alphaTest = false;
  bool blend = false;
  GLenum src = GL_ONE, dst = GL_ZERO;
  bool depthWrite = true;
  // Borrowed: the cached state does not keep the texture alive. Swapping a material's texture has
  // to change its version, or this pointer goes stale.
  const Texture* texture = nullptr;
};

// Overwrites every field of `m`, so nothing from an earlier version survives. Negative sizes are
// raised to 0 and the fractions clamped here, which spares the shaders those checks.
void ReadMaterial(const Material& mat, MaterialState& m) {
  m.version = mat.Version();
  m.baseColor = Vec4(LinearColor(mat.GetColor("_BaseColor")));
  m.emission = Vec3(LinearColor(mat.GetColor("_EmissionColor")));
  m.surface = Vec4(std::max(0.0f, mat.GetFloat("_TextureScale")), std::max(0.0f, mat.GetFloat("_StripeWidth")),
                   Clamp01(mat.GetFloat("_StripeContrast")), 0.0f);
  m.shine = Vec2(Clamp01(mat.GetFloat("_Metallic")), Clamp01(mat.GetFloat("_Smoothness")));
  // Either value above zero is enough, but an unlit material never counts as shiny, whatever its
  // properties say.
  m.shiny = (m.shine.x > 0.0f || m.shine.y > 0.0f) && mat.Shader() != "Unlit";
  m.wire = Vec2(std::max(0.0f, mat.GetFloat("_WireRadius")), std::max(0.0f, mat.GetFloat("_MinPixelWidth")));
  m.cutoff = mat.GetFloat("_Cutoff");
  m.alphaTest = mat.IsKeywordEnabled("_ALPHATEST_ON");
  // Bits 1, 2 and 4 belong to the material; DrawItems adds 8 and 16 per item. A lit, alpha-tested
  // material gives 1 + 4 = 5, and with received shadows and alpha to coverage it reaches the
  // shader as 5 + 8 + 16 = 29.
  m.flags = 0;
  if (m.alphaTest) m.flags |= 1;
  if (mat.IsKeywordEnabled("_ALPHAPREMULTIPLY_ON")) m.flags |= 2;
  if (mat.Shader() != "Unlit") m.flags |= 4;
  const int32_t src = mat.GetInt("_SrcBlend"), dst = mat.GetInt("_DstBlend");
  // One and Zero simply replace the destination, which is what drawing without blending does, so
  // that pair alone leaves blending off.
  m.blend = !(src == static_cast<int32_t>(BlendFactor::One) && dst == static_cast<int32_t>(BlendFactor::Zero));
  m.src = GlBlend(src);
  m.dst = GlBlend(dst);
  m.depthWrite = mat.GetInt("_ZWrite") != 0;
  m.texture = mat.MainTexture().get();
}

/// A depth texture with comparison (the shadow maps).
GLuint MakeShadowMap(int size, GLuint& fbo) {
  GLuint map = 0;
  glGenTextures(1, &map);
  glBindTexture(GL_TEXTURE_2D, map);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT24, size, size);
  // Linear filtering on a comparison texture blends the results of neighbouring depth comparisons,
  // not the depths themselves, which softens the shadow's edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  // A lookup yields 1 (lit) where the reference depth is at or nearer than the stored one.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, map, 0);
  // There is no colour attachment, so colour drawing and reading are switched off for this
  // framebuffer.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  // Fresh texture storage has undefined contents. Clearing to the far depth makes an undrawn map
  // read as fully lit for reference depths up to 1.
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return map;
}

// Owns the GL context and everything created in it. Init comes first, then Execute once per frame,
// followed by Present or ReadPixels as needed.
class GlBackend : public RenderBackend {
 public:
  // Only stores sizes; GL objects are made in Init, which can report failure. The moving shadow
  // map is held between 1 and the static map's size: a request for 4096 beside a static map of
  // 2048 gives 2048, and a request for 0 gives 1.
  GlBackend(std::unique_ptr<GlContext> ctx, const RenderDesc& desc)
      : context(std::move(ctx)),
        offscreenWidth(desc.Width),
        offscreenHeight(desc.Height),
        shadowSize(desc.ShadowMapSize),
        movingShadowSize(std::max(1, std::min(desc.MovingShadowMapSize, std::max(1, desc.ShadowMapSize)))) {}
  // Deletion acts on whichever context is current, so this one is made current first. GL ignores
  // the name 0, so objects that Init never got to create need no check.
  ~GlBackend() override;

  Result<void> Init(Assets& assets);
  void OutputSize(int& w, int& h) const override;
  void Execute(const RenderFrame& frame) override;
  Result<Image> ReadPixels() override;
  void Present() override;
  // The sample count is whatever ChooseQuality picked last; DrawPass configures the target again
  // before each use, so a later change of settings still reaches it. Sizes below 1 are raised to
  // 1.
  std::unique_ptr<RenderTarget> CreateRenderTarget(const RenderTargetDesc& desc) override {
    context->MakeCurrent();
    return std::make_unique<GlTarget>(std::max(1, desc.Width), std::max(1, desc.Height), desc.Layers, samples);
  }
  bool DrawsTwoEyesInOnePass() const override { return twoEyes; }

 private:
  enum class Pass { Color, Depth };
  void DrawShadowMap(const RenderFrame& frame, GLuint fbo, int size, const Mat4& viewProjection,
                     const std::vector<uint32_t>& order);
  void DrawPass(const RenderFrame& frame, const ViewPass& pass);
  void DrawItems(const RenderFrame& frame, const std::vector<uint32_t>& order, size_t begin, size_t end, Pass kind, bool stereo);
  void DrawSky(bool stereo);
  void DrawQuads(const RenderFrame& frame, bool stereo);
  void UploadFrameUniforms(const RenderFrame& frame, const ViewPass* pass, const Mat4& shadowPassViewProjection);
  void UploadInstances(const RenderFrame& frame);
  void UploadQuads(const RenderFrame& frame);
  const MaterialState& StateOf(const Material& mat);
  /// The samples and the anisotropy a pass draws with (the settings, or the backend's choice).
  void ChooseQuality(const RenderFrame& frame, bool interactive);

  std::unique_ptr<GlContext> context;
  int offscreenWidth, offscreenHeight;
  int shadowSize, movingShadowSize;
  // Incremented at the start of Execute and passed to the caches with each lookup, so eviction can
  // compare ages in frames.
  uint64_t frameNumber = 0;
  int maxSamples = 1;
  // The current choice of ChooseQuality, kept between 1 and `maxSamples`. It also decides whether
  // cut-outs use alpha to coverage.
  int samples = 1;
  float maxAnisotropy = 1.0f;
  float anisotropy = 1.0f;
  // The driver draws on the CPU (llvmpipe and the like): see DisplaySettings for what changes.
  bool software = false;
  bool twoEyes = false;
  // Set once `main` holds a picture of the current frame. It stays false when a frame draws only
  // into other render targets, and Present then leaves the window's contents alone.
  bool mainDrawn = false;
  GlPrograms programs;
  GlMeshCache meshes;
  GlTextureCache textures;
  GlBufferCache buffers;
  std::unique_ptr<GlTarget> main;    // the main view's picture at the output's size (read back; shown in a window)
  std::unique_ptr<GlTarget> scaled;  // the main view drawn at another size, then scaled into `main`
  GLuint frameUbo = 0, instanceSsbo = 0, quadVao = 0, quadVbo = 0, quadEbo = 0, emptyVao = 0;
  // The first two count bytes, the third counts indices. All three only grow.
  size_t instanceCapacity = 0, quadVertexCapacity = 0, quadIndexCapacity = 0;
  GLuint shadowFbo = 0, shadowMap = 0, movingShadowFbo = 0, movingShadowMap = 0;
  std::vector<uint32_t> quadIndices;
  // Keyed by material id.
  std::unordered_map<uint64_t, MaterialState> materialStates;
};

GlBackend::~GlBackend() {
  context->MakeCurrent();
  glDeleteBuffers(1, &frameUbo);
  glDeleteBuffers(1, &instanceSsbo);
  glDeleteBuffers(1, &quadVbo);
  glDeleteBuffers(1, &quadEbo);
  glDeleteVertexArrays(1, &quadVao);
  glDeleteVertexArrays(1, &emptyVao);
  glDeleteFramebuffers(1, &shadowFbo);
  glDeleteTextures(1, &shadowMap);
  glDeleteFramebuffers(1, &movingShadowFbo);
  glDeleteTextures(1, &movingShadowMap);
  main.reset();
  scaled.reset();
  // The caches and programs delete their objects in their destructors, with the context still
  // current; the context goes last (declared first).
}

Result<void> GlBackend::Init(Assets& assets) {
  // epoxy reports the version as major times ten plus minor, so 4.2 arrives as 42 and the message
  // splits it again with / 10 and % 10.
  if (epoxy_gl_version() < 43)
    return Error{"OpenGL 4.3 or newer is needed; the driver offers " + std::to_string(epoxy_gl_version() / 10) + "." +
                 std::to_string(epoxy_gl_version() % 10)};
  // A vertex stage that picks the layer lets one pass draw both eyes.
  std::string layerExtension;
  // Either extension will do. The chosen name goes to the program loader, since the stereo shaders
  // depend on it.
  if (epoxy_has_gl_extension("GL_ARB_shader_viewport_layer_array")) layerExtension = "GL_ARB_shader_viewport_layer_array";
  else if (epoxy_has_gl_extension("GL_AMD_vertex_shader_layer")) layerExtension = "GL_AMD_vertex_shader_layer";
  twoEyes = !layerExtension.empty();
  if (auto r = programs.Load(assets, layerExtension); !r) return r;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string rendererName = renderer ? renderer : "";
  // Known software rasterisers are recognised by name. The result turns off trilinear filtering
  // here and lowers the default quality in ChooseQuality.
  software = rendererName.find("llvmpipe") != std::string::npos || rendererName.find("softpipe") != std::string::npos ||
             rendererName.find("swrast") != std::string::npos || rendererName.find("SwiftShader") != std::string::npos;
  textures.Trilinear = !software;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  maxSamples = std::max(1, maxSamples);
  // The limit may be queried only where the extension exists; otherwise it keeps its initial 1,
  // which clamps anisotropy to off.
  if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy);
  maxAnisotropy = std::max(1.0f, maxAnisotropy);
  int w = offscreenWidth, h = offscreenHeight;
  if (context->HasDefaultFramebuffer()) context->FramebufferSize(w, h);
  // A placeholder with one layer and one sample. Execute sets the real size and sample count on
  // each frame, so a window resize needs no handling here.
  main = std::make_unique<GlTarget>(std::max(1, w), std::max(1, h), 1, 1);
  glGenBuffers(1, &frameUbo);
  glBindBuffer(GL_UNIFORM_BUFFER, frameUbo);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(FrameUniforms), nullptr, GL_DYNAMIC_DRAW);
  glGenBuffers(1, &instanceSsbo);
  // The core profile refuses to draw without a vertex array bound, even when the shader reads no
  // attributes, as with the sky.
  glGenVertexArrays(1, &emptyVao);
  glGenVertexArrays(1, &quadVao);
  glGenBuffers(1, &quadVbo);
  glGenBuffers(1, &quadEbo);
  glBindVertexArray(quadVao);
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
  // The vertex array records this element buffer binding, so it must happen while `quadVao` is
  // bound. The array buffer is captured by the glVertexAttribPointer calls instead.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadEbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(offsetof(QuadVertex, Position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(offsetof(QuadVertex, UV)));
  glEnableVertexAttribArray(2);
  // Normalised: the four colour bytes reach the shader as 0 to 1, so 255 becomes 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(QuadVertex), reinterpret_cast<void*>(offsetof(QuadVertex, Rgba)));
  glBindVertexArray(0);

  // The shadow maps exist even without shadows: the lit shader's samplers need depth textures.
  shadowMap = MakeShadowMap(std::max(1, shadowSize), shadowFbo);
  movingShadowMap = MakeShadowMap(movingShadowSize, movingShadowFbo);

  // Front faces wind clockwise as seen by the viewer (see BuiltinMeshes.h).
  glFrontFace(GL_CW);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  // LEQUAL rather than the default LESS lets a fragment at exactly the cleared depth of 1.0 pass,
  // as well as surfaces redrawn at equal depth.
  glDepthFunc(GL_LEQUAL);
  // GL keeps errors until they are asked for, so one check here covers the calls above.
  if (GLenum err = glGetError(); err != GL_NO_ERROR) return Error{"OpenGL set-up failed with error " + std::to_string(err)};
  return {};
}

// A window is asked for its size on each call because it can be resized; offscreen the size stays
// as requested at creation.
void GlBackend::OutputSize(int& w, int& h) const {
  if (context->HasDefaultFramebuffer()) {
    context->FramebufferSize(w, h);
  } else {
    w = offscreenWidth;
    h = offscreenHeight;
  }
}

// The returned reference stays valid while other materials are added, because an unordered_map
// does not move its elements when it grows. DrawItems relies on this when it holds a pointer to
// the state across items.
const MaterialState& GlBackend::StateOf(const Material& mat) {
  MaterialState& m = materialStates[mat.Id()];
  if (m.version != mat.Version()) ReadMaterial(mat, m);
  return m;
}

// A positive setting in the frame wins; otherwise the default is 4, or 1 for a software driver
// that has to keep up a frame rate. The clamp comes last, so a request for 8 samples on a driver
// that allows 4 gives 4.
void GlBackend::ChooseQuality(const RenderFrame& frame, bool interactive) {
  const bool cheap = software && interactive;
  samples = std::clamp(frame.Samples > 0 ? frame.Samples : (cheap ? 1 : 4), 1, maxSamples);
  anisotropy = std::clamp(frame.Anisotropy > 0.0f ? frame.Anisotropy : (cheap ? 1.0f : 4.0f), 1.0f, maxAnisotropy);
}

// `pass` is null for a shadow map, and only then is the last argument used. The lighting and
// shadow values are filled in either way.
void GlBackend::UploadFrameUniforms(const RenderFrame& frame, const ViewPass* pass, const Mat4& shadowPassViewProjection) {
  const FrameLighting& l = frame.Lighting;
  FrameUniforms u;
  if (pass) {
    u.ViewProjection[0] = pass->ViewProjection;
    // With a single eye the second entry repeats the first, so both indices hold a valid view and
    // an invertible matrix.
    u.ViewProjection[1] = pass->Stereo ? pass->SecondViewProjection : pass->ViewProjection;
    u.CameraPosition[0] = Vec4(pass->View.Position, 1.0f);
    u.CameraPosition[1] = Vec4(pass->Stereo ? pass->SecondEye.Position : pass->View.Position, 1.0f);
  } else {
    u.ViewProjection[0] = u.ViewProjection[1] = shadowPassViewProjection;
    u.CameraPosition[0] = u.CameraPosition[1] = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
  }
  u.InverseViewProjection[0] = glm::inverse(u.ViewProjection[0]);
  u.InverseViewProjection[1] = glm::inverse(u.ViewProjection[1]);
  u.ShadowViewProjection = frame.ShadowViewProjection;
  u.MovingShadowRect = frame.MovingShadowRect;
  // Here w says whether there is a light at all; the w of SkyZenith does the same for the sky.
  u.LightDirection = Vec4(l.LightDirection, l.HasLight ? 1.0f : 0.0f);
  u.LightColor = Vec4(l.LightColor, 1.0f);
  u.AmbientSky = Vec4(l.AmbientSky, 1.0f);
  u.AmbientGround = Vec4(l.AmbientGround, 1.0f);
  u.SkyZenith = Vec4(l.SkyZenith, l.Sky ? 1.0f : 0.0f);
  u.SkyHorizon = Vec4(l.SkyHorizon, 1.0f);
  u.SkyGround = Vec4(l.SkyGround, 1.0f);
  u.SunColor = Vec4(l.SunColor, l.SunCosRadius);
  u.Haze = Vec4(l.HazeDensity, l.SunGlow, l.Exposure, 0.0f);
  // The last component is the width of one shadow texel in texture coordinates, 1/2048 for a map
  // of 2048.
  u.ShadowParams = Vec4(frame.ShadowStrength, frame.ShadowBias, frame.Shadows ? 1.0f : 0.0f,
                        1.0f / static_cast<float>(std::max(1, shadowSize)));
  u.MovingShadowParams = Vec4(frame.Shadows && frame.MovingShadows ? 1.0f : 0.0f, frame.ShadowBias, 0.0f,
                              1.0f / static_cast<float>(movingShadowSize));
  // A single-eye pass draws with [0]. The size of a pixel one metre away, for wires that keep a
  // width on screen: the projection's y scale spans the view's height over two units.
  float pixel = 0.0f;
  // A y scale of 1 on a view 1000 pixels high gives 2 / 1000 = 0.002 m per pixel at one metre. The
  // absolute value allows for projections that flip y, and the checks avoid a division by zero.
  if (pass && pass->Height > 0 && pass->View.Projection[1][1] != 0.0f)
    pixel = 2.0f / (std::abs(pass->View.Projection[1][1]) * static_cast<float>(pass->Height));
  u.ViewParams = Vec4(0.0f, pixel, 0.0f, 0.0f);
  glBindBuffer(GL_UNIFORM_BUFFER, frameUbo);
  // The same buffer is rewritten for each pass. GL behaves as if commands ran in order, so draws
  // already issued still see the earlier values.
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof u, &u);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, frameUbo);
}

void GlBackend::UploadInstances(const RenderFrame& frame) {
  if (frame.InstanceMatrices.empty()) return;
  const size_t bytes = frame.InstanceMatrices.size() * sizeof(Mat4);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, instanceSsbo);
  if (bytes > instanceCapacity) {
    // Twice the need is allocated to avoid a new allocation whenever the count creeps up: 100
    // matrices take 6400 bytes and reserve 12800, enough until the count passes 200.
    instanceCapacity = bytes * 2;
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(instanceCapacity), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(bytes), frame.InstanceMatrices.data());
  // Storage binding 1 is reserved for these matrices; DrawItems gives a material's own buffers
  // slots from 3 up.
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, instanceSsbo);
}

// Each quad is four consecutive vertices. The indices follow a fixed pattern, so they are written
// only when more quads arrive than ever before, while the vertices are sent each frame.
void GlBackend::UploadQuads(const RenderFrame& frame) {
  const size_t quads = frame.QuadVertices.size() / 4;
  if (quads == 0) return;
  // Besides the layout, this brings back the element buffer binding that the index upload below
  // writes through.
  glBindVertexArray(quadVao);
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
  const size_t vbytes = frame.QuadVertices.size() * sizeof(QuadVertex);
  if (vbytes > quadVertexCapacity) {
    quadVertexCapacity = vbytes * 2;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quadVertexCapacity), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbytes), frame.QuadVertices.data());
  if (quads * 6 > quadIndexCapacity) {
    // Counted in indices, with room for twice the quads: 10 quads reserve 120 indices, and the
    // loop fills patterns for 20.
    quadIndexCapacity = quads * 12;
    quadIndices.resize(quadIndexCapacity);
    for (size_t q = 0; q < quadIndexCapacity / 6; ++q) {
      const uint32_t b = static_cast<uint32_t>(q * 4);
      // Two triangles sharing the edge from corner 0 to corner 3. The second quad has b = 4 and
      // gets 4, 7, 5 and 7, 4, 6.
      const uint32_t idx[6] = {b, b + 3, b + 1, b + 3, b, b + 2};
      std::memcpy(&quadIndices[q * 6], idx, sizeof idx);
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quadIndexCapacity * 4), quadIndices.data(), GL_STATIC_DRAW);
  }
  glBindVertexArray(0);
}

// Draws items `begin` up to but not including `end` of `order`, in that order. Program, material
// and vertex array are switched only when they differ from the previous item, so an order that
// groups them saves calls. In the depth pass, blending, shininess and normals are left out.
void GlBackend::DrawItems(const RenderFrame& frame, const std::vector<uint32_t>& order, size_t begin, size_t end, Pass kind,
                          bool stereo) {
  const bool depthOnly = kind == Pass::Depth;
  const GLsizei eyes = stereo ? 2 : 1;
  const GlProgram* current = nullptr;
  const Material* boundMaterial = nullptr;
  const MaterialState* state = nullptr;
  GLuint boundVao = 0;
  bool coverage = false;
  for (size_t k = begin; k < end; ++k) {
    const DrawItem& item = frame.Items[order[k]];
    const MeshVariant variant = item.Kind == DrawKind::Instanced  ? MeshVariant::Instanced
                                : item.Kind == DrawKind::Indirect ? MeshVariant::Indirect
                                                                  : MeshVariant::Plain;
    const MeshPass meshPass = depthOnly ? MeshPass::Depth : StateOf(*item.Mat).shiny ? MeshPass::ShinyColor : MeshPass::Color;
    const GlProgram* prog = programs.Mesh(variant, meshPass, stereo);
    // Without a program for this combination the item is skipped and the rest still draw.
    if (!prog) continue;
    if (prog != current) {
      glUseProgram(prog->id);
      current = prog;
      // Uniform values belong to a program, so the new one needs the material sent again even if
      // it is the same material as before.
      boundMaterial = nullptr;
    }
    const Material& mat = *item.Mat;
    if (&mat != boundMaterial) {
      boundMaterial = &mat;
      state = &StateOf(mat);
      glUniform4fv(prog->baseColor, 1, glm::value_ptr(state->baseColor));
      glUniform1f(prog->cutoff, state->cutoff);
      glUniform4fv(prog->surface, 1, glm::value_ptr(state->surface));
      if (!depthOnly) glUniform2fv(prog->wire, 1, glm::value_ptr(state->wire));
      // A depth pass reads the texture only to discard cut-out texels; for solid materials the
      // lookup and bind are skipped.
      if (!depthOnly || state->alphaTest) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, textures.Get(state->texture, frameNumber, anisotropy));
      }
      if (depthOnly) {
        glUniform1i(prog->flags, state->alphaTest ? 1 : 0);
      } else {
        glUniform3fv(prog->emission, 1, glm::value_ptr(state->emission));
        glUniform2fv(prog->shine, 1, glm::value_ptr(state->shine));
        if (state->blend) {
          glEnable(GL_BLEND);
          glBlendFunc(state->src, state->dst);
        } else {
          glDisable(GL_BLEND);
        }
        glDepthMask(state->depthWrite ? GL_TRUE : GL_FALSE);
        // Multisampled cut-outs (foliage, grass) take their edge from the picture's alpha.
        const bool wantCoverage = state->alphaTest && samples > 1 && !state->blend;
        // `coverage` mirrors the GL switch, which is off on entry, so the state is touched only on
        // a change.
        if (wantCoverage != coverage) {
          if (wantCoverage) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
          else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
          coverage = wantCoverage;
        }
      }
    }
    if (!depthOnly) {
      // Sent for each item rather than each material, since two items with the same material can
      // differ in whether they receive shadows.
      int flags = state->flags;
      if (item.ReceiveShadows) flags |= 8;
      if (coverage) flags |= 16;
      glUniform1i(prog->flags, flags);
    }
    const auto& gm = meshes.Get(*item.MeshRef, frameNumber);
    if (gm.vao != boundVao) {
      glBindVertexArray(gm.vao);
      boundVao = gm.vao;
    }
    // Indices are 32 bits wide and GL wants a byte offset: an IndexStart of 300 becomes 1200.
    const void* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(item.Range.IndexStart) * 4);
    switch (item.Kind) {
      case DrawKind::Mesh: {
        glUniformMatrix4fv(prog->model, 1, GL_FALSE, glm::value_ptr(item.Model));
        if (!depthOnly) {
          // The inverse transpose keeps normals perpendicular under uneven scaling: a model
          // stretched by 2 along x scales the normal's x by 0.5. The length is not kept.
          const Mat3 normal = glm::transpose(glm::inverse(Mat3(item.Model)));
          glUniformMatrix3fv(prog->normalMatrix, 1, GL_FALSE, glm::value_ptr(normal));
        }
        glDrawElementsInstancedBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(item.Range.IndexCount), GL_UNSIGNED_INT, offset, eyes,
                                          item.Range.BaseVertex);
        break;
      }
      case DrawKind::Instanced:
        glUniform1ui(prog->firstInstance, item.FirstInstance);
        glDrawElementsInstancedBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(item.Range.IndexCount), GL_UNSIGNED_INT, offset,
                                          static_cast<GLsizei>(item.InstanceCount) * eyes, item.Range.BaseVertex);
        break;
      case DrawKind::Indirect: {
        // Storage buffers of the material, bound to the program's blocks of the same name.
        GLuint slot = 3;
        // Slots are assigned afresh for each draw because another material may have used the same
        // ones. Buffers that are invalid, or that the program has no block for, take no slot: if
        // the second of three is skipped, the others get 3 and 4.
        for (size_t b = 0; b < mat.BufferCount(); ++b) {
          const GpuBuffer* buffer = mat.BufferAt(b);
          if (!buffer || !buffer->IsValid()) continue;
          const std::string_view name = mat.BufferName(b);
          char cname[128];
          // The name is a string_view, which need not end in a zero as GL requires, so it is
          // copied. Names longer than 127 characters are cut off.
          const size_t n = std::min(name.size(), sizeof cname - 1);
          std::memcpy(cname, name.data(), n);
          cname[n] = '\0';
          const GLuint block = glGetProgramResourceIndex(prog->id, GL_SHADER_STORAGE_BLOCK, cname);
          if (block == GL_INVALID_INDEX) continue;
          glShaderStorageBlockBinding(prog->id, block, slot);
          glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, buffers.Get(*buffer, frameNumber));
          ++slot;
        }
        // The instance count of an indirect draw sits in the argument buffer, where `eyes` cannot
        // multiply it, so stereo takes a separate buffer from the cache.
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER,
                     stereo ? buffers.GetForTwoEyes(*item.Args, frameNumber) : buffers.Get(*item.Args, frameNumber));
        // The null pointer is an offset: the command is read from the start of the bound buffer.
        // The item's own Range plays no part here.
        glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
        break;
      }
    }
  }
  glBindVertexArray(0);
  // The last material may have turned depth writes off, and glClear obeys that mask, so a later
  // depth clear would do nothing without this.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  if (coverage) glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
}

// Each map needs its own matrix in the frame uniforms, so they are uploaded here and replaced by
// the next pass.
void GlBackend::DrawShadowMap(const RenderFrame& frame, GLuint fbo, int size, const Mat4& viewProjection,
                              const std::vector<uint32_t>& order) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, size, size);
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  UploadFrameUniforms(frame, nullptr, viewProjection);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pushes the stored depth away from the light, by more on steep slopes, so that surfaces do not
  // shadow themselves.
  glPolygonOffset(1.5f, 2.0f);
  DrawItems(frame, order, 0, order.size(), Pass::Depth, false);
  glDisable(GL_POLYGON_OFFSET_FILL);
}

// One triangle of three vertices without attributes, drawn once per eye; the vertex shader has to
// work out the positions itself. Depth testing stays on while depth writes are off, so transparent
// items drawn next are not hidden by the sky.
void GlBackend::DrawSky(bool stereo) {
  const GlProgram* prog = programs.Sky(stereo);
  if (!prog) return;
  glUseProgram(prog->id);
  glBindVertexArray(emptyVao);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDrawArraysInstanced(GL_TRIANGLES, 0, 3, stereo ? 2 : 1);
  glEnable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
}

void GlBackend::DrawQuads(const RenderFrame& frame, bool stereo) {
  if (frame.QuadBatches.empty()) return;
  const GlProgram* prog = programs.Quad(stereo);
  if (!prog) return;
  glUseProgram(prog->id);
  glBindVertexArray(quadVao);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glActiveTexture(GL_TEXTURE0);
  // Neither 0 nor 1, so the first batch always sets the uniform.
  int distanceField = -1;
  // Overlays (no depth test) after everything in the scene, whatever order they came in: a
  // canvas drawn over the view stays over a menu standing in the scene.
  for (const bool overlays : {false, true}) {
    for (const QuadBatch& b : frame.QuadBatches) {
      // The first round skips batches without a depth test and the second skips those with one.
      // Within a round the batches keep their given order.
      if (b.DepthTest == overlays) continue;
      if (b.DepthTest) glEnable(GL_DEPTH_TEST);
      else glDisable(GL_DEPTH_TEST);
      if (distanceField != (b.DistanceField ? 1 : 0)) {
        distanceField = b.DistanceField ? 1 : 0;
        glUniform1i(prog->distanceField, distanceField);
      }
      glBindTexture(GL_TEXTURE_2D, textures.Get(b.Picture.get(), frameNumber));
      // A sampler object overrides the texture's own filtering on this unit. It is unbound after
      // the loop, or material textures drawn later on unit 0 would inherit it.
      glBindSampler(0, textures.RawSampler(b.Picture.get()));
      // Six indices of 4 bytes per quad: a batch that starts at quad 5 begins at byte 120.
      glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(b.QuadCount * 6), GL_UNSIGNED_INT,
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(b.FirstQuad) * 6 * 4), stereo ? 2 : 1);
    }
  }
  glBindSampler(0, 0);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
}

void GlBackend::DrawPass(const RenderFrame& frame, const ViewPass& pass) {
  int outW = 0, outH = 0;
  OutputSize(outW, outH);
  // Eyes and the window must keep their frame rate; offscreen pictures need not.
  ChooseQuality(frame, pass.View.Target != nullptr || context->HasDefaultFramebuffer());
  GlTarget* target;
  // Only the main view is ever rescaled; a view with its own target is drawn straight into that.
  const bool rescale = !pass.View.Target && (pass.Width != outW || pass.Height != outH);
  if (pass.View.Target) {
    // The cast holds only for targets made by this backend's CreateRenderTarget.
    target = static_cast<GlTarget*>(pass.View.Target);
    target->Configure(target->Width(), target->Height(), samples);
  } else if (rescale) {
    if (!scaled) scaled = std::make_unique<GlTarget>(pass.Width, pass.Height, 1, samples);
    scaled->Configure(pass.Width, pass.Height, samples);
    target = scaled.get();
  } else {
    target = main.get();
    mainDrawn = true;
  }
  const bool stereo = pass.Stereo;
  // Stereo and single-layer targets use the whole framebuffer; one eye of a layered target gets a
  // framebuffer for its layer alone. Resolve below repeats the same condition, with -1 in place of
  // a layer number, and the two must stay in step.
  glBindFramebuffer(GL_FRAMEBUFFER,
                    stereo || target->Layers() == 1 ? target->DrawFramebuffer() : target->LayerFramebuffer(pass.View.Layer));
  glViewport(0, 0, pass.Width, pass.Height);
  // The target stores sRGB values as the shaders write them (they encode their linear light), so
  // the clear colour goes in as picked.
  const Color c = pass.View.ClearColor;
  glClearColor(c.r, c.g, c.b, c.a);
  glDepthMask(GL_TRUE);
  // The sky covers every pixel the scene leaves: only the depth needs clearing then.
  glClear(frame.Lighting.Sky ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  UploadFrameUniforms(frame, &pass, Mat4(1.0f));
  // The shadow maps sit on their own units, and the active unit must return to 0 before DrawItems
  // binds base maps.
  glActiveTexture(GL_TEXTURE0 + kStaticShadowUnit);
  glBindTexture(GL_TEXTURE_2D, shadowMap);
  glActiveTexture(GL_TEXTURE0 + kMovingShadowUnit);
  glBindTexture(GL_TEXTURE_2D, movingShadowMap);
  glActiveTexture(GL_TEXTURE0);
  // Guards against a start beyond the end of the list: everything then counts as opaque and the
  // second DrawItems call has nothing to do.
  const size_t opaque = std::min(pass.TransparentStart, pass.Order.size());
  DrawItems(frame, pass.Order, 0, opaque, Pass::Color, stereo);
  // The sky fills what the opaque scene left; transparent things are drawn over it.
  if (frame.Lighting.Sky) DrawSky(stereo);
  DrawItems(frame, pass.Order, opaque, pass.Order.size(), Pass::Color, stereo);
  // Menus and text keep the colours they were picked in, blended as such.
  DrawQuads(frame, stereo);
  target->Resolve(stereo || target->Layers() == 1 ? -1 : pass.View.Layer);
  if (rescale) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scaled->PictureFramebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, main->PictureFramebuffer());
    // This has to follow Resolve, since it reads the finished picture rather than the framebuffer
    // being drawn into. Linear filtering smooths the change of size.
    glBlitFramebuffer(0, 0, pass.Width, pass.Height, 0, 0, outW, outH, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    mainDrawn = true;
  }
}

void GlBackend::Execute(const RenderFrame& frame) {
  if (!context->MakeCurrent()) return;
  ++frameNumber;
  ChooseQuality(frame, context->HasDefaultFramebuffer());
  int w = 0, h = 0;
  OutputSize(w, h);
  main->Configure(std::max(1, w), std::max(1, h), samples);
  mainDrawn = false;
  UploadInstances(frame);
  UploadQuads(frame);
  if (frame.Shadows) {
    // When the static map is not redrawn it keeps its depths from an earlier frame, so the frame
    // must still carry the matrix they were drawn with.
    if (frame.RedrawStaticShadows) DrawShadowMap(frame, shadowFbo, shadowSize, frame.ShadowViewProjection, frame.ShadowOrder);
    if (frame.MovingShadows)
      DrawShadowMap(frame, movingShadowFbo, movingShadowSize, frame.MovingShadowViewProjection, frame.MovingShadowOrder);
  }
  // With no view to draw, the picture is cleared to opaque black so that the previous frame does
  // not linger.
  if (frame.ViewCount == 0) {
    glBindFramebuffer(GL_FRAMEBUFFER, main->DrawFramebuffer());
    glViewport(0, 0, main->Width(), main->Height());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    main->Resolve();
    mainDrawn = true;
  }
  for (size_t v = 0; v < frame.ViewCount; ++v) DrawPass(frame, frame.Views[v]);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Runs every 120 frames, first at frame 720, with 720 - 600 = 120 as the limit. Requiring more
  // than 600 frames also keeps the unsigned subtraction from wrapping.
  if (frameNumber % 120 == 0 && frameNumber > kEvictAfterFrames) {
    meshes.Evict(frameNumber - kEvictAfterFrames);
    textures.Evict(frameNumber - kEvictAfterFrames);
    buffers.Evict(frameNumber - kEvictAfterFrames);
  }
}

void GlBackend::Present() {
  // A window shows the main view's picture (the headset's eyes go to the headset).
  if (context->HasDefaultFramebuffer() && mainDrawn && context->MakeCurrent()) {
    int w = 0, h = 0;
    context->FramebufferSize(w, h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, main->PictureFramebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The window may have been resized since Execute, in which case the picture is stretched to
    // the new size.
    glBlitFramebuffer(0, 0, main->Width(), main->Height(), 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  context->SwapBuffers();
}

// Returns the picture in `main` as RGBA bytes, top row first. The call waits for the GPU to finish
// drawing.
Result<Image> GlBackend::ReadPixels() {
  if (!context->MakeCurrent()) return Error{"the OpenGL context cannot be made current"};
  const int w = main->Width(), h = main->Height();
  Image img;
  img.Width = w;
  img.Height = h;
  // Widening `w` first makes the whole product size_t, so large pictures do not overflow int.
  img.Pixels.resize(static_cast<size_t>(w) * h * 4);
  std::vector<uint8_t> rows(img.Pixels.size());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, main->PictureFramebuffer());
  // Rows must be packed without gaps for the copy below; an alignment of 8 would pad a row of 3
  // pixels from 12 to 16 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (GLenum err = glGetError(); err != GL_NO_ERROR)
    return Error{"reading the picture back failed with OpenGL error " + std::to_string(err)};
  // OpenGL returns the bottom row first.
  const size_t row = static_cast<size_t>(w) * 4;
  // With h = 3, output row 0 comes from row 2, row 1 from row 1 and row 2 from row 0.
  for (int y = 0; y < h; ++y) std::memcpy(&img.Pixels[row * y], &rows[row * (h - 1 - y)], row);
  return img;
}

// Takes ownership, so a failure destroys the backend along with its context.
Result<std::unique_ptr<RenderBackend>> Finish(std::unique_ptr<GlBackend> backend, Assets* assets) {
  if (!assets) return Error{"the renderer needs the assets folder (its shaders live there)"};
  if (auto r = backend->Init(*assets); !r) return Error{r.ErrorMessage()};
  return std::unique_ptr<RenderBackend>(std::move(backend));
}

}  // namespace

Result<std::unique_ptr<RenderBackend>> CreateHeadlessBackend(Assets* assets, const RenderDesc& desc) {
  // Checked before any context is created, as there is no window here to supply a usable size.
  if (desc.Width <= 0 || desc.Height <= 0) return Error{"the offscreen picture needs a positive width and height"};
  auto ctx = CreateHeadlessContext();
  if (!ctx) return Error{ctx.ErrorMessage()};
  return Finish(std::make_unique<GlBackend>(std::move(ctx.Value()), desc), assets);
}

Result<std::unique_ptr<RenderBackend>> CreateWindowBackend(Assets* assets, const RenderDesc& desc, WindowInput& input,
                                                           Window*& window) {
  auto w = Window::Create(WindowDesc{desc.Width, desc.Height, desc.Title});
  if (!w) return Error{w.ErrorMessage()};
  // Taken before ownership moves into the backend, since the window is also the backend's GL
  // context.
  Window* raw = w.Value().get();
  raw->PollEvents(input);
  auto backend = Finish(std::make_unique<GlBackend>(std::move(w.Value()), desc), assets);
  // On failure the window has already been destroyed with the backend, so the caller's pointer is
  // left untouched.
  if (backend) window = raw;
  return backend;
}

}  // namespace engine
