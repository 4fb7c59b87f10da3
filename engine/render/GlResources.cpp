#include "engine/render/GlResources.h"

#include <cstring>

#include "engine/base/Log.h"
#include "engine/render/GpuBuffer.h"
#include "engine/render/Texture.h"
#include "engine/scene/Assets.h"

namespace engine {

// ---- meshes ----

GlMeshCache::~GlMeshCache() {
  for (auto& [mesh, e] : entries) Free(e);
}

void GlMeshCache::Free(Entry& e) {
  glDeleteVertexArrays(1, &e.vao);
  glDeleteBuffers(1, &e.vbo);
  glDeleteBuffers(1, &e.ebo);
  e.vao = e.vbo = e.ebo = 0;
}

const GlMeshCache::Entry& GlMeshCache::Get(const std::shared_ptr<Mesh>& mesh, uint64_t frame) {
  Entry& e = entries[mesh.get()];
  // A cached entry belongs to this mesh only while it points at the same owner: a new mesh may
  // reuse a freed one's address.
  const bool sameOwner = !e.owner.owner_before(mesh) && !mesh.owner_before(e.owner) && !e.owner.expired();
  if (!e.vao || !sameOwner || e.version != mesh->Version()) {
    e.owner = mesh;
    Upload(e, *mesh);
  }
  e.lastUsed = frame;
  return e;
}

void GlMeshCache::Upload(Entry& e, const Mesh& mesh) {
  if (!e.vao) {
    glGenVertexArrays(1, &e.vao);
    glGenBuffers(1, &e.vbo);
    glGenBuffers(1, &e.ebo);
  }
  const size_t n = mesh.Positions.size();
  const bool normals = mesh.Normals.size() == n, uvs = mesh.UV.size() == n;
  // Interleaved: position 3, normal 3, uv 2 floats.
  scratch.resize(n * 8);
  for (size_t i = 0; i < n; ++i) {
    float* v = &scratch[i * 8];
    std::memcpy(v, &mesh.Positions[i], 12);
    const Vec3 nm = normals ? mesh.Normals[i] : kUp;
    std::memcpy(v + 3, &nm, 12);
    const Vec2 uv = uvs ? mesh.UV[i] : Vec2(0.0f);
    std::memcpy(v + 6, &uv, 8);
  }
  glBindVertexArray(e.vao);
  glBindBuffer(GL_ARRAY_BUFFER, e.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(scratch.size() * sizeof(float)), scratch.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.Indices.size() * 4), mesh.Indices.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
  glBindVertexArray(0);
  e.version = mesh.Version();
}

void GlMeshCache::Evict(uint64_t before) {
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->second.lastUsed < before || it->second.owner.expired()) {
      Free(it->second);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- textures ----

GlTextureCache::~GlTextureCache() {
  for (auto& [id, e] : entries) glDeleteTextures(1, &e.name);
  glDeleteTextures(1, &white);
}

GLuint GlTextureCache::Get(const Texture* t, uint64_t frame) {
  if (!t || t->Width() <= 0 || t->Height() <= 0 || t->Pixels().size() < static_cast<size_t>(t->Width()) * t->Height() * 4) {
    if (!white) {
      const uint8_t px[4] = {255, 255, 255, 255};
      glGenTextures(1, &white);
      glBindTexture(GL_TEXTURE_2D, white);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return white;
  }
  Entry& e = entries[t->Id()];
  e.lastUsed = frame;
  if (e.name && e.version == t->Version()) return e.name;
  if (!e.name) glGenTextures(1, &e.name);
  glBindTexture(GL_TEXTURE_2D, e.name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->Width(), t->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, t->Pixels().data());
  const bool point = t->Filter == TextureFilter::Point;
  GLint minFilter = point ? GL_NEAREST : GL_LINEAR;
  if (t->Mipmaps) {
    glGenerateMipmap(GL_TEXTURE_2D);
    minFilter = point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
  const GLint wrap = t->Wrap == TextureWrap::Clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  e.version = t->Version();
  return e.name;
}

void GlTextureCache::Evict(uint64_t before) {
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->second.lastUsed < before) {
      glDeleteTextures(1, &it->second.name);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- buffers ----

GlBufferCache::~GlBufferCache() {
  for (auto& [id, e] : entries) glDeleteBuffers(1, &e.name);
}

GLuint GlBufferCache::Get(const GpuBuffer& b, uint64_t frame) {
  Entry& e = entries[b.Id()];
  e.lastUsed = frame;
  if (e.name && e.version == b.Version()) return e.name;
  if (!e.name) glGenBuffers(1, &e.name);
  glBindBuffer(GL_COPY_WRITE_BUFFER, e.name);
  const auto& bytes = b.Bytes();
  if (bytes.size() != e.capacity) {
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);
    e.capacity = bytes.size();
  } else if (!bytes.empty()) {
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
  }
  e.version = b.Version();
  return e.name;
}

void GlBufferCache::Evict(uint64_t before) {
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->second.lastUsed < before) {
      glDeleteBuffers(1, &it->second.name);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- programs ----

namespace {

GLuint Compile(GLenum stage, const std::string& source, const char* defines, const char* name, std::string& error) {
  // Defines go right after the #version line.
  const size_t eol = source.find('\n');
  const std::string head = source.substr(0, eol + 1), body = source.substr(eol + 1);
  const std::string full = head + defines + "#line 2\n" + body;
  const char* text = full.c_str();
  GLuint s = glCreateShader(stage);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string("shader ") + name + " does not compile: " + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

GlPrograms::~GlPrograms() {
  for (auto& row : mesh)
    for (auto& p : row) glDeleteProgram(p.id);
  glDeleteProgram(quad.id);
}

Result<void> GlPrograms::Load(Assets& assets) {
  struct Source {
    const char* path;
    std::string* text;
  };
  for (const Source& s : {Source{"shaders/mesh.vert", &meshVert}, Source{"shaders/lit.frag", &litFrag},
                          Source{"shaders/shadow.frag", &shadowFrag}, Source{"shaders/quad.vert", &quadVert},
                          Source{"shaders/quad.frag", &quadFrag}}) {
    auto text = assets.ReadFile(s.path);
    if (!text) return Error{"the renderer's shaders are missing: " + text.ErrorMessage()};
    *s.text = std::move(text.Value());
  }
  return {};
}

const GlProgram* GlPrograms::Build(GlProgram& p, bool& failed, const std::string& vertex, const std::string& fragment,
                                   const char* defines, const char* name) {
  if (p.id) return &p;
  if (failed) return nullptr;
  std::string error;
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex, defines, name, error);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fragment, defines, name, error) : 0;
  if (!vs || !fs) {
    glDeleteShader(vs);
    Log::Error("Renderer: " + error);
    failed = true;
    return nullptr;
  }
  GLuint id = glCreateProgram();
  glAttachShader(id, vs);
  glAttachShader(id, fs);
  glLinkProgram(id);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(id, sizeof log, nullptr, log);
    Log::Error(std::string("Renderer: shader ") + name + " does not link: " + log);
    glDeleteProgram(id);
    failed = true;
    return nullptr;
  }
  p.id = id;
  p.model = glGetUniformLocation(id, "uModel");
  p.normalMatrix = glGetUniformLocation(id, "uNormalMatrix");
  p.baseColor = glGetUniformLocation(id, "uBaseColor");
  p.cutoff = glGetUniformLocation(id, "uCutoff");
  p.flags = glGetUniformLocation(id, "uFlags");
  p.firstInstance = glGetUniformLocation(id, "uFirstInstance");
  return &p;
}

const GlProgram* GlPrograms::Mesh(MeshVariant variant, bool depthOnly) {
  static const char* const defines[3] = {"", "#define INSTANCED 1\n", "#define INDIRECT 1\n"};
  static const char* const names[2][3] = {{"mesh/lit", "mesh/lit instanced", "mesh/lit indirect"},
                                          {"mesh/shadow", "mesh/shadow instanced", "mesh/shadow indirect"}};
  const int v = static_cast<int>(variant), d = depthOnly ? 1 : 0;
  return Build(mesh[d][v], meshFailed[d][v], meshVert, depthOnly ? shadowFrag : litFrag, defines[v], names[d][v]);
}

const GlProgram* GlPrograms::Quad() { return Build(quad, quadFailed, quadVert, quadFrag, "", "quad"); }

// ---- targets ----

GlTarget::GlTarget(int w, int h) {
  width = w;
  height = h;
  Create();
}

GlTarget::~GlTarget() { Free(); }

void GlTarget::Create() {
  glGenFramebuffers(1, &fbo);
  glGenTextures(1, &color);
  glBindTexture(GL_TEXTURE_2D, color);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
}

void GlTarget::Free() {
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &color);
  glDeleteRenderbuffers(1, &depth);
  fbo = color = depth = 0;
}

void GlTarget::Resize(int w, int h) {
  if (w == width && h == height) return;
  Free();
  width = w;
  height = h;
  Create();
}

}  // namespace engine
