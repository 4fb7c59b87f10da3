/*
 * Turns text or binary glTF files into engine meshes and materials. ParseGltf lets tinygltf decode
 * the bytes, converts the materials, then appends the primitives of each glTF mesh as submeshes of
 * one Mesh, mirroring x on the way. Node transforms are not applied, so meshes stay in their own
 * space. LoadGltfMesh and LoadGltfMaterial split the path at '#', fetch the model through the
 * asset cache, which calls LoadGltfModel, and pick one object from it. Failures travel up as Error
 * results, and one bad primitive fails the whole model.
 */
#include "engine/render/GltfLoader.h"

#include <tiny_gltf.h>

#include <charconv>
#include <cstring>
#include <filesystem>

#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/scene/Assets.h"

namespace engine {
namespace {

/// Reads `components` floats per element of an accessor (floats, or normalised integers).
Result<std::vector<float>> ReadFloats(const tinygltf::Model& m, int accessorIndex, int components, const std::string& what) {
  if (accessorIndex < 0 || accessorIndex >= static_cast<int>(m.accessors.size())) return Error{what + ": no such accessor"};
  const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(accessorIndex)];
  if (tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type)) != components)
    return Error{what + ": expected " + std::to_string(components) + " components per element"};
  // glTF defines an accessor without a buffer view as all zeros, so this is no error.
  if (a.bufferView < 0) return std::vector<float>(a.count * static_cast<size_t>(components), 0.0f);
  const tinygltf::BufferView& view = m.bufferViews[static_cast<size_t>(a.bufferView)];
  const tinygltf::Buffer& buffer = m.buffers[static_cast<size_t>(view.buffer)];
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
  if (size <= 0) return Error{what + ": unknown component type"};
  // A stride of 0 means tightly packed elements, so three floats are 12 bytes apart.
  const size_t stride = view.byteStride ? view.byteStride : static_cast<size_t>(size * components);
  const size_t start = view.byteOffset + a.byteOffset;
  // The last element needs just its own bytes, not a full stride: 3 elements of 12 bytes at stride
  // 32 need 2 * 32 + 12 = 76 bytes from `start`. Testing the count first keeps count - 1 from
  // wrapping around when it is 0.
  if (a.count > 0 && start + stride * (a.count - 1) + static_cast<size_t>(size * components) > buffer.data.size())
    return Error{what + ": the accessor reaches past the end of its buffer"};
  std::vector<float> out(a.count * static_cast<size_t>(components));
  for (size_t i = 0; i < a.count; ++i) {
    const unsigned char* p = buffer.data.data() + start + stride * i;
    for (int c = 0; c < components; ++c) {
      const unsigned char* q = p + c * size;
      float v = 0.0f;
      // Unsigned bytes and shorts are scaled to 0..1, so 255 and 65535 both become 1.0. memcpy is
      // used because the data need not be aligned.
      switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v, q, 4); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = *q / 255.0f; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          uint16_t s;
          std::memcpy(&s, q, 2);
          v = s / 65535.0f;
          break;
        }
        default: return Error{what + ": unsupported component type " + std::to_string(a.componentType)};
      }
      out[i * static_cast<size_t>(components) + static_cast<size_t>(c)] = v;
    }
  }
  return out;
}

