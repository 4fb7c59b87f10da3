// The pause panel: time and hits so far, and buttons to resume, restart, abort or open the options.
#pragma once

#include <string>

#include "core/LevelResult.h"
#include "menus/Panel.h"

namespace UI::Panels {

class LevelPaused : public Panel {
  CROQUET_COMPONENT(LevelPaused, "LevelPaused")
 public:
  /// Written before the panel is shown: the running level, its hits and time so far.
  ::Level::LevelResult Result;

  const std::string& Time() const { return time; }
  const std::string& Hits() const { return hits; }
  bool IsTutorialLevel() const { return isTutorialLevel; }

 protected:
  void PublishProperties(std::vector<PanelProperty>& out) override;
  void OnPanelEnabled() override;

 private:
  std::string time = "00:00";
  std::string hits = "00";
  bool isTutorialLevel = false;
};

}  // namespace UI::Panels
