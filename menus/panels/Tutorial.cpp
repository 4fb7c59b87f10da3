/*
 * Shows one tutorial page at a time and moves on when OK is pressed. _activePart is the state
 * behind it all: ShowPart compares each page number with it through kPageOf, and OK picks the next
 * step from it. Changing it through SetActivePart refreshes every property, so the old page hides
 * and the new one appears together.
 */
#include "menus/panels/Tutorial.h"

#include "core/GameManager.h"
#include "engine/scene/World.h"
#include "player/ControlWords.h"

namespace UI::Panels {
namespace {
// Page number n (1..7) shows this part.
constexpr Tutorial::Part kPageOf[8] = {Tutorial::Part::Level,    Tutorial::Part::Level,    Tutorial::Part::Racket,
                                       Tutorial::Part::Teleport, Tutorial::Part::Bonis,    Tutorial::Part::PauseMenu,
                                       Tutorial::Part::Finish,   Tutorial::Part::BallReset};
}  // namespace

void Tutorial::SetActivePart(Part part) {
  _activePart = part;
  InvokeAllPropertiesChanged();
}

// The range test keeps n inside kPageOf, whose element 0 is only a filler. Page numbers do not
// follow the enum's values: page 7 is BallReset, which has the value 1.
bool Tutorial::ShowPart(int n) const { return n >= 1 && n <= 7 && kPageOf[n] == _activePart; }

std::string Tutorial::PartText(int n) const {
  if (n < 1) return {};
  // Pages below 1 have already returned; converted to size_t, n - 1 would otherwise wrap round to
  // a huge index for page 0.
  const size_t i = static_cast<size_t>(n - 1);
  const ControlWords::Device device = ControlWords::DeviceInUse(GetWorld());
  // A page beyond the end of both lists leaves text null and gives an empty string.
  const std::string* text = i < HeadsetTexts.size() ? &HeadsetTexts[i] : nullptr;
  if (device == ControlWords::Device::Desktop && i < DesktopTexts.size() && !DesktopTexts[i].empty()) text = &DesktopTexts[i];
  return text ? ControlWords::Expand(*text, device) : std::string();
}

void Tutorial::Reflect(engine::FieldVisitor& v) {
  Panel::Reflect(v);
  engine::Field(v, "HeadsetTexts", HeadsetTexts);
  engine::Field(v, "DesktopTexts", DesktopTexts);
}

void Tutorial::OK() {
  GameManager* gm = GameManager::Instance(GetWorld());
  // Level, Teleport and Bonis each lead to a second page (Racket, BallReset, PauseMenu) while the
  // panel stays. Those second pages hand control back to the level through ResumeLevel.
  switch (_activePart) {
    case Part::Level:
      SetActivePart(Part::Racket);
      InvokeAllPropertiesChanged();
      break;
    case Part::Teleport:
      SetActivePart(Part::BallReset);
      InvokeAllPropertiesChanged();
      break;
    case Part::Bonis:
      SetActivePart(Part::PauseMenu);
      InvokeAllPropertiesChanged();
      break;
    case Part::Finish:
      if (gm) {
        // The one place in this panel that marks the tutorial as passed, which the level choice
        // requires before it opens any other course. The level is then left with AbortLevel, not
        // resumed.
        gm->SetTutorialPassed(true);
        gm->AbortLevel();
      }
      break;
    case Part::BallReset:
    case Part::Racket:
    case Part::PauseMenu:
      if (gm) gm->ResumeLevel();
      else InvokeAllPropertiesChanged();
      break;
  }
}

void Tutorial::PublishProperties(std::vector<PanelProperty>& out) {
  out.push_back(OtherProperty(
      "ActivePart", [this] { return static_cast<int32_t>(_activePart); },
      [this](int32_t v) { SetActivePart(static_cast<Part>(v)); }));
  for (int n = 1; n <= 7; ++n) out.push_back(BoolProperty("ShowPart" + std::to_string(n), [this, n] { return ShowPart(n); }));
  for (int n = 1; n <= 7; ++n)
    out.push_back(TextProperty("Part" + std::to_string(n) + "Text", [this, n] { return std::optional<std::string>(PartText(n)); }));
  out.push_back(ActionProperty("OK", [this] {
    engine::Ref<Tutorial> self(this);
    return Action([self] {
      if (Tutorial* t = self.Get()) t->OK();
    });
  }));
}

}  // namespace UI::Panels
