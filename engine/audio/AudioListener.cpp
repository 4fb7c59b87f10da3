/*
 * Enlists the listener with the world's audio system while it is enabled; in a world without one,
 * nothing happens.
 */
#include "engine/audio/AudioListener.h"

#include "engine/audio/AudioSystem.h"
#include "engine/scene/World.h"

namespace engine {

void AudioListener::OnEnable() {
  if (AudioSystem* system = GetWorld().Get<AudioSystem>()) system->AddListener(*this);
}

void AudioListener::OnDisable() {
  if (AudioSystem* system = GetWorld().Get<AudioSystem>()) system->RemoveListener(*this);
}

}  // namespace engine