// Widens the indices to 32 bits. Their values stay relative to the primitive's own vertices;
// ParseGltf, which knows the vertex count, checks their range.
Result<std::vector<uint32_t>> ReadIndices(const tinygltf::Model& m, int accessorIndex, const std::string& what) {
  const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(accessorIndex)];
  // Unlike in ReadFloats, a missing buffer view is an error: all-zero indices would give triangles
  // without area.
  if (a.bufferView < 0) return Error{what + ": indices without data"};
  const tinygltf::BufferView& view = m.bufferViews[static_cast<size_t>(a.bufferView)];
  const tinygltf::Buffer& buffer = m.buffers[static_cast<size_t>(view.buffer)];
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
  const size_t stride = view.byteStride ? view.byteStride : static_cast<size_t>(size);
  const size_t start = view.byteOffset + a.byteOffset;
  if (size <= 0 || (a.count > 0 && start + stride * (a.count - 1) + static_cast<size_t>(size) > buffer.data.size()))
    return Error{what + ": the indices reach past the end of their buffer"};
  std::vector<uint32_t> out(a.count);
  for (size_t i = 0; i < a.count; ++i) {
    const unsigned char* p = buffer.data.data() + start + stride * i;
    if (size == 1) out[i] = *p;
    else if (size == 2) {
      uint16_t s;
      std::memcpy(&s, p, 2);
      out[i] = s;
    } else {
      std::memcpy(&out[i], p, 4);
    }
  }
  return out;
}

// Returns null when an index is out of range or the image is not 8-bit RGB or RGBA. MaterialOf
// then sets no base map, so an unsuitable image does not fail the load.
std::shared_ptr<Texture> TextureOf(const tinygltf::Model& m, int textureIndex) {
  if (textureIndex < 0 || textureIndex >= static_cast<int>(m.textures.size())) return nullptr;
  const int source = m.textures[static_cast<size_t>(textureIndex)].source;
  if (source < 0 || source >= static_cast<int>(m.images.size())) return nullptr;
  const tinygltf::Image& img = m.images[static_cast<size_t>(source)];
  if (img.width <= 0 || img.height <= 0 || img.bits != 8 || (img.component != 3 && img.component != 4)) return nullptr;
  std::vector<uint8_t> rgba(static_cast<size_t>(img.width) * img.height * 4);
  for (size_t i = 0; i < static_cast<size_t>(img.width) * img.height; ++i) {
    // Alpha becomes 255 where the image has three channels. Pixel 1 of an RGB image reads bytes 3
    // to 5 and fills bytes 4 to 7.
    for (int c = 0; c < 4; ++c) rgba[i * 4 + c] = c < img.component ? img.image[i * static_cast<size_t>(img.component) + c] : 255;
  }
  auto t = Texture::FromTopDownPixels(img.width, img.height, rgba.data());
  t->Name = img.name;
  return t;
}

// Carries over the name, base colour, base texture and alpha mode; other glTF material properties
// are not read.
std::shared_ptr<Material> MaterialOf(const tinygltf::Model& m, const tinygltf::Material& gm) {
  auto mat = std::make_shared<Material>("Lit");
  mat->Name = gm.name;
  const auto& f = gm.pbrMetallicRoughness.baseColorFactor;
  if (f.size() == 4) mat->SetColor(Color(f[0], f[1], f[2], f[3]));
  if (auto t = TextureOf(m, gm.pbrMetallicRoughness.baseColorTexture.index)) mat->SetTexture("_BaseMap", t);
  // Blended surfaces write no depth, so they do not hide what is drawn behind them afterwards, and
  // they cast no shadow. Modes other than BLEND and MASK keep the defaults of a new Lit material.
  if (gm.alphaMode == "BLEND") {
    mat->SetFloat("_Surface", 1.0f);
    mat->SetInt("_SrcBlend", static_cast<int32_t>(BlendFactor::SrcAlpha));
    mat->SetInt("_DstBlend", static_cast<int32_t>(BlendFactor::OneMinusSrcAlpha));
    mat->SetInt("_ZWrite", 0);
    mat->SetOverrideTag("RenderType", "Transparent");
    mat->SetRenderQueue(RenderQueue::Transparent);
    mat->SetShaderPassEnabled("ShadowCaster", false);
  } else if (gm.alphaMode == "MASK") {
    mat->SetFloat("_AlphaClip", 1.0f);
    mat->SetFloat("_Cutoff", static_cast<float>(gm.alphaCutoff));
    mat->EnableKeyword("_ALPHATEST_ON");
  }
  return mat;
}

