// OpenGL objects behind the renderer's resources: uploaded meshes, textures and buffers (cached,
// uploaded again when their version changes, deleted when unused for a while), the shader
// programs and offscreen targets. Used by the OpenGL backend only; a context must be current.
#pragma once

#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Result.h"
#include "engine/render/RenderTypes.h"
#include "engine/scene/Mesh.h"

namespace engine {

class Assets;
class Texture;
class GpuBuffer;

class GlMeshCache {
 public:
  struct Entry {
    GLuint vao = 0, vbo = 0, ebo = 0;
    uint64_t version = 0;
    std::weak_ptr<Mesh> owner;
    uint64_t lastUsed = 0;
  };
  ~GlMeshCache();
  /// The uploaded mesh (uploading it first when new or changed).
  const Entry& Get(const std::shared_ptr<Mesh>& mesh, uint64_t frame);
  /// Deletes entries unused since `before` or whose mesh is gone.
  void Evict(uint64_t before);

 private:
  void Upload(Entry& e, const Mesh& mesh);
  void Free(Entry& e);
  std::unordered_map<const Mesh*, Entry> entries;
  std::vector<float> scratch;
};

/// Textures are stored as sRGB (their colours as picked), so that scene materials sample them in
/// linear light; menus and text read the stored values as they are (RawSampler).
class GlTextureCache {
 public:
  ~GlTextureCache();
  /// Blend between the two nearest mipmap levels (off: the nearest level only, half the texel
  /// reads, for renderers that read every texel on the CPU). Set before the first upload.
  bool Trilinear = true;
  /// The texture's name; a white texture for null. Mipmapped textures get `anisotropy`
  /// (1 for none, already within the driver's limit).
  GLuint Get(const Texture* texture, uint64_t frame, float anisotropy = 1.0f);
  void Evict(uint64_t before);
  /// A sampler that reads the texture's stored sRGB values without decoding them (for quads and
  /// text, which blend as picked), with the texture's own filter, wrap and mipmaps.
  GLuint RawSampler(const Texture* texture);

 private:
  struct Entry {
    GLuint name = 0;
    uint64_t version = 0;
    uint64_t lastUsed = 0;
    float anisotropy = 1.0f;
    bool mipmaps = false;
  };
  GLuint white = 0;
  GLuint rawSamplers[8] = {};  // by point filter, clamp, mipmaps
  std::unordered_map<uint64_t, Entry> entries;
};

class GlBufferCache {
 public:
  ~GlBufferCache();
  GLuint Get(const GpuBuffer& buffer, uint64_t frame);
  /// An indirect arguments buffer with every instance count doubled: both eyes of a two-eye
  /// pass draw each instance.
  GLuint GetForTwoEyes(const GpuBuffer& arguments, uint64_t frame);
  void Evict(uint64_t before);

 private:
  struct Entry {
    GLuint name = 0;
    uint64_t version = 0;
    uint64_t lastUsed = 0;
    size_t capacity = 0;
  };
  static void Upload(Entry& e, const uint8_t* bytes, size_t size);
  std::unordered_map<uint64_t, Entry> entries;
  std::unordered_map<uint64_t, Entry> twoEyeEntries;
  std::vector<uint8_t> scratch;
};

struct GlProgram {
  GLuint id = 0;
  GLint model = -1, normalMatrix = -1, baseColor = -1, cutoff = -1, flags = -1, firstInstance = -1;
  GLint emission = -1, surface = -1, shine = -1, distanceField = -1, wire = -1;
};

/// Variants of the scene program, by how model matrices arrive.
enum class MeshVariant { Plain = 0, Instanced = 1, Indirect = 2 };
/// What a scene program draws: colour, colour of metallic or smooth materials (which mirror the
/// sky: per-pixel normals and positions that the others do without), or depth for a shadow map.
enum class MeshPass { Color = 0, Depth = 1, ShinyColor = 2 };

class GlPrograms {
 public:
  ~GlPrograms();
  /// Reads the shader sources (shaders/*.vert, *.frag, and frame.glsl, which they include) from
  /// the assets folder. `layerExtension` is the extension that lets a vertex stage pick the layer
  /// ("" when the driver has none: no two-eye programs).
  Result<void> Load(Assets& assets, std::string layerExtension);
  /// Compiled on first use; null (after one error line in the log) when compiling fails.
  /// `twoEyes`: both eyes of a layered target in one draw (instances alternate between them).
  const GlProgram* Mesh(MeshVariant variant, MeshPass pass, bool twoEyes);
  const GlProgram* Quad(bool twoEyes);
  const GlProgram* Sky(bool twoEyes);

 private:
  const GlProgram* Build(GlProgram& slot, bool& failed, const std::string& vertex, const std::string& fragment,
                         const std::string& defines, const char* name);
  std::string defines(bool twoEyes) const;
  std::string layerExtension;
  std::string meshVert, litFrag, shadowFrag, quadVert, quadFrag, skyVert, skyFrag;
  GlProgram mesh[3][3][2];
  bool meshFailed[3][3][2] = {};
  GlProgram quad[2], sky[2];
  bool quadFailed[2] = {}, skyFailed[2] = {};
};

/// A colour and depth target: one picture or two layers (both eyes), multisampled or not, drawn
/// into and then resolved into its picture (its own texture, or an outside one such as a
/// headset's swapchain image). Colour is sRGB-encoded RGBA8: lit colours are written in linear
/// light and stored encoded.
class GlTarget : public RenderTarget {
 public:
  GlTarget(int width, int height, int layers = 1, int samples = 1);
  ~GlTarget() override;
  GlTarget(const GlTarget&) = delete;
  GlTarget& operator=(const GlTarget&) = delete;
  /// Makes the buffers again when the size or the samples change.
  void Configure(int width, int height, int samples);
  int Samples() const { return samples; }
  uint32_t ColorTextureName() const override { return picture; }
  void SetOutputTexture(uint32_t textureName) override { output = textureName; }

  /// The framebuffer of all layers (a two-eye pass picks the layer per primitive).
  GLuint DrawFramebuffer();
  /// The framebuffer of one layer (a pass per eye).
  GLuint LayerFramebuffer(int layer);
  /// The finished picture: multisampled buffers are resolved into the output (own or outside);
  /// a target without multisampling was drawn straight into it. `layer` -1: every layer.
  void Resolve(int layer = -1);
  /// A framebuffer reading one layer of the finished picture (own or outside).
  GLuint PictureFramebuffer(int layer = 0);

 private:
  struct OutputFramebuffers {
    GLuint texture = 0;
    GLuint draw = 0;           // all layers, with the depth buffer (single-sample drawing)
    GLuint layer[2] = {};      // one layer each, colour only (resolving and reading)
    GLuint layerDraw[2] = {};  // one layer each with depth (single-sample, a pass per eye)
    uint64_t lastUsed = 0;
  };
  void Create();
  void Free();
  GLuint Current() const { return output ? output : picture; }
  OutputFramebuffers& FramebuffersOf(GLuint texture);
  GLenum ColorKind() const;

  int samples = 1;
  GLuint picture = 0, depth = 0;   // own picture; depth (multisampled when colour is)
  GLuint msColor = 0, msDraw = 0;  // multisampled colour and its framebuffer
  GLuint msLayer[2] = {};          // one layer each of the multisampled buffers
  GLuint output = 0;
  uint64_t uses = 0;
  OutputFramebuffers outputs[6];  // by texture: the own picture and a swapchain's images
};

}  // namespace engine
