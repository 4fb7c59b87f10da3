#include "engine/render/GlBackend.h"

#include <epoxy/gl.h>

#include <cstring>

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

struct FrameUniforms {
  Mat4 ViewProjection;
  Mat4 ShadowViewProjection;
  Vec4 CameraPosition;
  Vec4 LightDirection;
  Vec4 LightColor;
  Vec4 Ambient;
  Vec4 ShadowParams;
};
static_assert(sizeof(FrameUniforms) == 208, "std140 layout of the Frame block");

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

class GlBackend : public RenderBackend {
 public:
  GlBackend(std::unique_ptr<GlContext> ctx, int width, int height, int shadowSize)
      : context(std::move(ctx)), offscreenWidth(width), offscreenHeight(height), shadowSize(shadowSize) {}
  ~GlBackend() override;

  Result<void> Init(Assets& assets);
  void OutputSize(int& w, int& h) const override;
  void Execute(const RenderFrame& frame) override;
  Result<Image> ReadPixels() override;
  void Present() override { context->SwapBuffers(); }
  std::unique_ptr<RenderTarget> CreateRenderTarget(int w, int h) override {
    context->MakeCurrent();
    return std::make_unique<GlTarget>(w, h);
  }

 private:
  void DrawShadows(const RenderFrame& frame);
  void DrawView(const RenderFrame& frame, const ViewPass& pass);
  void DrawItems(const RenderFrame& frame, const std::vector<uint32_t>& order, bool depthOnly);
  void DrawQuads(const RenderFrame& frame);
  void UploadFrameUniforms(const RenderFrame& frame, const Mat4& viewProjection, Vec3 cameraPosition);
  void UploadInstances(const RenderFrame& frame);
  void UploadQuads(const RenderFrame& frame);
  GLuint MainFramebuffer() const { return offscreen ? offscreen->Framebuffer() : 0; }

  std::unique_ptr<GlContext> context;
  int offscreenWidth, offscreenHeight;
  int shadowSize;
  uint64_t frameNumber = 0;
  GlPrograms programs;
  GlMeshCache meshes;
  GlTextureCache textures;
  GlBufferCache buffers;
  std::unique_ptr<GlTarget> offscreen;  // headless main output
  std::unique_ptr<GlTarget> scaled;     // main view drawn at another resolution, then scaled up
  GLuint frameUbo = 0, instanceSsbo = 0, quadVao = 0, quadVbo = 0, quadEbo = 0;
  size_t instanceCapacity = 0, quadVertexCapacity = 0, quadIndexCapacity = 0;
  GLuint shadowFbo = 0, shadowMap = 0;
  std::vector<uint32_t> quadIndices;
};

GlBackend::~GlBackend() {
  context->MakeCurrent();
  glDeleteBuffers(1, &frameUbo);
  glDeleteBuffers(1, &instanceSsbo);
  glDeleteBuffers(1, &quadVbo);
  glDeleteBuffers(1, &quadEbo);
  glDeleteVertexArrays(1, &quadVao);
  glDeleteFramebuffers(1, &shadowFbo);
  glDeleteTextures(1, &shadowMap);
  offscreen.reset();
  scaled.reset();
  // The caches and programs delete their objects in their destructors, with the context still
  // current; the context goes last (declared first).
}

