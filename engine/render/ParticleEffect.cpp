/*
 * Simulates bursts in a reused particle pool: Burst() fills it with Count particles, OnUpdate()
 * ages and moves the live ones, and expired ones are overwritten so that the live ones stay a
 * prefix of length alive. A new burst replaces whatever is still flying.
 */
#include "engine/render/ParticleEffect.h"

#include <cmath>

#include "engine/render/RenderScene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace engine {

void ParticleEffect::Reflect(FieldVisitor& v) {
  Field(v, "Count", Count);
  Field(v, "Lifetime", Lifetime);
  Field(v, "Speed", Speed);
  Field(v, "SpeedVariation", SpeedVariation);
  Field(v, "SpreadAngle", SpreadAngle);
  Field(v, "Gravity", Gravity);
  Field(v, "Size", Size);
  Field(v, "StartColor", StartColor);
  Field(v, "EndColor", EndColor);
  Field(v, "PlayOnStart", PlayOnStart);
  Field(v, "Picture", Picture);
}

void ParticleEffect::OnCreate() {
  particles.reserve(static_cast<size_t>(std::max(0, Count)));
  // Mixes in the address so that effects alive together draw different numbers; the low bits are
  // dropped because alignment makes them alike. Zero must be avoided, as the shifts and xors in
  // Random01() would keep it zero forever.
  rng ^= static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) >> 4);
  if (rng == 0) rng = 1;
}

void ParticleEffect::OnStart() {
  if (PlayOnStart) Play();
}

void ParticleEffect::OnEnable() { RenderScene::Of(GetWorld()).Add(*this); }
void ParticleEffect::OnDisable() { RenderScene::Of(GetWorld()).Remove(*this); }

void ParticleEffect::Play() {
  // Kept with its room: a hoop's effect plays at every passage. Bursting plays nothing further.
  static thread_local std::vector<ParticleEffect*> effects;
  effects.clear();
  Object().GetComponentsInChildren<ParticleEffect>(effects);
  for (ParticleEffect* e : effects) e->Burst();
  if (effects.empty() || effects.front() != this) Burst();
}

void ParticleEffect::Stop() { alive = 0; }

float ParticleEffect::Random01() {
  rng ^= rng << 13;
  rng ^= rng >> 17;
  rng ^= rng << 5;
  // Keeps 24 bits, which a float holds exactly, so the result is at least 0 and below 1.
  return static_cast<float>(rng >> 8) / 16777216.0f;
}

void ParticleEffect::Burst() {
  const int n = std::max(0, Count);
  particles.resize(static_cast<size_t>(n));
  const Vec3 origin = Object().Position();
  const Quat rot = Object().Rotation();
  // At 45 degrees cosT runs from 1 down to about 0.707; at 180 it runs down to -1, the whole
  // sphere.
  const float cosMax = std::cos(std::min(SpreadAngle, 180.0f) * kDegToRad);
  for (Particle& p : particles) {
    // Uniform over the spherical cap around +y.
    const float cosT = 1.0f - Random01() * (1.0f - cosMax);
    const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
    const float phi = Random01() * 6.2831853f;
    const Vec3 dir = rot * Vec3(sinT * std::cos(phi), cosT, sinT * std::sin(phi));
    const float speed = Speed + (Random01() * 2.0f - 1.0f) * SpeedVariation;
    p.Position = origin;
    p.Velocity = dir * std::max(0.0f, speed);
    p.Age = 0.0f;
  }
  alive = n;
}

void ParticleEffect::OnUpdate() {
  if (alive == 0) return;
  const float dt = GetWorld().GetTime().DeltaTime();
  const Vec3 g(0.0f, -9.81f * Gravity, 0.0f);
  for (int i = 0; i < alive;) {
    Particle& p = particles[static_cast<size_t>(i)];
    p.Age += dt;
    if (p.Age >= Lifetime) {
      // The last live particle fills the gap and i stays put, so the moved one is still aged and
      // moved this frame.
      p = particles[static_cast<size_t>(--alive)];
      continue;
    }
    p.Velocity += g * dt;
    p.Position += p.Velocity * dt;
    ++i;
  }
}

Color ParticleEffect::ColorAt(float age) const {
  // A zero lifetime would divide by zero, so it goes straight to EndColor.
  const float t = Lifetime > 0.0f ? Clamp01(age / Lifetime) : 1.0f;
  return StartColor + (EndColor - StartColor) * t;
}

}  // namespace engine
