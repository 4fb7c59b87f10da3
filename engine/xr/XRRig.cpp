/*
 * Locomotion for the rig: these methods move or turn the rig's own node so that the head camera
 * below it lands where the caller wants, and they do not write to the camera's node.
 */
#include "engine/xr/XRRig.h"

#include <cmath>

#include "engine/scene/SceneObject.h"

namespace engine {

void XRRig::Reflect(FieldVisitor& v) {
  Field(v, "CameraOffset", CameraOffset);
  Field(v, "CameraObject", CameraObject);
}

float XRRig::CameraHeight() const {
  SceneObject* cam = CameraNode();
  if (!cam) return 0.0f;
  return glm::dot(cam->Position() - Object().Position(), Object().Up());
}

bool XRRig::MoveCameraTo(Vec3 worldPosition) {
  SceneObject* cam = CameraNode();
  if (!cam) return false;
  // The camera hangs below the rig, so moving the rig by the camera's remaining distance brings it
  // there: camera at x 1, target 4, rig moves by 3.
  Object().SetPosition(Object().Position() + (worldPosition - cam->Position()));
  return true;
}

bool XRRig::FaceCameraTowards(Vec3 forward) {
  SceneObject* cam = CameraNode();
  if (!cam) return false;
  Vec3 up = Object().Up();
  // Taking out the part along up leaves the heading; a camera looking straight up leaves almost
  // nothing, which cannot be normalized.
  Vec3 from = cam->Forward() - up * glm::dot(cam->Forward(), up);
  Vec3 to = forward - up * glm::dot(forward, up);
  if (glm::length(from) < 1e-4f || glm::length(to) < 1e-4f) return false;
  from = glm::normalize(from);
  to = glm::normalize(to);
  // Positive angles about up turn forward towards right (engine/base/Math.h).
  float degrees = std::atan2(glm::dot(up, glm::cross(from, to)), glm::dot(from, to)) * kRadToDeg;
  Object().RotateAround(cam->Position(), up, degrees);
  return true;
}

bool XRRig::TurnAroundCamera(float degrees) {
  SceneObject* cam = CameraNode();
  if (!cam) return false;
  Object().RotateAround(cam->Position(), Object().Up(), degrees);
  return true;
}

}  // namespace engine
