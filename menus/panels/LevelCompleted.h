// The level-completed panel: counts the points, the time, the bonus points and the hits up from
// zero, fills the points bar with its star markers, lights the stars, shows the cup earned, plays
// the coins animation and finally shows the continue button. Every showing replays the whole
// sequence; hiding the panel stops it and darkens the stars again.
#pragma once

#include <functional>
#include <string>

#include "core/LevelResult.h"
#include "engine/base/AnimationCurve.h"
#include "engine/render/Texture.h"
#include "engine/scene/Animator.h"
#include "engine/ui/Slider.h"
#include "menus/Panel.h"

namespace UI::Panels {

class LevelCompleted : public Panel {
  CROQUET_COMPONENT(LevelCompleted, "LevelCompleted")
 public:
  LevelCompleted();

  /// The shape of every count; its last key's time is the count's duration in seconds.
  engine::AnimationCurve CountingCurve;
  engine::Ref<engine::Animator> Star1_Animator;
  engine::Ref<engine::Animator> Star2_Animator;
  engine::Ref<engine::Animator> Star3_Animator;
  engine::Ref<engine::Animator> Coins_Animator;
  engine::AssetRef<engine::Texture> CupDisabled_Image;
  engine::AssetRef<engine::Texture> CupBronze_Image;
  engine::AssetRef<engine::Texture> CupSilver_Image;
  engine::AssetRef<engine::Texture> CupGold_Image;
  engine::ObjectRef Continue_Button;
  engine::Ref<engine::Slider> SliderBar;
  engine::Ref<engine::Slider> Slider1Star;
  engine::Ref<engine::Slider> Slider2Star;
  engine::Ref<engine::Slider> Slider3Star;
  /// The finished level's result; written by the game manager before the panel is shown.
  ::Level::LevelResult Result;

  // The published values, for tests.
  const std::string& Points() const { return points; }
  const std::string& Time() const { return time; }
  const std::string& BonusPoints() const { return bonusPoints; }
  const std::string& Hits() const { return hits; }
  const std::string& Coins() const { return coins; }
  const Image& Cup_Image() const { return cupImage; }

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void PublishProperties(std::vector<PanelProperty>& out) override;
  void OnPanelEnabled() override;
  void OnDisable() override;

 private:
  engine::Routine animateValue(std::string propertyName, int32_t to, std::function<void(int32_t)> setter);
  engine::Routine ClosingRoutine();
  void SetPoints(int32_t v);
  void SetTime(int32_t seconds);
  /// The cup earned by a time of `seconds`, from the cup times kept in the result.
  const Image& CupFor(float seconds) const;

  std::string points = "0";
  std::string time = "00:00";
  std::string bonusPoints = "0";
  std::string hits = "00";
  std::string coins = "0000";
  Image cupImage;
};

}  // namespace UI::Panels
