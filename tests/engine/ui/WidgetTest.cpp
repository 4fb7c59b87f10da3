// Values of sliders and scroll bars: clamping, rounding, and value-changed events that fire
// only on a real change.
#include <gtest/gtest.h>

#include <vector>

#include "engine/ui/Scrollbar.h"
#include "engine/ui/Slider.h"
#include "tests/engine/ui/UiTestSupport.h"

using namespace engine;
using ui_test::UiFixture;

TEST_F(UiFixture, SliderClampsAndRaisesValueChangedOnlyWhenTheStoredValueChanges) {
  RectTransform& rt = Widget(canvas->Object(), "Slider", {0, 0}, {400, 40});
  // Its anchors span the whole slider and its size is zero, so moving AnchorMax.x alone changes
  // how much of the slider is filled.
  RectTransform& fill = Widget(rt.Object(), "Fill", {0, 0}, {0, 0}, {0, 0}, {1, 1});
  auto& slider = rt.Object().AddComponent<Slider>();
  slider.FillRect = &fill;
  slider.SetMaxValue(100.0f);
  std::vector<float> changes;
  slider.OnValueChanged.Add([&](float v) { changes.push_back(v); });

  struct Step {
    float set;
    float stored;
    bool fires;
  };
  // The flag follows the stored value, not the argument: 150 is stored as 100 and fires because 50
  // was there before, while 200 is also stored as 100 and stays silent.
  const Step steps[] = {{50, 50, true}, {50, 50, false}, {150, 100, true}, {200, 100, false}, {-5, 0, true}, {0, 0, false}};
  for (const Step& s : steps) {
    size_t before = changes.size();
    slider.SetValue(s.set);
    EXPECT_FLOAT_EQ(slider.GetValue(), s.stored) << "set " << s.set;
    EXPECT_EQ(changes.size() - before, s.fires ? 1u : 0u) << "set " << s.set;
  }
  slider.SetValue(80.0f);
  EXPECT_FLOAT_EQ(fill.AnchorMax.x, 0.8f) << "the fill shows the value";

  changes.clear();
  // The value is still 80 here, so the new limit pulls it down to 40 and raises one event. The
  // fill goes from 80/100 to 40/40, which is full.
  slider.SetMaxValue(40.0f);
  EXPECT_FLOAT_EQ(slider.GetValue(), 40.0f) << "a smaller range clamps the value";
  EXPECT_EQ(changes, (std::vector<float>{40.0f}));
  EXPECT_FLOAT_EQ(fill.AnchorMax.x, 1.0f);

  slider.WholeNumbers = true;
  slider.SetValue(12.4f);
  EXPECT_FLOAT_EQ(slider.GetValue(), 12.0f);
}

TEST_F(UiFixture, ScrollbarValueStaysWithinZeroAndOne) {
  RectTransform& rt = Widget(canvas->Object(), "Bar", {0, 0}, {20, 400});
  auto& bar = rt.Object().AddComponent<Scrollbar>();
  int changes = 0;
  bar.OnValueChanged.Add([&](float) { ++changes; });
  // The bar starts at 1, so asking for 1.5 is clamped back to the value it already has and raises
  // nothing.
  bar.SetValue(bar.GetValue() + 0.5f);
  EXPECT_FLOAT_EQ(bar.GetValue(), 1.0f);
  EXPECT_EQ(changes, 0) << "already at the top";
  bar.SetValue(-3.0f);
  EXPECT_FLOAT_EQ(bar.GetValue(), 0.0f);
  EXPECT_EQ(changes, 1);
}
