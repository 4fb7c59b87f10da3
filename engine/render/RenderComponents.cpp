/*
 * Makes the renderer's components and assets known to the engine. Component types go into the
 * global registry, while loaders go into the Assets object passed in, so a second Assets needs its
 * own call.
 */
#include "engine/render/RenderComponents.h"

#include "engine/render/BuiltinMeshes.h"
#include "engine/render/Camera.h"
#include "engine/render/Environment.h"
#include "engine/render/Font.h"
#include "engine/render/GltfLoader.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleEffect.h"
#include "engine/render/TextLabel.h"
#include "engine/render/Texture.h"
#include "engine/scene/Assets.h"
#include "engine/scene/ComponentRegistry.h"

namespace engine {

void RegisterRenderComponents() {
  auto& r = ComponentRegistry::Global();
  r.Register<Camera>();
  r.Register<Light>();
  r.Register<Environment>();
  r.Register<MeshFilter>();
  r.Register<MeshRenderer>();
  r.Register<TextLabel>();
  r.Register<ParticleEffect>();
}

void RegisterRenderAssets(Assets& assets) {
  RegisterBuiltinMeshes(assets);
  assets.RegisterLoader<Texture>(LoadTexture);
  assets.RegisterLoader<Font>(LoadFont);
  assets.RegisterLoader<Mesh>(LoadGltfMesh);
  // Materials come from two formats under one asset type, so the path decides:
  // "models/tree.glb#material:Bark" goes to the glTF loader, other paths to the material file
  // loader.
  assets.RegisterLoader<Material>([](Assets& a, const std::string& path) -> Result<std::shared_ptr<Material>> {
    if (IsGltfAssetPath(path)) return LoadGltfMaterial(a, path);
    return LoadMaterial(a, path);
  });
}

}  // namespace engine