Result<void> GlBackend::Init(Assets& assets) {
  if (auto r = programs.Load(assets); !r) return r;
  if (epoxy_gl_version() < 43) return Error{"OpenGL 4.3 or newer is needed; the driver offers " + std::to_string(epoxy_gl_version() / 10) + "." + std::to_string(epoxy_gl_version() % 10)};
  if (!context->HasDefaultFramebuffer()) offscreen = std::make_unique<GlTarget>(offscreenWidth, offscreenHeight);
  glGenBuffers(1, &frameUbo);
  glBindBuffer(GL_UNIFORM_BUFFER, frameUbo);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(FrameUniforms), nullptr, GL_DYNAMIC_DRAW);
  glGenBuffers(1, &instanceSsbo);
  glGenVertexArrays(1, &quadVao);
  glGenBuffers(1, &quadVbo);
  glGenBuffers(1, &quadEbo);
  glBindVertexArray(quadVao);
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadEbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(offsetof(QuadVertex, Position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(offsetof(QuadVertex, UV)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(QuadVertex), reinterpret_cast<void*>(offsetof(QuadVertex, Rgba)));
  glBindVertexArray(0);

  // The shadow map exists even without shadows: the lit shader's sampler needs a depth texture.
  const int size = std::max(1, shadowSize);
  glGenTextures(1, &shadowMap);
  glBindTexture(GL_TEXTURE_2D, shadowMap);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glGenFramebuffers(1, &shadowFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap, 0);
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  // Front faces wind clockwise as seen by the viewer (see BuiltinMeshes.h).
  glFrontFace(GL_CW);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  if (GLenum err = glGetError(); err != GL_NO_ERROR) return Error{"OpenGL set-up failed with error " + std::to_string(err)};
  return {};
}

void GlBackend::OutputSize(int& w, int& h) const {
  if (offscreen) {
    w = offscreen->Width();
    h = offscreen->Height();
  } else {
    context->FramebufferSize(w, h);
  }
}

void GlBackend::UploadFrameUniforms(const RenderFrame& frame, const Mat4& viewProjection, Vec3 cameraPosition) {
  FrameUniforms u;
  u.ViewProjection = viewProjection;
  u.ShadowViewProjection = frame.ShadowViewProjection;
  u.CameraPosition = Vec4(cameraPosition, 1.0f);
  u.LightDirection = Vec4(frame.LightDirection, frame.HasLight ? 1.0f : 0.0f);
  u.LightColor = frame.LightColor;
  u.Ambient = frame.Ambient;
  u.ShadowParams = Vec4(frame.ShadowStrength, frame.ShadowBias, frame.Shadows ? 1.0f : 0.0f, 1.0f / static_cast<float>(std::max(1, shadowSize)));
  glBindBuffer(GL_UNIFORM_BUFFER, frameUbo);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof u, &u);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, frameUbo);
}

void GlBackend::UploadInstances(const RenderFrame& frame) {
  if (frame.InstanceMatrices.empty()) return;
  const size_t bytes = frame.InstanceMatrices.size() * sizeof(Mat4);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, instanceSsbo);
  if (bytes > instanceCapacity) {
    instanceCapacity = bytes * 2;
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(instanceCapacity), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(bytes), frame.InstanceMatrices.data());
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, instanceSsbo);
}

void GlBackend::UploadQuads(const RenderFrame& frame) {
  const size_t quads = frame.QuadVertices.size() / 4;
  if (quads == 0) return;
  glBindVertexArray(quadVao);
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
  const size_t vbytes = frame.QuadVertices.size() * sizeof(QuadVertex);
  if (vbytes > quadVertexCapacity) {
    quadVertexCapacity = vbytes * 2;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quadVertexCapacity), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbytes), frame.QuadVertices.data());
  if (quads * 6 > quadIndexCapacity) {
    quadIndexCapacity = quads * 12;
    quadIndices.resize(quadIndexCapacity);
    for (size_t q = 0; q < quadIndexCapacity / 6; ++q) {
      const uint32_t b = static_cast<uint32_t>(q * 4);
      const uint32_t idx[6] = {b, b + 3, b + 1, b + 3, b, b + 2};
      std::memcpy(&quadIndices[q * 6], idx, sizeof idx);
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quadIndexCapacity * 4), quadIndices.data(), GL_STATIC_DRAW);
  }
  glBindVertexArray(0);
}

