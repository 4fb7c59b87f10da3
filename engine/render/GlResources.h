// OpenGL objects behind the renderer's resources: uploaded meshes, textures and buffers (cached,
// uploaded again when their version changes, deleted when unused for a while), the shader
// programs and offscreen targets. Used by the OpenGL backend only; a context must be current.
#pragma once

#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <unordered_map>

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

class GlTextureCache {
 public:
  ~GlTextureCache();
  /// The texture's name; a white texture for null.
  GLuint Get(const Texture* texture, uint64_t frame);
  void Evict(uint64_t before);

 private:
  struct Entry {
    GLuint name = 0;
    uint64_t version = 0;
    uint64_t lastUsed = 0;
  };
  GLuint white = 0;
  std::unordered_map<uint64_t, Entry> entries;
};

class GlBufferCache {
 public:
  ~GlBufferCache();
  GLuint Get(const GpuBuffer& buffer, uint64_t frame);
  void Evict(uint64_t before);

 private:
  struct Entry {
    GLuint name = 0;
    uint64_t version = 0;
    uint64_t lastUsed = 0;
    size_t capacity = 0;
  };
  std::unordered_map<uint64_t, Entry> entries;
};

struct GlProgram {
  GLuint id = 0;
  GLint model = -1, normalMatrix = -1, baseColor = -1, cutoff = -1, flags = -1, firstInstance = -1;
};

/// Variants of the scene program, by how model matrices arrive.
enum class MeshVariant { Plain = 0, Instanced = 1, Indirect = 2 };

class GlPrograms {
 public:
  ~GlPrograms();
  /// Reads the shader sources (shaders/*.vert, *.frag) from the assets folder.
  Result<void> Load(Assets& assets);
  /// Compiled on first use; null (after one error line in the log) when compiling fails.
  const GlProgram* Mesh(MeshVariant variant, bool depthOnly);
  const GlProgram* Quad();

 private:
  const GlProgram* Build(GlProgram& slot, bool& failed, const std::string& vertex, const std::string& fragment, const char* defines,
                         const char* name);
  std::string meshVert, litFrag, shadowFrag, quadVert, quadFrag;
  GlProgram mesh[2][3];
  bool meshFailed[2][3] = {};
  GlProgram quad;
  bool quadFailed = false;
};

/// A colour texture and depth buffer to draw into.
class GlTarget : public RenderTarget {
 public:
  GlTarget(int width, int height);
  ~GlTarget() override;
  GlTarget(const GlTarget&) = delete;
  GlTarget& operator=(const GlTarget&) = delete;
  void Resize(int width, int height);
  GLuint Framebuffer() const { return fbo; }
  uint32_t ColorTextureName() const override { return color; }

 private:
  void Create();
  void Free();
  GLuint fbo = 0, color = 0, depth = 0;
};

}  // namespace engine
