// The start-up scene's loader: loads the scene "Game" in the background, counts its progress
// on the label of this object ("Loading... 45%", at most 89, then "Loading... 100%") and lets
// the game scene replace the loading scene half a second after the load is ready.
#pragma once

#include <memory>

#include "engine/render/TextLabel.h"
#include "engine/scene/Component.h"

namespace engine {
class SceneLoadOperation;
}

class LoadingGameScene : public engine::Component {
  CROQUET_COMPONENT(LoadingGameScene, "LoadingGameScene")
 public:
  /// The number the label shows for a progress: p x 100 cut to a whole number below 0.9,
  /// 100 from 0.9 on.
  static int ShownPercent(float progress);

 protected:
  void OnStart() override;

 private:
  engine::Routine Load();
  void Show(float progress);

  engine::Ref<engine::TextLabel> progress;
};
