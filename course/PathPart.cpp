/*
 * Holds what the parts of a path share: the active flag with its marker, and the announcement of a
 * passage.
 */
#include "course/PathPart.h"

#include "audio/SoundManager.h"
#include "engine/render/ParticleEffect.h"
#include "engine/scene/SceneObject.h"

namespace Level {

void PathPart::Reflect(engine::FieldVisitor& v) {
  engine::Field(v, "VfxPassedEffect", VfxPassedEffect);
  engine::Field(v, "ActivePlane", ActivePlane);
}

void PathPart::SetActivePart(bool active) {
  activePart = active;
  if (engine::SceneObject* plane = ActivePlane.Get()) plane->SetActive(active);
}

// Does not check the active flag; callers do. Handlers run first, so the path may already have
// moved on when the effect starts.
void PathPart::RaisePassedEvent() {
  OnPartPassed.Invoke();
  if (engine::ParticleEffect* effect = VfxPassedEffect.Get()) effect->Play();
  if (Sounds::SoundManager* sounds = Sounds::SoundManager::Instance(GetWorld())) sounds->PlayGoalSound(Object().Position());
}

}  // namespace Level