void GlBackend::DrawItems(const RenderFrame& frame, const std::vector<uint32_t>& order, bool depthOnly) {
  const GlProgram* current = nullptr;
  const Material* boundMaterial = nullptr;
  GLuint boundVao = 0;
  for (uint32_t index : order) {
    const DrawItem& item = frame.Items[index];
    const MeshVariant variant = item.Kind == DrawKind::Instanced ? MeshVariant::Instanced
                                : item.Kind == DrawKind::Indirect ? MeshVariant::Indirect
                                                                  : MeshVariant::Plain;
    const GlProgram* prog = programs.Mesh(variant, depthOnly);
    if (!prog) continue;
    if (prog != current) {
      glUseProgram(prog->id);
      current = prog;
      boundMaterial = nullptr;
    }
    const Material& mat = *item.Mat;
    if (!depthOnly && &mat != boundMaterial) {
      boundMaterial = &mat;
      glUniform4fv(prog->baseColor, 1, glm::value_ptr(mat.GetColor("_BaseColor")));
      glUniform1f(prog->cutoff, mat.GetFloat("_Cutoff"));
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, textures.Get(mat.MainTexture().get(), frameNumber));
      const int32_t src = mat.GetInt("_SrcBlend"), dst = mat.GetInt("_DstBlend");
      if (src == static_cast<int32_t>(BlendFactor::One) && dst == static_cast<int32_t>(BlendFactor::Zero)) {
        glDisable(GL_BLEND);
      } else {
        glEnable(GL_BLEND);
        glBlendFunc(GlBlend(src), GlBlend(dst));
      }
      glDepthMask(mat.GetInt("_ZWrite") != 0 ? GL_TRUE : GL_FALSE);
    }
    if (!depthOnly) {
      int flags = 0;
      if (mat.IsKeywordEnabled("_ALPHATEST_ON")) flags |= 1;
      if (mat.IsKeywordEnabled("_ALPHAPREMULTIPLY_ON")) flags |= 2;
      if (mat.Shader() != "Unlit") flags |= 4;
      if (item.ReceiveShadows) flags |= 8;
      glUniform1i(prog->flags, flags);
    }
    const auto& gm = meshes.Get(*item.MeshRef, frameNumber);
    if (gm.vao != boundVao) {
      glBindVertexArray(gm.vao);
      boundVao = gm.vao;
    }
    const void* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(item.Range.IndexStart) * 4);
    switch (item.Kind) {
      case DrawKind::Mesh: {
        glUniformMatrix4fv(prog->model, 1, GL_FALSE, glm::value_ptr(item.Model));
        const Mat3 normal = glm::transpose(glm::inverse(Mat3(item.Model)));
        glUniformMatrix3fv(prog->normalMatrix, 1, GL_FALSE, glm::value_ptr(normal));
        glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(item.Range.IndexCount), GL_UNSIGNED_INT, offset, item.Range.BaseVertex);
        break;
      }
      case DrawKind::Instanced:
        glUniform1ui(prog->firstInstance, item.FirstInstance);
        glDrawElementsInstancedBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(item.Range.IndexCount), GL_UNSIGNED_INT, offset,
                                          static_cast<GLsizei>(item.InstanceCount), item.Range.BaseVertex);
        break;
      case DrawKind::Indirect: {
        // Storage buffers of the material, bound to the program's blocks of the same name.
        GLuint slot = 2;
        for (size_t b = 0; b < mat.BufferCount(); ++b) {
          const GpuBuffer* buffer = mat.BufferAt(b);
          if (!buffer || !buffer->IsValid()) continue;
          const std::string_view name = mat.BufferName(b);
          char cname[128];
          const size_t n = std::min(name.size(), sizeof cname - 1);
          std::memcpy(cname, name.data(), n);
          cname[n] = '\0';
          const GLuint block = glGetProgramResourceIndex(prog->id, GL_SHADER_STORAGE_BLOCK, cname);
          if (block == GL_INVALID_INDEX) continue;
          glShaderStorageBlockBinding(prog->id, block, slot);
          glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, buffers.Get(*buffer, frameNumber));
          ++slot;
        }
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffers.Get(*item.Args, frameNumber));
        glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
        break;
      }
    }
  }
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

void GlBackend::DrawShadows(const RenderFrame& frame) {
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
  glViewport(0, 0, shadowSize, shadowSize);
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  if (!frame.Shadows) return;
  UploadFrameUniforms(frame, frame.ShadowViewProjection, Vec3(0.0f));
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.5f, 2.0f);
  DrawItems(frame, frame.ShadowOrder, true);
  glDisable(GL_POLYGON_OFFSET_FILL);
}

void GlBackend::DrawQuads(const RenderFrame& frame) {
  if (frame.QuadBatches.empty()) return;
  const GlProgram* prog = programs.Quad();
  if (!prog) return;
  glUseProgram(prog->id);
  glBindVertexArray(quadVao);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glActiveTexture(GL_TEXTURE0);
  // Overlays (no depth test) after everything in the scene, whatever order they came in: a
  // canvas drawn over the view stays over a menu standing in the scene.
  for (const bool overlays : {false, true})
    for (const QuadBatch& b : frame.QuadBatches) {
      if (b.DepthTest == overlays) continue;
      if (b.DepthTest) glEnable(GL_DEPTH_TEST);
      else glDisable(GL_DEPTH_TEST);
      glBindTexture(GL_TEXTURE_2D, textures.Get(b.Picture.get(), frameNumber));
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.QuadCount * 6), GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>(static_cast<uintptr_t>(b.FirstQuad) * 6 * 4));
    }
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
}

