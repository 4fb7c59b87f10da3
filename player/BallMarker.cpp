/*
 * Decides once per late update whether the ball needs its marker and, if so, where the marker
 * stands. The ball comes from the running level and the eye from the main camera; distance and a
 * ray between the two settle the visibility. A hidden marker is left where it was, while a shown
 * one is placed, turned and scaled afresh.
 */
#include "player/BallMarker.h"

#include <algorithm>

#include "core/GameManager.h"
#include "core/Level.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "menus/UIHandler.h"
#include "player/Ball.h"

using namespace engine;

void BallMarker::Reflect(FieldVisitor& v) {
  Field(v, "Marker", Marker);
  Field(v, "FarDistance", FarDistance);
  Field(v, "Height", Height);
  Field(v, "SizeDistance", SizeDistance);
}

void BallMarker::OnLateUpdate() {
  SceneObject* marker = Marker.Get();
  if (!marker) return;
  GameManager* gm = GameManager::Instance(GetWorld());
  ::Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
  ::Level::Ball* ball = level && level->State == ::Level::LevelState::Running ? level->SpawnedBall() : nullptr;
  Camera* camera = Camera::Main(GetWorld());
  UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld());
  // An open menu panel hides the marker, as does a level that is not running, because ball is then
  // null.
  bool shown = ball && camera && !(menu && menu->GetActivePanel());
  Vec3 eye(0.0f), centre(0.0f);
  float distance = 0.0f;
  if (shown) {
    eye = camera->Object().Position();
    centre = ball->Object().Position();
    distance = glm::length(centre - eye);
    bool hidden = false;
    // The ball's top is 0.03 above its centre, so a distance over 0.05 leaves the ray longer than
    // 0.02 and its length can be divided by.
    if (PhysicsWorld* physics = GetWorld().Get<PhysicsWorld>(); physics && distance > 0.05f) {
      // Anything but the ball itself, the racket or the player between the eye and the ball's
      // top hides it.
      const Vec3 top = centre + Vec3(0.0f, 0.03f, 0.0f);
      const Vec3 to = top - eye;
      const float length = glm::length(to);
      RaycastHit hit;
      const LayerMask walls = GetWorld().GetLayers().GetMask({"Default", "Course", "PortableTarget"});
      hidden = physics->Raycast(eye, to / length, hit, length - 0.06f, walls) && hit.Rigidbody != ball->Rigidbody.Get();
    }
    shown = hidden || distance > FarDistance;
  }
  if (marker->ActiveSelf() != shown) marker->SetActive(shown);
  if (!shown) return;
  const Vec3 at = centre + Vec3(0.0f, Height, 0.0f);
  marker->SetPosition(at);
  // A canvas reads from the side its +z points away from: +z away from the eye, kept upright.
  Vec3 away = at - eye;
  away.y = 0.0f;
  // With the eye straight above or below, no horizontal direction is left to normalise; the marker
  // keeps its last rotation.
  if (glm::length(away) > 1e-4f) marker->SetRotation(LookRotation(glm::normalize(away), kUp));
  // With SizeDistance 4, a ball 10 m away gives scale 2.5, and a hidden one at 2 m gives 1.
  marker->SetLocalScale(Vec3(std::max(1.0f, distance / std::max(SizeDistance, 0.1f))));
}