// Covers the vertices and triangles from the given starts to the end of the arrays, so it has to
// run after a primitive is appended and before the next one.
void ComputeNormals(Mesh& mesh, size_t firstVertex, size_t firstIndex) {
  for (size_t v = firstVertex; v < mesh.Positions.size(); ++v) mesh.Normals[v] = Vec3(0.0f);
  const int32_t base = static_cast<int32_t>(firstVertex);
  for (size_t t = firstIndex; t + 2 < mesh.Indices.size(); t += 3) {
    // Indices count from the primitive's first vertex: with firstVertex 24, index 2 is vertex 26.
    const size_t a = base + mesh.Indices[t], b = base + mesh.Indices[t + 1], c = base + mesh.Indices[t + 2];
    // Left unnormalised on purpose of weighting: the length is twice the triangle's area, so
    // larger triangles count for more in shared vertex normals.
    const Vec3 n = glm::cross(mesh.Positions[b] - mesh.Positions[a], mesh.Positions[c] - mesh.Positions[a]);
    mesh.Normals[a] += n;
    mesh.Normals[b] += n;
    mesh.Normals[c] += n;
  }
  for (size_t v = firstVertex; v < mesh.Positions.size(); ++v) {
    const float len = glm::length(mesh.Normals[v]);
    // Vertices without a triangle, or whose triangles have no area, sum to zero and get kUp
    // instead of a division by zero.
    mesh.Normals[v] = len > 0.0f ? mesh.Normals[v] / len : kUp;
  }
}

}  // namespace

// Names need not be unique: the first match wins. The model owns the mesh behind the pointer.
const Mesh* GltfModel::FindMesh(std::string_view name) const {
  for (const auto& m : Meshes)
    if (m->Name == name) return m.get();
  return nullptr;
}

