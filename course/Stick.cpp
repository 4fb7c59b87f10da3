/*
 * Turns a collision into a passed event, provided the stick is active and the other object has
 * both the Ball tag and a Ball component.
 */
#include "course/Stick.h"

#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/scene/SceneObject.h"
#include "player/Ball.h"

namespace Level {

void Stick::OnCollisionBegin(const engine::Collision& collision) {
  if (!ActivePart() || !collision.Collider) return;
  engine::SceneObject& other = collision.Collider->Object();
  if (other.CompareTag("Ball") && other.GetComponent<Ball>()) RaisePassedEvent();
}

}  // namespace Level
