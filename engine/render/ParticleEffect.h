// A simple particle effect: Play() bursts Count small quads from the object, which fly out in
// a cone around the object's +y axis, fall with gravity and fade from StartColor to EndColor
// over their lifetime. They face the viewer and move in game time (they stop while paused).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/Texture.h"
#include "engine/scene/Component.h"

namespace engine {

class ParticleEffect : public Component {
  CROQUET_COMPONENT(ParticleEffect, "ParticleEffect")
 public:
  int32_t Count = 24;
  /// Seconds.
  float Lifetime = 0.8f;
  /// Metres per second, each particle's speed varying by up to ±SpeedVariation.
  float Speed = 1.5f;
  float SpeedVariation = 0.5f;
  /// Half-angle of the cone of directions, degrees (180: every direction).
  float SpreadAngle = 45.0f;
  /// Factor on 9.81 m/s² downwards.
  float Gravity = 1.0f;
  /// Edge length of a particle quad, metres.
  float Size = 0.04f;
  Color StartColor{1.0f};
  Color EndColor{1.0f, 1.0f, 1.0f, 0.0f};
  bool PlayOnStart = false;
  /// White squares when none.
  AssetRef<Texture> Picture;

  /// Starts a new burst here and in every active effect below this object.
  void Play();
  /// Ends this effect's particles at once.
  void Stop();
  /// Some particle of this effect is still alive.
  bool IsPlaying() const { return alive > 0; }

  struct Particle {
    Vec3 Position{0.0f};
    Vec3 Velocity{0.0f};
    float Age = 0.0f;
  };
  /// The live particles are the first AliveCount() entries.
  const std::vector<Particle>& Particles() const { return particles; }
  int AliveCount() const { return alive; }
  /// Colour of a particle of that age.
  Color ColorAt(float age) const;

  void Reflect(FieldVisitor& v) override;

  // Internal to the renderer.
  int32_t& RenderSceneSlot() { return renderSceneSlot; }

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Burst();
  float Random01();

  std::vector<Particle> particles;
  int alive = 0;
  uint32_t rng = 0x9E3779B9u;
  int32_t renderSceneSlot = -1;
};

}  // namespace engine