// `where` prefixes the error texts, and `baseDirectory` is where tinygltf looks for external
// buffers and images.
Result<std::shared_ptr<GltfModel>> ParseGltf(std::string_view bytes, const std::string& where, const std::string& baseDirectory) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model m;
  std::string err, warn;
  // The first four bytes decide between binary and JSON, so the file extension plays no part here.
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  const bool ok = binary ? loader.LoadBinaryFromMemory(&m, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                       static_cast<unsigned int>(bytes.size()), baseDirectory)
                         : loader.LoadASCIIFromString(&m, &err, &warn, bytes.data(), static_cast<unsigned int>(bytes.size()),
                                                      baseDirectory);
  if (!ok) return Error{where + ": is not a readable glTF file: " + (err.empty() ? std::string("unknown error") : err)};

  auto model = std::make_shared<GltfModel>();
  // The file's order is kept, so a primitive's material number indexes this list directly.
  for (const tinygltf::Material& gm : m.materials) model->Materials.push_back(MaterialOf(m, gm));
  for (size_t mi = 0; mi < m.meshes.size(); ++mi) {
    const tinygltf::Mesh& gmesh = m.meshes[mi];
    auto mesh = std::make_shared<Mesh>();
    // An unnamed mesh is named after its position, so the third one can be requested as mesh2.
    mesh->Name = gmesh.name.empty() ? "mesh" + std::to_string(mi) : gmesh.name;
    std::vector<int> materials;
    for (size_t pi = 0; pi < gmesh.primitives.size(); ++pi) {
      const tinygltf::Primitive& prim = gmesh.primitives[pi];
      const std::string what = where + ": mesh '" + mesh->Name + "', primitive " + std::to_string(pi);
      // -1 means that the file gives no mode, for which glTF's default is triangles.
      if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES) return Error{what + ": only triangle lists are supported"};
      auto pos = prim.attributes.find("POSITION");
      if (pos == prim.attributes.end()) return Error{what + ": has no POSITION attribute"};
      auto positions = ReadFloats(m, pos->second, 3, what + ", POSITION");
      if (!positions) return Error{positions.ErrorMessage()};
      const size_t count = positions->size() / 3;
      // After a first primitive with 24 vertices and 36 indices, the second has firstVertex 24 and
      // firstIndex 36.
      const size_t firstVertex = mesh->Positions.size(), firstIndex = mesh->Indices.size();
      // Negating x turns glTF's right-handed coordinates into left-handed ones; normals and
      // winding have to follow below.
      for (size_t i = 0; i < count; ++i)
        mesh->Positions.push_back({-(*positions)[i * 3], (*positions)[i * 3 + 1], (*positions)[i * 3 + 2]});
      // Both arrays grow with the positions even when the primitive lacks the attribute, because
      // GlMeshCache::Upload ignores an array of another length for the whole mesh.
      mesh->Normals.resize(mesh->Positions.size(), kUp);
      mesh->UV.resize(mesh->Positions.size(), Vec2(0.0f));
      if (auto uv = prim.attributes.find("TEXCOORD_0"); uv != prim.attributes.end()) {
        auto uvs = ReadFloats(m, uv->second, 2, what + ", TEXCOORD_0");
        if (!uvs) return Error{uvs.ErrorMessage()};
        if (uvs->size() / 2 != count) return Error{what + ": TEXCOORD_0 and POSITION differ in length"};
        // glTF measures v from the top of the image; the flip measures it from the bottom, so 0.25
        // becomes 0.75.
        for (size_t i = 0; i < count; ++i) mesh->UV[firstVertex + i] = {(*uvs)[i * 2], 1.0f - (*uvs)[i * 2 + 1]};
      }
      std::vector<uint32_t> indices;
      if (prim.indices >= 0) {
        auto r = ReadIndices(m, prim.indices, what + ", indices");
        if (!r) return Error{r.ErrorMessage()};
        indices = std::move(r.Value());
      } else {
        // Without indices, the vertices form triangles in order: 0, 1, 2, then 3, 4, 5.
        indices.resize(count);
        for (size_t i = 0; i < count; ++i) indices[i] = static_cast<uint32_t>(i);
      }
      // The swap below reads three indices at a time, so a remainder would run past the end.
      if (indices.size() % 3 != 0) return Error{what + ": the index count is not a multiple of 3"};
      // ComputeNormals reads vertices by these indices without a check of its own, so bad ones
      // have to be refused here.
      for (uint32_t i : indices)
        if (i >= count) return Error{what + ": index " + std::to_string(i) + " is past the " + std::to_string(count) + " vertices"};
      // Mirroring x turns the winding over: swap the last two corners back.
      for (size_t t = 0; t < indices.size(); t += 3)
        mesh->Indices.insert(mesh->Indices.end(), {indices[t], indices[t + 2], indices[t + 1]});
      if (auto nrm = prim.attributes.find("NORMAL"); nrm != prim.attributes.end()) {
        auto normals = ReadFloats(m, nrm->second, 3, what + ", NORMAL");
        if (!normals) return Error{normals.ErrorMessage()};
        if (normals->size() / 3 != count) return Error{what + ": NORMAL and POSITION differ in length"};
        for (size_t i = 0; i < count; ++i)
          mesh->Normals[firstVertex + i] = {-(*normals)[i * 3], (*normals)[i * 3 + 1], (*normals)[i * 3 + 2]};
      } else {
        // Mirrored positions and swapped corners cancel in the cross product, so the result is the
        // original face normal with x negated, as in the branch above.
        ComputeNormals(*mesh, firstVertex, firstIndex);
      }
      // Holds first index, index count and base vertex. The stored indices stay relative to the
      // primitive, so a draw has to add the base vertex.
      mesh->SubMeshes.push_back(
          {static_cast<uint32_t>(firstIndex), static_cast<uint32_t>(indices.size()), static_cast<int32_t>(firstVertex)});
      // One entry per submesh, in the same order; -1 stands for no material.
      materials.push_back(prim.material >= 0 && prim.material < static_cast<int>(model->Materials.size()) ? prim.material : -1);
    }
    // Marked once per mesh, after the last primitive, when the arrays are complete.
    mesh->MarkChanged();
    model->Meshes.push_back(mesh);
    // Runs parallel to Meshes: SubMeshMaterials[i][j] belongs to submesh j of Meshes[i].
    model->SubMeshMaterials.push_back(std::move(materials));
  }
  return model;
}

