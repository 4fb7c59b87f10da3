// Which cameras, lights, renderers, labels and particle effects are active in a world: a world
// service the components join when enabled and leave when disabled, so that the renderer never
// walks the scene tree and finding the main camera costs no allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/Math.h"

namespace engine {

class World;
class Camera;
class Light;
class MeshRenderer;
class TextLabel;
class ParticleEffect;
class Environment;

class RenderScene {
 public:
  /// The world's registry, made on first use.
  static RenderScene& Of(World& world);

  /// In the order they were enabled.
  const std::vector<Camera*>& Cameras() const { return cameras; }
  const std::vector<Light*>& Lights() const { return lights; }
  /// The look in use: the most recently enabled environment, or null.
  Environment* ActiveEnvironment() const { return environments.empty() ? nullptr : environments.back(); }
  /// Unordered.
  const std::vector<MeshRenderer*>& Renderers() const { return renderers; }
  const std::vector<TextLabel*>& Labels() const { return labels; }
  const std::vector<ParticleEffect*>& Particles() const { return particles; }

  void Add(Camera& c);
  void Remove(Camera& c);
  void Add(Light& l);
  void Remove(Light& l);
  void Add(Environment& e);
  void Remove(Environment& e);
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

 public:
  /// Beside each renderer (same slot): how long its drawn pose has stayed the same, which
  /// decides whether its shadow goes into the static shadow map or the moving casters' one.
  struct PoseHistory {
    Mat4 Model{0.0f};
    uint32_t TransformVersion = 0;
    uint32_t StillFrames = 0;
  };
  /// The pose history of a renderer (by its slot while it is enabled).
  PoseHistory& HistoryOf(const MeshRenderer& r);

 private:
  std::vector<PoseHistory> histories;
  std::vector<Environment*> environments;
  std::vector<TextLabel*> labels;
  std::vector<ParticleEffect*> particles;
};

}  // namespace engine
