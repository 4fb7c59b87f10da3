/*
 * Keeps OpenGL copies of meshes, textures and buffers, builds shader programs and manages the
 * framebuffers of offscreen targets. The three caches work alike: a lookup stamps the entry with
 * the caller's frame number and uploads when the version differs, and Evict later deletes entries
 * whose stamp is too old. GlPrograms::Load reads the shader text first; a program is compiled from
 * it when first requested. A target is drawn through DrawFramebuffer or LayerFramebuffer, after
 * which Resolve copies multisampled colour into the picture. The destructors call OpenGL too, so
 * the context must outlive these objects.
 */
#include "engine/render/GlResources.h"

#include <algorithm>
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

// The glDelete calls ignore zero names, so an entry that was never uploaded can be freed too.
// Clearing the names makes the entry count as not uploaded.
void GlMeshCache::Free(Entry& e) {
  glDeleteVertexArrays(1, &e.vao);
  glDeleteBuffers(1, &e.vbo);
  glDeleteBuffers(1, &e.ebo);
  e.vao = e.vbo = e.ebo = 0;
}

// `mesh` must not be null, as it is dereferenced. The returned reference survives later
// insertions, since unordered_map keeps its elements in place, but not the eviction of its entry.
const GlMeshCache::Entry& GlMeshCache::Get(const std::shared_ptr<Mesh>& mesh, uint64_t frame) {
  Entry& e = entries[mesh.get()];
  // A cached entry belongs to this mesh only while it points at the same owner: a new mesh may
  // reuse a freed one's address.
  const bool sameOwner = !e.owner.owner_before(mesh) && !mesh.owner_before(e.owner) && !e.owner.expired();
  if (!e.vao || !sameOwner || e.version != mesh->Version()) {
    // When a new mesh has taken over a freed one's address, the old vertex array and buffers are
    // kept and refilled.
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
  // An array whose length differs from the positions is not read at all: normals then become kUp
  // and texture coordinates zero. This keeps the loop within bounds for meshes that carry
  // positions only.
  const bool normals = mesh.Normals.size() == n, uvs = mesh.UV.size() == n;
  // Interleaved: position 3, normal 3, uv 2 floats.
  scratch.resize(n * 8);
  for (size_t i = 0; i < n; ++i) {
    // Vertex 2, for example, fills floats 16 to 23: position at 16, normal at 19, uv at 22. The
    // copies of 12 and 8 bytes rely on Vec3 and Vec2 being tightly packed floats.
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
  // The element buffer binding is part of the vertex array's state, so it has to be made while
  // e.vao is bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.Indices.size() * 4), mesh.Indices.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // The stride of 32 is 8 floats of 4 bytes; offsets 12 and 24 skip the position and then the
  // normal. Each call also records the bound array buffer, so e.vbo must still be bound here.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
  // Unbinding keeps a later element buffer bind from replacing the one stored in this vertex
  // array.
  glBindVertexArray(0);
  e.version = mesh.Version();
}

// With `before` = 100, an entry stamped 99 goes and one stamped 100 stays. Entries of destroyed
// meshes go without waiting for that age.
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
  for (GLuint s : rawSamplers)
    if (s) glDeleteSamplers(1, &s);
}

// The paths that create or change a texture leave it bound to GL_TEXTURE_2D on the active unit, so
// a binding made there before the call may be replaced.
GLuint GlTextureCache::Get(const Texture* t, uint64_t frame, float anisotropy) {
  // Pixels must hold four bytes per texel, 64 for a 4 by 4 texture. Shorter data falls back to
  // white instead of letting glTexImage2D read past its end.
  if (!t || t->Width() <= 0 || t->Height() <= 0 || t->Pixels().size() < static_cast<size_t>(t->Width()) * t->Height() * 4) {
    // Made on first need and kept outside `entries`, so Evict does not delete it.
    if (!white) {
      const uint8_t px[4] = {255, 255, 255, 255};
      glGenTextures(1, &white);
      glBindTexture(GL_TEXTURE_2D, white);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return white;
  }
  Entry& e = entries[t->Id()];
  e.lastUsed = frame;
  // With the version unchanged, only the anisotropy may need updating, and just for mipmapped
  // textures. Filter, wrap and mipmap choices are applied on upload, so here they keep the values
  // of the last upload.
  if (e.name && e.version == t->Version()) {
    if (e.mipmaps && e.anisotropy != anisotropy) {
      glBindTexture(GL_TEXTURE_2D, e.name);
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, anisotropy);
      e.anisotropy = anisotropy;
    }
    return e.name;
  }
  if (!e.name) glGenTextures(1, &e.name);
  glBindTexture(GL_TEXTURE_2D, e.name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // glTexImage2D lets the same name take a new size when the texture changes, which immutable
  // storage would not.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, t->Width(), t->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, t->Pixels().data());
  const bool point = t->Filter == TextureFilter::Point;
  // Without mipmaps the filter has to read the base level alone, or the texture would be
  // incomplete. With mipmaps it is chosen again: a linear texture with Trilinear off gets
  // GL_LINEAR_MIPMAP_NEAREST.
  GLint minFilter = point ? GL_NEAREST : GL_LINEAR;
  e.mipmaps = t->Mipmaps;
  if (t->Mipmaps) {
    glGenerateMipmap(GL_TEXTURE_2D);
    minFilter = point ? GL_NEAREST_MIPMAP_NEAREST : (Trilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, anisotropy);
    e.anisotropy = anisotropy;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
  const GLint wrap = t->Wrap == TextureWrap::Clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  e.version = t->Version();
  return e.name;
}

// A sampler object overrides the filter and wrap settings of the texture on its unit, so one
// texture can be read both decoded and raw. Samplers are shared by textures with equal settings;
// null gives the linear, repeating one without mipmaps.
GLuint GlTextureCache::RawSampler(const Texture* t) {
  const bool point = t && t->Filter == TextureFilter::Point;
  const bool clamp = t && t->Wrap == TextureWrap::Clamp;
  const bool mipmaps = t && t->Mipmaps && t->Width() > 0;
  // The choices form a bit index: a clamped point texture uses slot 1 | 2 = 3, and 7 when it also
  // has mipmaps.
  GLuint& s = rawSamplers[(point ? 1 : 0) | (clamp ? 2 : 0) | (mipmaps ? 4 : 0)];
  if (!s) {
    glGenSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
    // Trilinear is not consulted here: a linear sampler with mipmaps blends between levels either
    // way.
    const GLint min = mipmaps ? (point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR) : (point ? GL_NEAREST : GL_LINEAR);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
    const GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
  }
  return s;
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
  for (auto& [id, e] : twoEyeEntries) glDeleteBuffers(1, &e.name);
}

// Uses GL_COPY_WRITE_BUFFER because draws do not read from that binding point, so their bindings
// stay as they were. Storage is overwritten in place when the size matches and replaced otherwise:
// 400 bytes after 400 use glBufferSubData, 200 after 400 allocate again.
void GlBufferCache::Upload(Entry& e, const uint8_t* bytes, size_t size) {
  if (!e.name) glGenBuffers(1, &e.name);
  glBindBuffer(GL_COPY_WRITE_BUFFER, e.name);
  if (size != e.capacity) {
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(size), bytes, GL_STATIC_DRAW);
    e.capacity = size;
  } else if (size > 0) {
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(size), bytes);
  }
}

// The name stays the same across uploads while the entry lives, since Upload creates it once and
// then refills it.
GLuint GlBufferCache::Get(const GpuBuffer& b, uint64_t frame) {
  Entry& e = entries[b.Id()];
  e.lastUsed = frame;
  if (e.name && e.version == b.Version()) return e.name;
  Upload(e, reinterpret_cast<const uint8_t*>(b.Bytes().data()), b.Bytes().size());
  e.version = b.Version();
  return e.name;
}

// Works on a copy in `scratch`, so the same GpuBuffer can also be used through Get with its
// original counts. Both maps use the same ids but hold separate OpenGL buffers with their own
// versions.
GLuint GlBufferCache::GetForTwoEyes(const GpuBuffer& b, uint64_t frame) {
  Entry& e = twoEyeEntries[b.Id()];
  e.lastUsed = frame;
  if (e.name && e.version == b.Version()) return e.name;
  const auto* bytes = reinterpret_cast<const uint8_t*>(b.Bytes().data());
  scratch.assign(bytes, bytes + b.Bytes().size());
  // Five words per draw: index count, instance count, first index, base vertex, first instance.
  const size_t stride = std::max<size_t>(20, b.Stride());
  // Starts at byte 4, where the instance count follows the index count. With 20-byte records it
  // visits bytes 4, 24 and 44, and a count of 10 becomes 20. The bound leaves out a trailing
  // record too short to hold its count.
  for (size_t at = 4; at + 4 <= scratch.size(); at += stride) {
    uint32_t count;
    std::memcpy(&count, &scratch[at], 4);
    count *= 2;
    std::memcpy(&scratch[at], &count, 4);
  }
  Upload(e, scratch.data(), scratch.size());
  e.version = b.Version();
  return e.name;
}

// Doubled copies age separately from plain buffers, so a buffer now drawn in one way only loses
// its other copy.
void GlBufferCache::Evict(uint64_t before) {
  for (auto* map : {&entries, &twoEyeEntries}) {
    for (auto it = map->begin(); it != map->end();) {
      if (it->second.lastUsed < before) {
        glDeleteBuffers(1, &it->second.name);
        it = map->erase(it);
      } else {
        ++it;
      }
    }
  }
}

// ---- programs ----

namespace {

// Returns a shader that the caller owns, or 0 with the message in `error`.
GLuint Compile(GLenum stage, const std::string& source, const std::string& defines, const char* name, std::string& error) {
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

// `#include "frame.glsl"` lines take that file's text (one level: the shared blocks and helpers).
std::string Expand(const std::string& source, const std::string& frame) {
  static const std::string directive = "#include \"frame.glsl\"";
  // Only the first occurrence is replaced, so a source can include the file once.
  const size_t at = source.find(directive);
  if (at == std::string::npos) return source;
  return source.substr(0, at) + frame + source.substr(at + directive.size());
}

}  // namespace

GlPrograms::~GlPrograms() {
  // Slots that were never built hold id 0, which glDeleteProgram ignores.
  for (auto& pass : mesh)
    for (auto& variant : pass)
      for (auto& p : variant) glDeleteProgram(p.id);
  for (auto& p : quad) glDeleteProgram(p.id);
  for (auto& p : sky) glDeleteProgram(p.id);
}

// Reads text without any OpenGL call. frame.glsl comes first because its text is inserted into the
// others as they are read. The first unreadable file ends loading with an error.
Result<void> GlPrograms::Load(Assets& assets, std::string extension) {
  layerExtension = std::move(extension);
  auto frame = assets.ReadFile("shaders/frame.glsl");
  if (!frame) return Error{"the renderer's shaders are missing: " + frame.ErrorMessage()};
  struct Source {
    const char* path;
    std::string* text;
  };
  for (const Source& s :
       {Source{"shaders/mesh.vert", &meshVert}, Source{"shaders/lit.frag", &litFrag}, Source{"shaders/shadow.frag", &shadowFrag},
        Source{"shaders/quad.vert", &quadVert}, Source{"shaders/quad.frag", &quadFrag}, Source{"shaders/sky.vert", &skyVert},
        Source{"shaders/sky.frag", &skyFrag}}) {
    auto text = assets.ReadFile(s.path);
    if (!text) return Error{"the renderer's shaders are missing: " + text.ErrorMessage()};
    *s.text = Expand(text.Value(), frame.Value());
  }
  return {};
}

// `require` makes compiling fail where the extension is absent. layerExtension must not be empty
// for two eyes; Mesh, Quad and Sky check that before calling.
std::string GlPrograms::defines(bool twoEyes) const {
  if (!twoEyes) return "";
  return "#extension " + layerExtension + " : require\n#define TWO_EYES 1\n";
}

// Fills a slot once and returns it. A failure is remembered in `failed`, so a broken shader is not
// compiled and logged again on each request. The pointer refers to a slot inside this object and
// is valid as long as the object is.
const GlProgram* GlPrograms::Build(GlProgram& p, bool& failed, const std::string& vertex, const std::string& fragment,
                                   const std::string& defines, const char* name) {
  if (p.id) return &p;
  if (failed) return nullptr;
  std::string error;
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex, defines, name, error);
  // Skipped when the vertex stage failed, so `error` keeps the first message.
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
  // Attached shaders are only marked for deletion here and go away together with the program.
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
  // Set after linking succeeded, so a nonzero id means a usable program. Uniforms that a variant
  // lacks get location -1, which glUniform calls ignore.
  p.id = id;
  p.model = glGetUniformLocation(id, "uModel");
  p.normalMatrix = glGetUniformLocation(id, "uNormalMatrix");
  p.baseColor = glGetUniformLocation(id, "uBaseColor");
  p.cutoff = glGetUniformLocation(id, "uCutoff");
  p.flags = glGetUniformLocation(id, "uFlags");
  p.firstInstance = glGetUniformLocation(id, "uFirstInstance");
  p.emission = glGetUniformLocation(id, "uEmission");
  p.surface = glGetUniformLocation(id, "uSurface");
  p.shine = glGetUniformLocation(id, "uShine");
  p.distanceField = glGetUniformLocation(id, "uDistanceField");
  p.wire = glGetUniformLocation(id, "uWire");
  return &p;
}

// Slots are ordered by pass, variant and eyes. ShinyColor with Instanced for two eyes is
// mesh[2][1][1]: its defines are the extension line, TWO_EYES, INSTANCED and SHINY, and the log
// calls it mesh/shiny instanced.
const GlProgram* GlPrograms::Mesh(MeshVariant variant, MeshPass pass, bool twoEyes) {
  // The enum values index these tables and the slot arrays, so a new or reordered value has to be
  // matched in each of them.
  static const char* const variants[3] = {"", "#define INSTANCED 1\n", "#define INDIRECT 1\n"};
  static const char* const names[3][3] = {{"mesh/lit", "mesh/lit instanced", "mesh/lit indirect"},
                                          {"mesh/shadow", "mesh/shadow instanced", "mesh/shadow indirect"},
                                          {"mesh/shiny", "mesh/shiny instanced", "mesh/shiny indirect"}};
  static const char* const passes[3] = {"", "#define DEPTH_ONLY 1\n", "#define SHINY 1\n"};
  const int v = static_cast<int>(variant), d = static_cast<int>(pass), e = twoEyes ? 1 : 0;
  // This null comes without a log line or a failure mark, so callers must be ready for it.
  if (twoEyes && layerExtension.empty()) return nullptr;
  const std::string extra = defines(twoEyes) + variants[v] + passes[d];
  return Build(mesh[d][v][e], meshFailed[d][v][e], meshVert, pass == MeshPass::Depth ? shadowFrag : litFrag, extra, names[d][v]);
}

const GlProgram* GlPrograms::Quad(bool twoEyes) {
  if (twoEyes && layerExtension.empty()) return nullptr;
  return Build(quad[twoEyes], quadFailed[twoEyes], quadVert, quadFrag, defines(twoEyes), "quad");
}

const GlProgram* GlPrograms::Sky(bool twoEyes) {
  if (twoEyes && layerExtension.empty()) return nullptr;
  return Build(sky[twoEyes], skyFailed[twoEyes], skyVert, skyFrag, defines(twoEyes), "sky");
}

// ---- targets ----

namespace {

/// A framebuffer of one layer of `color`, and of `depth` unless 0 (the whole textures when they
/// have one layer).
GLuint OneLayer(GLuint color, GLuint depth, bool layered, int layer) {
  // The new framebuffer stays bound to GL_FRAMEBUFFER and belongs to the caller.
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  auto attach = [&](GLenum point, GLuint texture) {
    // glFramebufferTextureLayer takes array textures but not plain 2D ones, hence the other call
    // for unlayered targets.
    if (layered) glFramebufferTextureLayer(GL_FRAMEBUFFER, point, texture, 0, layer);
    else glFramebufferTexture(GL_FRAMEBUFFER, point, texture, 0);
  };
  attach(GL_COLOR_ATTACHMENT0, color);
  if (depth) attach(GL_DEPTH_ATTACHMENT, depth);
  return fbo;
}

}  // namespace

GlTarget::GlTarget(int w, int h, int layerCount, int sampleCount) {
  width = w;
  height = h;
  layers = std::clamp(layerCount, 1, 2);
  samples = std::max(1, sampleCount);
  Create();
}

GlTarget::~GlTarget() { Free(); }

GLenum GlTarget::ColorKind() const { return layers > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D; }

// `picture` has one sample in either case, so it can be sampled as an ordinary texture. Depth
// follows the sample count, because the attachments of a framebuffer must agree on it.
// Framebuffers around the picture are left to FramebuffersOf.
void GlTarget::Create() {
  const GLenum kind = ColorKind();
  glGenTextures(1, &picture);
  glBindTexture(kind, picture);
  if (layers > 1) glTexStorage3D(kind, 1, GL_SRGB8_ALPHA8, width, height, layers);
  else glTexStorage2D(kind, 1, GL_SRGB8_ALPHA8, width, height);
  glTexParameteri(kind, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(kind, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(kind, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(kind, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenTextures(1, &depth);
  if (samples > 1) {
    const GLenum ms = layers > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
    glGenTextures(1, &msColor);
    glBindTexture(ms, msColor);
    if (layers > 1) glTexStorage3DMultisample(ms, samples, GL_SRGB8_ALPHA8, width, height, layers, GL_TRUE);
    else glTexStorage2DMultisample(ms, samples, GL_SRGB8_ALPHA8, width, height, GL_TRUE);
    glBindTexture(ms, depth);
    if (layers > 1) glTexStorage3DMultisample(ms, samples, GL_DEPTH_COMPONENT24, width, height, layers, GL_TRUE);
    else glTexStorage2DMultisample(ms, samples, GL_DEPTH_COMPONENT24, width, height, GL_TRUE);
    glGenFramebuffers(1, &msDraw);
    glBindFramebuffer(GL_FRAMEBUFFER, msDraw);
    // Attaching an array texture without naming a layer makes a layered framebuffer, where each
    // primitive can choose its layer.
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, msColor, 0);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depth, 0);
    for (int l = 0; l < layers; ++l) msLayer[l] = OneLayer(msColor, depth, layers > 1, l);
  } else {
    glBindTexture(kind, depth);
    if (layers > 1) glTexStorage3D(kind, 1, GL_DEPTH_COMPONENT24, width, height, layers);
    else glTexStorage2D(kind, 1, GL_DEPTH_COMPONENT24, width, height);
  }
  glBindTexture(kind, 0);
}

// The cached output framebuffers go too, because with one sample they have `depth` attached. An
// outside texture in `output` is not owned: it is neither deleted nor forgotten.
void GlTarget::Free() {
  for (OutputFramebuffers& o : outputs) {
    glDeleteFramebuffers(1, &o.draw);
    glDeleteFramebuffers(2, o.layer);
    glDeleteFramebuffers(2, o.layerDraw);
    o = OutputFramebuffers{};
  }
  glDeleteFramebuffers(1, &msDraw);
  glDeleteFramebuffers(2, msLayer);
  glDeleteTextures(1, &msColor);
  glDeleteTextures(1, &picture);
  glDeleteTextures(1, &depth);
  picture = depth = msColor = msDraw = 0;
  msLayer[0] = msLayer[1] = 0;
}

// Clamping comes before comparing, so asking for 0 samples does not rebuild a single-sample
// target. glTexStorage makes storage immutable, so a new size needs new textures; texture and
// framebuffer names fetched before a rebuild are no longer valid.
void GlTarget::Configure(int w, int h, int s) {
  s = std::max(1, s);
  if (w == width && h == height && s == samples) return;
  Free();
  width = w;
  height = h;
  samples = s;
  Create();
}

// `uses` goes up on each call and serves as a clock. Empty slots hold 0, so they are filled before
// a live one is replaced; with all six taken, a seventh texture replaces the slot with the lowest
// lastUsed. A two-layer target needs an array texture here, as layers are attached one by one.
GlTarget::OutputFramebuffers& GlTarget::FramebuffersOf(GLuint texture) {
  ++uses;
  OutputFramebuffers* oldest = &outputs[0];
  for (OutputFramebuffers& o : outputs) {
    if (o.texture == texture && o.draw) {
      o.lastUsed = uses;
      return o;
    }
    if (o.lastUsed < oldest->lastUsed) oldest = &o;
  }
  // A texture seen for the first time (a swapchain's images come round in turn): its
  // framebuffers replace the least recently used ones.
  OutputFramebuffers& o = *oldest;
  glDeleteFramebuffers(1, &o.draw);
  glDeleteFramebuffers(2, o.layer);
  glDeleteFramebuffers(2, o.layerDraw);
  o = OutputFramebuffers{};
  o.texture = texture;
  o.lastUsed = uses;
  glGenFramebuffers(1, &o.draw);
  glBindFramebuffer(GL_FRAMEBUFFER, o.draw);
  glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0);
  // With several samples, drawing goes to the multisampled buffers and these framebuffers receive
  // resolved colour, so they need no depth.
  if (samples == 1) glFramebufferTexture(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depth, 0);
  for (int l = 0; l < layers; ++l) {
    o.layer[l] = OneLayer(texture, 0, layers > 1, l);
    if (samples == 1) o.layerDraw[l] = OneLayer(texture, depth, layers > 1, l);
  }
  return o;
}

// A multisampled target draws into the same framebuffer whatever the output is; the output texture
// comes in at Resolve.
GLuint GlTarget::DrawFramebuffer() { return samples > 1 ? msDraw : FramebuffersOf(Current()).draw; }

GLuint GlTarget::LayerFramebuffer(int layer) {
  layer = std::clamp(layer, 0, layers - 1);
  return samples > 1 ? msLayer[layer] : FramebuffersOf(Current()).layerDraw[layer];
}

// For a multisampled target this shows what the last Resolve wrote, so resolve before reading.
GLuint GlTarget::PictureFramebuffer(int layer) { return FramebuffersOf(Current()).layer[std::clamp(layer, 0, layers - 1)]; }

void GlTarget::Resolve(int layer) {
  if (samples == 1) return;
  // Fetched before the bindings below, because making framebuffers binds GL_FRAMEBUFFER, which
  // replaces both the read and the draw binding.
  OutputFramebuffers& o = FramebuffersOf(Current());
  for (int l = 0; l < layers; ++l) {
    // A layer number past the last one copies nothing, whereas LayerFramebuffer clamps it.
    if (layer >= 0 && l != layer) continue;
    // A blit uses just the first layer of a layered framebuffer, so each layer is copied through
    // its own pair. Equal rectangles are required when resolving multisampled colour.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msLayer[l]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, o.layer[l]);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
}

}  // namespace engine