// Looks at the part before '#', so props/chair.glb#leg is accepted. The comparison is
// case-sensitive: .GLB does not match.
bool IsGltfAssetPath(std::string_view p) {
  const std::string_view file = p.substr(0, p.find('#'));
  auto ends = [&](std::string_view ext) { return file.size() >= ext.size() && file.substr(file.size() - ext.size()) == ext; };
  return ends(".gltf") || ends(".glb");
}

Result<std::shared_ptr<GltfModel>> LoadGltfModel(Assets& assets, const std::string& assetPath) {
  auto bytes = assets.ReadFile(assetPath);
  if (!bytes) return Error{bytes.ErrorMessage()};
  auto resolved = assets.Resolve(assetPath);
  // Files named inside a glTF are relative to it, so its folder becomes the base directory; the
  // assets root stands in when the path does not resolve.
  const std::string base = resolved ? std::filesystem::path(resolved.Value()).parent_path().string() : assets.Root();
  return ParseGltf(bytes.Value(), assetPath, base);
}

namespace {

// Registers the loader on first use and keeps one that is already there. Callers cut off the '#'
// part first, so requests for different parts of a file use the same path.
Result<std::shared_ptr<GltfModel>> ModelOf(Assets& assets, std::string_view file) {
  if (!IsGltfAssetPath(file)) return Error{std::string(file) + ": expected a .gltf or .glb file"};
  // Through the asset cache, so that the meshes and materials of one file are read once.
  if (!assets.HasLoader(std::type_index(typeid(GltfModel)))) assets.RegisterLoader<GltfModel>(LoadGltfModel);
  return assets.Load<GltfModel>(file);
}

}  // namespace

// A path without '#' gives the first mesh, otherwise the first one of that name. The result is the
// model's own mesh, not a copy.
Result<std::shared_ptr<Mesh>> LoadGltfMesh(Assets& assets, const std::string& assetPath) {
  const size_t hash = assetPath.find('#');
  const std::string file = assetPath.substr(0, hash);
  auto model = ModelOf(assets, file);
  if (!model) return Error{model.ErrorMessage()};
  const auto& meshes = model.Value()->Meshes;
  if (hash == std::string::npos) {
    if (meshes.empty()) return Error{file + ": holds no mesh"};
    return meshes.front();
  }
  const std::string name = assetPath.substr(hash + 1);
  for (const auto& m : meshes)
    if (m->Name == name) return m;
  return Error{file + ": holds no mesh named '" + name + "'"};
}

Result<std::shared_ptr<Material>> LoadGltfMaterial(Assets& assets, const std::string& assetPath) {
  const size_t hash = assetPath.find('#');
  const std::string file = assetPath.substr(0, hash);
  const std::string part = hash == std::string::npos ? std::string() : assetPath.substr(hash + 1);
  if (part.rfind("material:", 0) != 0) return Error{assetPath + ": expected '<file>#material:<name or index>'"};
  auto model = ModelOf(assets, file);
  if (!model) return Error{model.ErrorMessage()};
  const auto& materials = model.Value()->Materials;
  // 9 is the length of 'material:'. Names are tried before numbers, so for key 2 a material named
  // 2 wins over the one at index 2.
  const std::string key = part.substr(9);
  for (const auto& m : materials)
    if (m->Name == key) return m;
  size_t index = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
  // The whole key has to be a number within the list: 2x stops early at the x and is refused.
  if (ec == std::errc() && end == key.data() + key.size() && index < materials.size()) return materials[index];
  return Error{file + ": holds no material '" + key + "'"};
}

}  // namespace engine