void GlBackend::DrawView(const RenderFrame& frame, const ViewPass& pass) {
  int outW = 0, outH = 0;
  OutputSize(outW, outH);
  GLuint fbo;
  const bool rescale = !pass.View.Target && (pass.Width != outW || pass.Height != outH);
  if (pass.View.Target) {
    fbo = static_cast<GlTarget*>(pass.View.Target)->Framebuffer();
  } else if (rescale) {
    if (!scaled) scaled = std::make_unique<GlTarget>(pass.Width, pass.Height);
    scaled->Resize(pass.Width, pass.Height);
    fbo = scaled->Framebuffer();
  } else {
    fbo = MainFramebuffer();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, pass.Width, pass.Height);
  const Color c = pass.View.ClearColor;
  glClearColor(c.r, c.g, c.b, c.a);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  UploadFrameUniforms(frame, pass.ViewProjection, pass.View.Position);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, shadowMap);
  DrawItems(frame, pass.Order, false);
  DrawQuads(frame);
  if (rescale) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, MainFramebuffer());
    glBlitFramebuffer(0, 0, pass.Width, pass.Height, 0, 0, outW, outH, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  }
}

void GlBackend::Execute(const RenderFrame& frame) {
  if (!context->MakeCurrent()) return;
  ++frameNumber;
  if (offscreen && (offscreen->Width() != offscreenWidth || offscreen->Height() != offscreenHeight))
    offscreen->Resize(offscreenWidth, offscreenHeight);
  UploadInstances(frame);
  UploadQuads(frame);
  DrawShadows(frame);
  if (frame.ViewCount == 0) {
    glBindFramebuffer(GL_FRAMEBUFFER, MainFramebuffer());
    int w = 0, h = 0;
    OutputSize(w, h);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  for (size_t v = 0; v < frame.ViewCount; ++v) DrawView(frame, frame.Views[v]);
  glBindFramebuffer(GL_FRAMEBUFFER, MainFramebuffer());
  if (frameNumber % 120 == 0 && frameNumber > kEvictAfterFrames) {
    meshes.Evict(frameNumber - kEvictAfterFrames);
    textures.Evict(frameNumber - kEvictAfterFrames);
    buffers.Evict(frameNumber - kEvictAfterFrames);
  }
}

Result<Image> GlBackend::ReadPixels() {
  if (!context->MakeCurrent()) return Error{"the OpenGL context cannot be made current"};
  int w = 0, h = 0;
  OutputSize(w, h);
  Image img;
  img.Width = w;
  img.Height = h;
  img.Pixels.resize(static_cast<size_t>(w) * h * 4);
  std::vector<uint8_t> rows(img.Pixels.size());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, MainFramebuffer());
  if (!offscreen) glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  if (GLenum err = glGetError(); err != GL_NO_ERROR) return Error{"reading the picture back failed with OpenGL error " + std::to_string(err)};
  // OpenGL returns the bottom row first.
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y) std::memcpy(&img.Pixels[row * y], &rows[row * (h - 1 - y)], row);
  return img;
}

Result<std::unique_ptr<RenderBackend>> Finish(std::unique_ptr<GlBackend> backend, Assets* assets) {
  if (!assets) return Error{"the renderer needs the assets folder (its shaders live there)"};
  if (auto r = backend->Init(*assets); !r) return Error{r.ErrorMessage()};
  return std::unique_ptr<RenderBackend>(std::move(backend));
}

}  // namespace

Result<std::unique_ptr<RenderBackend>> CreateHeadlessBackend(Assets* assets, const RenderDesc& desc) {
  if (desc.Width <= 0 || desc.Height <= 0) return Error{"the offscreen picture needs a positive width and height"};
  auto ctx = CreateHeadlessContext();
  if (!ctx) return Error{ctx.ErrorMessage()};
  return Finish(std::make_unique<GlBackend>(std::move(ctx.Value()), desc.Width, desc.Height, desc.ShadowMapSize), assets);
}

Result<std::unique_ptr<RenderBackend>> CreateWindowBackend(Assets* assets, const RenderDesc& desc, WindowInput& input, Window*& window) {
  auto w = Window::Create(WindowDesc{desc.Width, desc.Height, desc.Title});
  if (!w) return Error{w.ErrorMessage()};
  Window* raw = w.Value().get();
  raw->PollEvents(input);
  auto backend = Finish(std::make_unique<GlBackend>(std::move(w.Value()), desc.Width, desc.Height, desc.ShadowMapSize), assets);
  if (backend) window = raw;
  return backend;
}

}  // namespace engine
