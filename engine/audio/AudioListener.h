// The ears of the scene, on the head camera: the mix is heard from this object's world
// position and orientation, read every frame. With several enabled listeners the one enabled
// last is used; with none, the listener stays at the origin facing +z.
#pragma once

#include "engine/scene/Component.h"

namespace engine {

class AudioListener : public Component {
  CROQUET_COMPONENT(AudioListener, "AudioListener")

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine
