#include "engine/render/Camera.h"

#include "engine/render/RenderScene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace engine {

Mat4 ViewMatrixOf(Vec3 position, Quat rotation) {
  Mat4 world = glm::translate(Mat4(1.0f), position) * glm::mat4_cast(glm::normalize(rotation));
  return InverseAffine(world);
}

Mat4 PerspectiveProjection(float verticalFovDegrees, float aspect, float nearPlane, float farPlane) {
  if (!(aspect > 0.0f)) aspect = 1.0f;
  return glm::perspectiveLH_NO(verticalFovDegrees * kDegToRad, aspect, nearPlane, farPlane);
}

Camera* Camera::Main(World& world) {
  // A camera whose destruction is pending stays enabled until the end of the frame: in the frame
  // a new scene replaces the old one, the old scene's camera must not be taken for the new one's.
  Camera* firstLive = nullptr;
  for (Camera* c : RenderScene::Of(world).Cameras()) {
    if (c->IsDestroyed()) continue;
    if (c->Object().CompareTag("MainCamera")) return c;
    if (!firstLive) firstLive = c;
  }
  return firstLive;
}

Mat4 Camera::ViewMatrix() const { return ViewMatrixOf(Object().Position(), Object().Rotation()); }

Mat4 Camera::ProjectionMatrix(float aspect) const {
  return PerspectiveProjection(FieldOfView, aspect, NearClipPlane, FarClipPlane);
}

void Camera::Reflect(FieldVisitor& v) {
  Field(v, "FieldOfView", FieldOfView);
  Field(v, "NearClipPlane", NearClipPlane);
  Field(v, "FarClipPlane", FarClipPlane);
  Field(v, "ClearColor", ClearColor);
  Field(v, "CullingMask", CullingMask);
}

void Camera::OnEnable() { RenderScene::Of(GetWorld()).Add(*this); }
void Camera::OnDisable() { RenderScene::Of(GetWorld()).Remove(*this); }

}  // namespace engine
