// The tutorial panel: one page of the tutorial at a time while the tutorial level is paused;
// its OK button decides what comes next. Each page's text names the controls of the device in
// the player's hands (ControlWords): a page has a text for headsets and may have its own for
// the desktop, both with {Action} placeholders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "menus/Panel.h"

namespace UI::Panels {

class Tutorial : public Panel {
  CROQUET_COMPONENT(Tutorial, "Tutorial")
 public:
  /// The pages; the course remembers which one to open next.
  enum class Part : int32_t { Level = 0, BallReset = 1, Racket = 2, Teleport = 3, Bonis = 4, PauseMenu = 5, Finish = 6 };

  /// The pages' texts by page number (element 0 is page 1, as ShowPart1 numbers them), with
  /// {Action} placeholders (ControlWords); a desktop text that is empty or missing falls back
  /// to the headset's.
  std::vector<std::string> HeadsetTexts;
  std::vector<std::string> DesktopTexts;

  Part GetActivePart() const { return _activePart; }
  /// Stores the page and makes a full refresh.
  void SetActivePart(Part part);
  /// What the OK button does on the page shown.
  void OK();
  /// ShowPart1 ... ShowPart7: whether page n is shown (n as the widgets number them).
  bool ShowPart(int n) const;
  /// Part1Text ... Part7Text: page n's text with the controls of the device in use named.
  std::string PartText(int n) const;

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void PublishProperties(std::vector<PanelProperty>& out) override;

 private:
  Part _activePart = Part::Level;
};

}  // namespace UI::Panels

CROQUET_ENUM(UI::Panels::Tutorial::Part, "Level", "BallReset", "Racket", "Teleport", "Bonis", "PauseMenu", "Finish");
