// Registration of the renderer's component types and asset loaders.
#pragma once

namespace engine {

class Assets;

/// Camera, Light, MeshFilter, MeshRenderer, TextLabel and ParticleEffect by their file names.
void RegisterRenderComponents();
/// Loaders for "Mesh" (glTF files: "models/tree.glb", a named mesh "models/tree.glb#Trunk"),
/// "Material" (material files, or a glTF file's material "models/tree.glb#material:Bark"),
/// "Texture" and "Font", and the built-in meshes.
void RegisterRenderAssets(Assets& assets);

}  // namespace engine
