// Which cameras, lights, renderers, labels and particle effects are active in a world: a world
// service the components join when enabled and leave when disabled, so that the renderer never
// walks the scene tree and finding the main camera costs no allocation.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

class World;
class Camera;
class Light;
class MeshRenderer;
class TextLabel;
class ParticleEffect;

class RenderScene {
 public:
  /// The world's registry, made on first use.
  static RenderScene& Of(World& world);

  /// In the order they were enabled.
  const std::vector<Camera*>& Cameras() const { return cameras; }
  const std::vector<Light*>& Lights() const { return lights; }
  /// Unordered.
  const std::vector<MeshRenderer*>& Renderers() const { return renderers; }
  const std::vector<TextLabel*>& Labels() const { return labels; }
  const std::vector<ParticleEffect*>& Particles() const { return particles; }

  void Add(Camera& c);
  void Remove(Camera& c);
  void Add(Light& l);
  void Remove(Light& l);
  // Unordered lists keep each member's index (RenderSceneSlot) for removal in constant time.
  void Add(MeshRenderer& r);
  void Remove(MeshRenderer& r);
  void Add(TextLabel& t);
  void Remove(TextLabel& t);
  void Add(ParticleEffect& p);
  void Remove(ParticleEffect& p);

 private:
  std::vector<Camera*> cameras;
  std::vector<Light*> lights;
  std::vector<MeshRenderer*> renderers;
  std::vector<TextLabel*> labels;
  std::vector<ParticleEffect*> particles;
};

}  // namespace engine
