// Meshes and materials from glTF 2.0 files (.gltf with its buffers, or .glb), converted to the
// game's frame: glTF is right-handed with its front faces counter-clockwise, so x is mirrored,
// the winding turned and V flipped (V = 0 at the bottom of a picture). Each primitive of a
// mesh becomes a submesh; its material is the model's material of the same index.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Result.h"
#include "engine/scene/Mesh.h"

namespace engine {

class Assets;
class Material;

struct GltfModel {
  static constexpr std::string_view AssetTypeName = "GltfModel";
  std::vector<std::shared_ptr<Mesh>> Meshes;
  /// Per mesh, the model material index of each submesh (-1: none).
  std::vector<std::vector<int>> SubMeshMaterials;
  std::vector<std::shared_ptr<Material>> Materials;

  const Mesh* FindMesh(std::string_view name) const;
};

/// Parses a glTF or GLB file's bytes; `baseDirectory` is where external buffers and pictures are.
Result<std::shared_ptr<GltfModel>> ParseGltf(std::string_view bytes, const std::string& where, const std::string& baseDirectory);
/// The whole model of a file by asset path (cached as asset type "GltfModel").
Result<std::shared_ptr<GltfModel>> LoadGltfModel(Assets& assets, const std::string& assetPath);

/// A path that names a glTF file, optionally followed by '#' and a part.
bool IsGltfAssetPath(std::string_view assetPath);
/// "models/x.glb" (the first mesh) or "models/x.glb#MeshName".
Result<std::shared_ptr<Mesh>> LoadGltfMesh(Assets& assets, const std::string& assetPath);
/// "models/x.glb#material:Name" or "models/x.glb#material:2".
Result<std::shared_ptr<Material>> LoadGltfMaterial(Assets& assets, const std::string& assetPath);

}  // namespace engine
