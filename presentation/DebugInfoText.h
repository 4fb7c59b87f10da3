// A frames-per-second counter on the 3D text of this object: about once a second of real time
// it shows "FPS: " and the number of frames since the last display (not divided by the
// interval). Real time runs on while the game is paused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/render/TextLabel.h"
#include "engine/scene/Component.h"

class DebugInfoText : public engine::Component {
  CROQUET_COMPONENT(DebugInfoText, "DebugInfoText")
 public:
  /// The 3D text's string; none without a 3D text.
  std::optional<std::string> text() const;
  /// Sets the 3D text's string; nothing without a 3D text.
  void setText(std::string_view value);

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;

 private:
  engine::Ref<engine::TextLabel> textMesh;
  int frameCounter = 0;
  float lastFPSTime = 0.0f;
};
