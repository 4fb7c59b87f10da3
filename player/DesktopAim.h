// The desktop's help for lining up and dosing a stroke, with the simulated headset: it tells
// the headset where the player's ball and the racket's head are (DesktopSwing), and shows what
// the headset reports back — a dashed aim line on the lawn from the ball while the player lines
// up (unless switched off in the options), the power meter while the racket is pulled back and
// swung, and one line of help at the bottom of the view naming the keys for what comes next.
// Without the simulated headset (on a headset) there is no DesktopSwing and it shows nothing.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIText.h"

namespace engine {
class KeyValueStore;
struct DesktopSwing;
}  // namespace engine

class DesktopAim : public engine::Component {
  CROQUET_COMPONENT(DesktopAim, "DesktopAim")
 public:
  /// The aim line's pieces, laid along it from the ball outwards; those beyond the first thing
  /// the line meets (a post, a border) are hidden.
  std::vector<engine::ObjectRef> Dashes;
  /// Metres from one dash's middle to the next.
  float DashSpacing = 0.3f;
  /// Shown while the racket is pulled back and through the swing; MeterFill's width follows the
  /// pull (its right anchor is the pull's share of the longest).
  engine::ObjectRef Meter;
  engine::Ref<engine::RectTransform> MeterFill;
  engine::Ref<engine::UIText> MeterText;
  /// The line of help; its object is shown on the desktop only.
  engine::Ref<engine::UIText> Hint;
  /// The canvas of the meter and the help, a child of the camera: kept where it fills the view
  /// (its half height in metres is OverlayHalfHeight) however wide the camera's view is.
  engine::Ref<engine::Canvas> Overlay;
  float OverlayHalfHeight = 0.35f;
  /// Metres kept clear behind the lined-up head for the pull-back when choosing the first aim.
  float HeadClearance = 0.1f;

  /// The options' switch for the aim line: the key "AimLine", on unless it holds 0.
  static bool AimLineShown(const engine::KeyValueStore* store);
  static void SetAimLineShown(engine::KeyValueStore* store, bool shown);

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnStart() override;
  void OnLateUpdate() override;

 private:
  /// Fills the game's half of the exchange: the ball and where the course goes next, the head.
  void Describe(engine::DesktopSwing& swing);
  /// Where the first aim points: where the course goes next, unless the head lined up behind the
  /// ball that way would stand in a border or a post; then the nearest way that keeps it clear.
  engine::Vec3 ClearFirstAim(const engine::DesktopSwing& swing) const;
  void ShowAimLine(const engine::DesktopSwing& swing);
  void ShowMeter(const engine::DesktopSwing& swing);
  void ShowHint(const engine::DesktopSwing& swing);
  void FitOverlay();
  void HideAll();

  const char* hintShown = nullptr;
  std::string hintWanted;
  char meterText[32] = {};
};
