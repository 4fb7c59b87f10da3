/*
 * Puts a light into its world's RenderScene when it is enabled and takes it out on disable,
 * exposes its fields to a visitor by name and derives its direction from its object.
 */
#include "engine/render/Light.h"

#include "engine/render/RenderScene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace engine {

Vec3 Light::Direction() const { return glm::normalize(Object().Forward()); }

void Light::Reflect(FieldVisitor& v) {
  Field(v, "Color", LightColor);
  Field(v, "Intensity", Intensity);
  Field(v, "Shadows", Shadows);
  Field(v, "ShadowStrength", ShadowStrength);
  Field(v, "ShadowDistance", ShadowDistance);
  Field(v, "ShadowBias", ShadowBias);
}

void Light::OnEnable() { RenderScene::Of(GetWorld()).Add(*this); }
void Light::OnDisable() { RenderScene::Of(GetWorld()).Remove(*this); }

}  // namespace engine
