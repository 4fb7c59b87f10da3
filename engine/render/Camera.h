// A camera: the view it is drawn from. It looks along its object's +z axis with +y up; the
// projection maps that left-handed view space straight to OpenGL's clip space (depth -1..1).
#pragma once

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {

class Camera : public Component {
  CROQUET_COMPONENT(Camera, "Camera")
 public:
  /// Vertical field of view in degrees.
  float FieldOfView = 60.0f;
  /// Metres.
  float NearClipPlane = 0.01f;
  float FarClipPlane = 1000.0f;
  Color ClearColor{0.19f, 0.30f, 0.47f, 1.0f};
  /// Layers of the objects it shows.
  LayerMask CullingMask = LayerMask::All();

  /// The main camera: the first enabled camera (in enabling order) whose object is tagged
  /// "MainCamera", else the first enabled camera; null without one. Cameras being destroyed
  /// (those of a scene just replaced) never count.
  static Camera* Main(World& world);

  /// World to view: the inverse of the object's position and rotation (scale ignored).
  Mat4 ViewMatrix() const;
  /// View to clip space for a width / height aspect.
  Mat4 ProjectionMatrix(float aspect) const;

  void Reflect(FieldVisitor& v) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

/// World-to-view matrix of a pose (the camera convention: +z forward, +y up).
Mat4 ViewMatrixOf(Vec3 position, Quat rotation);
/// Perspective projection of a left-handed view space into OpenGL clip space.
Mat4 PerspectiveProjection(float verticalFovDegrees, float aspect, float nearPlane, float farPlane);

}  // namespace engine
