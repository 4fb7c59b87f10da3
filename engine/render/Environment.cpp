/*
 * Ties an Environment to the render scene: enabling adds it to its world's RenderScene and
 * disabling removes it.
 */
#include "engine/render/Environment.h"

#include "engine/render/RenderScene.h"
#include "engine/scene/World.h"

namespace engine {

// With the default angles (50, -30, 0) the result points downwards, y about -0.77, because this is
// the way the light travels, not the way to the sun.
Vec3 Environment::SunDirection() const { return glm::normalize(FromEuler(SunAngles) * kForward); }

void Environment::Reflect(FieldVisitor& v) {
  Field(v, "Name", Name);
  Field(v, "SkyZenith", SkyZenith);
  Field(v, "SkyHorizon", SkyHorizon);
  Field(v, "GroundColor", GroundColor);
  Field(v, "SunAngles", SunAngles);
  Field(v, "SunColor", SunColor);
  Field(v, "SunIntensity", SunIntensity);
  Field(v, "SunSize", SunSize);
  Field(v, "SunGlow", SunGlow);
  Field(v, "AmbientSky", AmbientSky);
  Field(v, "AmbientGround", AmbientGround);
  Field(v, "AmbientIntensity", AmbientIntensity);
  Field(v, "HazeDistance", HazeDistance);
  Field(v, "Exposure", Exposure);
}

void Environment::OnEnable() { RenderScene::Of(GetWorld()).Add(*this); }
void Environment::OnDisable() { RenderScene::Of(GetWorld()).Remove(*this); }

}  // namespace engine
