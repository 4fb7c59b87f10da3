/*
 * Gives its points when an object tagged "Ball" enters the trigger, then deactivates its own
 * object.
 */
#include "course/BonusPoints.h"

#include "audio/SoundManager.h"
#include "core/Messaging/Messages.h"
#include "engine/physics/Collider.h"
#include "engine/scene/SceneObject.h"

namespace Level {

void BonusPoints::Reflect(engine::FieldVisitor& v) { engine::Field(v, "Points", Points); }

void BonusPoints::OnTriggerEnter(engine::Collider& other) {
  if (!other.Object().CompareTag("Ball")) return;
  if (Sounds::SoundManager* sounds = Sounds::SoundManager::Instance(GetWorld())) sounds->PlayBonusPointsSound();
  Messaging::Messages::BonusPointsMessage m;
  m.Points = Points;
  // Delivery is synchronous, so the handlers have finished before the object is deactivated below.
  messenger.SendMessage(m);
  Object().SetActive(false);
}

}  // namespace Level
