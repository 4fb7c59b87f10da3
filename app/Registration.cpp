/*
 * Start-up registration, done by handing over to RegisterGameComponents.
 */
#include "app/Registration.h"

#include "core/GameComponents.h"
#include "engine/scene/Assets.h"

namespace app {

void RegisterAll(engine::Assets& assets) {
  (void)assets;
  RegisterGameComponents();
}

}  // namespace app
