/*
 * Plays back a finished level's result as a timed sequence. OnPanelEnabled reads Result, which
 * must be filled beforehand, and starts one animateValue routine per positive value; these run
 * side by side over the same curve. Each step calls a setter and then announces the property, and
 * SetPoints and SetTime also drive the stars, the bar and the cup. ClosingRoutine waits as long as
 * the counts last before it turns to the coins and the button. OnDisable resets the animator flags
 * that guard the stars and coins, which makes a replay possible.
 */
#include "menus/panels/LevelCompleted.h"

#include <cmath>

#include "audio/SoundManager.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "engine/base/Format.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "menus/UIHandler.h"

using namespace engine;
using Sounds::SoundManager;

namespace UI::Panels {

// The default rises from 0 to 1 within one second, so the counts take a second unless another
// curve is loaded.
LevelCompleted::LevelCompleted() : CountingCurve(AnimationCurve::EaseInOut(0.0f, 0.0f, 1.0f, 1.0f)) {}

void LevelCompleted::Reflect(FieldVisitor& v) {
  Panel::Reflect(v);
  Field(v, "CountingCurve", CountingCurve);
  Field(v, "Star1_Animator", Star1_Animator);
  Field(v, "Star2_Animator", Star2_Animator);
  Field(v, "Star3_Animator", Star3_Animator);
  Field(v, "Coins_Animator", Coins_Animator);
  Field(v, "CupDisabled_Image", CupDisabled_Image);
  Field(v, "CupBronze_Image", CupBronze_Image);
  Field(v, "CupSilver_Image", CupSilver_Image);
  Field(v, "CupGold_Image", CupGold_Image);
  Field(v, "Continue_Button", Continue_Button);
  Field(v, "SliderBar", SliderBar);
  Field(v, "Slider1Star", Slider1Star);
  Field(v, "Slider2Star", Slider2Star);
  Field(v, "Slider3Star", Slider3Star);
}

void LevelCompleted::PublishProperties(std::vector<PanelProperty>& out) {
  out.push_back(TextProperty("Points", [this] { return std::optional<std::string>(points); }));
  out.push_back(TextProperty("Time", [this] { return std::optional<std::string>(time); }));
  out.push_back(TextProperty("BonusPoints", [this] { return std::optional<std::string>(bonusPoints); }));
  out.push_back(TextProperty("Hits", [this] { return std::optional<std::string>(hits); }));
  out.push_back(TextProperty("Coins", [this] { return std::optional<std::string>(coins); }));
  out.push_back(ImageProperty("Cup_Image", [this] { return cupImage; }));
  out.push_back(ActionProperty("GoToLevels", [this]() -> Action {
    UIHandler* menu = UIHandler::Instance(GetWorld());
    return menu ? menu->ShowPanelAction("Levels", nullptr, "") : Action();
  }));
}

void LevelCompleted::OnPanelEnabled() {
  // Coins are not counted up: 25 is written at once as "0025", and ClosingRoutine announces it
  // again with the animation.
  coins = PadNumber(Result.Coins, 4);
  InvokePropertyChanged("Coins");

  Slider* bar = SliderBar.Get();
  // Empties the bar so that the fill of an earlier showing does not remain.
  if (bar) bar->SetValue(0.0f);
  const float maxPoints = static_cast<float>(Result.MaxPoints);
  const std::pair<Slider*, int32_t> markers[] = {{Slider1Star.Get(), Result.NeededPointsFor1Stars},
                                                 {Slider2Star.Get(), Result.NeededPointsFor2Stars},
                                                 {Slider3Star.Get(), Result.NeededPointsFor3Stars}};
  if (bar) bar->SetMaxValue(maxPoints);
  for (auto& [slider, needed] : markers) {
    if (!slider) continue;
    // The range is set before the value, so that the marker is placed against the new maximum.
    // With 200 points possible and 100 needed, it stands at 100 of 200.
    slider->SetMaxValue(maxPoints);
    slider->SetValue(static_cast<float>(needed));
  }

  // Without a positive total SetPoints is never called, so there is no counting sound, no star and
  // no completion sound.
  if (Result.TotalPoints <= 0) {
    points = std::to_string(Result.TotalPoints);
    if (bar) bar->SetValue(static_cast<float>(Result.TotalPoints));
    InvokePropertyChanged("Points");
  } else {
    // SetPoints stops this sound when the count reaches the total, so it is started only where a
    // count follows.
    if (SoundManager* sounds = SoundManager::Instance(GetWorld())) sounds->StartCountingSound();
    StartRoutine(animateValue("Points", Result.TotalPoints, [this](int32_t v) { SetPoints(v); }));
  }

  if (Result.Time > 0.0f) {
    // Fractions are cut: 75.8 seconds counts to 75. SetTime cuts the same way to recognise the
    // final value.
    StartRoutine(animateValue("Time", static_cast<int32_t>(std::trunc(Result.Time)), [this](int32_t v) { SetTime(v); }));
  } else {
    time = "00:00";
    InvokePropertyChanged("Time");
  }

  if (Result.BonusPoints <= 0) {
    bonusPoints = std::to_string(Result.BonusPoints);
    InvokePropertyChanged("BonusPoints");
  } else {
    StartRoutine(animateValue("BonusPoints", Result.BonusPoints, [this](int32_t v) { bonusPoints = std::to_string(v); }));
  }

  if (Result.Hits <= 0) {
    // Padded to two digits like the counted values: 7 hits reads "07".
    hits = PadNumber(Result.Hits, 2);
    InvokePropertyChanged("Hits");
  } else {
    StartRoutine(animateValue("Hits", Result.Hits, [this](int32_t v) { hits = PadNumber(v, 2); }));
  }

  StartRoutine(ClosingRoutine());
}

// The name and the setter are taken by value because the routine runs on long after OnPanelEnabled
// has returned.
Routine LevelCompleted::animateValue(std::string propertyName, int32_t to, std::function<void(int32_t)> setter) {
  const float duration = CountingCurve.LastKeyTime();
  float elapsed = 0.0f;
  while (elapsed < duration) {
    // The clamp keeps a curve that swings outside 0 to 1 from showing a number beyond the target.
    // The product is then cut: 0.5 of 75 shows 37.
    const float f = Clamp01(CountingCurve.Evaluate(elapsed));
    setter(static_cast<int32_t>(f * static_cast<float>(to)));
    InvokePropertyChanged(propertyName);
    co_await EndOfFrame();
    // Added after the wait, so it is the new frame's duration that moves the count on.
    elapsed += GetWorld().GetTime().DeltaTime();
  }
  // The loop can end short of the target, since the last frame rarely falls on the curve's end.
  // This call delivers the exact value, which SetPoints and SetTime need to detect the finish. A
  // curve of zero length comes straight here.
  setter(to);
  InvokePropertyChanged(propertyName);
}

void LevelCompleted::SetPoints(int32_t v) {
  if (GameManager* gm = GameManager::Instance(GetWorld())) {
    const float maxPoints = static_cast<float>(Result.MaxPoints);
    // The star limits come from the manager's shares, whereas the markers on the bar use the
    // needed points in Result. The two must agree for a star to light as the bar reaches its
    // marker.
    const float shares[3] = {gm->PercentageNeededFor1Stars, gm->PercentageNeededFor2Stars, gm->PercentageNeededFor3Stars};
    Animator* stars[3] = {Star1_Animator.Get(), Star2_Animator.Get(), Star3_Animator.Get()};
    for (int k = 0; k < 3; ++k) {
      // With a share of 0.5 and 200 possible points the star lights at 100, not at 99. The flag
      // keeps a lit star from sounding again on later steps. A step that jumps over several limits
      // lights several stars at once.
      if (!(static_cast<float>(v) >= shares[k] * maxPoints) || !stars[k] || stars[k]->GetBool("StarEnabled")) continue;
      stars[k]->SetBool("StarEnabled", true);
      if (SoundManager* sounds = SoundManager::Instance(GetWorld())) {
        if (k == 0) sounds->PlayStar1Sound();
        if (k == 1) sounds->PlayStar2Sound();
        if (k == 2) {
          sounds->PlayStar3Sound();
          sounds->PlayFanfairSound();
        }
      }
    }
  }
  // Kept outside the manager's block, so the counting sound ends even when there is no manager to
  // give star limits.
  if (v == Result.TotalPoints) {
    if (SoundManager* sounds = SoundManager::Instance(GetWorld())) {
      sounds->StopCountingSound();
      sounds->PlayLevelCompletedSound();
    }
  }
  points = std::to_string(v);
  if (Slider* bar = SliderBar.Get()) bar->SetValue(static_cast<float>(v));
}

// Returns a reference to one of the panel's own images, so the caller copies it if it has to keep
// it.
const Image& LevelCompleted::CupFor(float seconds) const {
  // The finish flow stops (destroys) the level before this panel counts, so its cup times are
  // read from the result, which keeps them; a result without them falls back to its level.
  float gold = 0.0f, silver = 0.0f, bronze = 0.0f;
  if (Result.HasCupTimes) {
    gold = Result.TimeForGold;
    silver = Result.TimeForSilver;
    bronze = Result.TimeForBronze;
  } else if (const ::Level::Level* level = Result.Level.Get()) {
    gold = level->TimeForGold;
    silver = level->TimeForSilver;
    bronze = level->TimeForBronze;
  } else {
    return CupDisabled_Image.Ptr;
  }
  // Tested from the best cup down, limits included. With 60, 90 and 120 seconds, 90 earns silver
  // and 121 the disabled cup. The limits must rise in this order, or a lower cup is hidden by a
  // better one.
  if (seconds <= gold) return CupGold_Image.Ptr;
  if (seconds <= silver) return CupSilver_Image.Ptr;
  if (seconds <= bronze) return CupBronze_Image.Ptr;
  return CupDisabled_Image.Ptr;
}

void LevelCompleted::SetTime(int32_t seconds) {
  // The running count passes through the better cups first, so cupImage can hold gold for a while
  // before the final one. Getters see this, but the change is not announced until the end.
  const Image& cup = CupFor(static_cast<float>(seconds));
  if (cupImage != cup) cupImage = cup;
  // The cup changes on screen once, when the count arrives at the final time.
  if (seconds == static_cast<int32_t>(std::trunc(Result.Time))) InvokePropertyChanged("Cup_Image");
  time = FormatMinutesSeconds(static_cast<double>(seconds));
}

Routine LevelCompleted::ClosingRoutine() {
  // The same duration as the counts, so the coins and the button come after them.
  co_await WaitForSeconds(CountingCurve.LastKeyTime());
  Animator* coinsAnimator = Coins_Animator.Get();
  // Without coins or an animator the sequence goes straight to the button.
  if (Result.Coins > 0 && coinsAnimator && !coinsAnimator->GetBool("CoinsEnabled")) {
    coinsAnimator->SetBool("CoinsEnabled", true);
    if (SoundManager* sounds = SoundManager::Instance(GetWorld())) sounds->PlayCoinSmashSound();
    InvokePropertyChanged("Coins");
    // Gives the coins animation time before the button appears.
    co_await WaitForSeconds(2.0f);
  }
  if (SceneObject* button = Continue_Button.Get()) button->SetActive(true);
}

void LevelCompleted::OnDisable() {
  // SetPoints skips a star whose flag is set, so without this reset the next showing would light
  // and sound none of those already earned.
  for (Animator* a : {Star1_Animator.Get(), Star2_Animator.Get(), Star3_Animator.Get()})
    if (a) a->SetBool("StarEnabled", false);
  if (Animator* a = Coins_Animator.Get()) a->SetBool("CoinsEnabled", false);
  // Hidden again so that the next showing reveals it only at the end of ClosingRoutine.
  if (SceneObject* button = Continue_Button.Get()) button->SetActive(false);
}

}  // namespace UI::Panels
