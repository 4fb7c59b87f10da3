// The panel and binding framework: the refresh schedule of a first showing, slider write-back,
// buttons, visibility and the bindings that do not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/Button.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIImage.h"
#include "engine/ui/UIText.h"
#include "menus/Bindable.h"
#include "menus/panels/MainMenu.h"
#include "tests/menus/MenuWorld.h"

using namespace engine;
using UI::Bindable;

namespace {

/// A panel with one property of each kind the bindings use.
class TestPanel : public UI::Panel {
  CROQUET_COMPONENT(TestPanel, "TestPanel")
 public:
  std::string value = "first";
  float level = 0.0f;
  bool flag = false;
  // Each value handed to SetLevel, in call order and before rounding, so tests can count how often
  // the slider wrote back.
  std::vector<float> levelWrites;
  int actionReads = 0;
  int clicks = 0;

  void SetLevel(float v) {
    levelWrites.push_back(v);
    // Stores whole numbers only: the slider is set back to what was stored.
    SetBindablePropertyValue("Level", [&] { level = std::round(v); });
  }
  void Announce(const std::string& name) { InvokePropertyChanged(name); }
  // With no store function the call only notifies, so bindings read whatever the field holds
  // already.
  void AnnounceWithoutStoring(const std::string& name) { SetBindablePropertyValue(name, nullptr); }

 protected:
  void PublishProperties(std::vector<UI::PanelProperty>& out) override {
    out.push_back(TextProperty("Value", [this] { return std::optional<std::string>(value); }));
    // The only property here with a setter, which makes it the one a slider can write back to. A
    // write runs SetLevel, whose notification reaches the slider again before the write has
    // returned.
    out.push_back(RealProperty(
        "Level", [this] { return level; }, [this](float v) { SetLevel(v); }));
    out.push_back(BoolProperty("Flag", [this] { return flag; }));
    // Reading the property and running its action are counted apart: actionReads grows when a
    // binding fetches the action, clicks when the button runs it.
    out.push_back(ActionProperty("Go", [this]() -> UI::Action {
      ++actionReads;
      return [this] { ++clicks; };
    }));
  }
};

struct BindableTest : menu_test::MenuTest {
  TestPanel* panel = nullptr;
  SceneObject* panelObject = nullptr;
  std::vector<SceneObject*> roots;

  void SetUp() override {
    // The session comes first, since game and world are used from here on. The objects are
    // collected in roots and handed to Activate by each test, so widgets can still be added under
    // the panel before anything starts.
    StartSession();
    roots = game->BuildGame({{"tutorial"}}, {});
    roots.push_back(game->MakeMenu());
    game->AddPanel<UI::Panels::MainMenu>("MainMenu");
    panel = &game->AddPanel<TestPanel>("Test");
    panelObject = &panel->Object();
    game->FinishMenu();
    // Each test adds its widgets and bindables, then starts the game (Activate).
  }

  template <class W>
  W& Widget(const std::string& name) {
    SceneObject& o = world->CreateStagedObject(name, panelObject);
    o.AddComponent<RectTransform>();
    return o.AddComponent<W>();
  }
  Bindable& BindableOn(SceneObject& o) {
    // Adds a new Bindable on each call, so a test that wants several bindings on one component
    // keeps the returned reference.
    auto& b = o.AddComponent<Bindable>();
    b.Panel = panel;
    return b;
  }
  // Type, widget and name are stored unchecked, which lets tests build bindings with a null
  // widget, an empty name or a widget of the wrong kind.
  static void Bind(Bindable& b, Bindable::eBindingType type, Component* widget, std::string name) {
    Bindable::Binding binding;
    binding.BindingType = type;
    binding.Component = widget;
    binding.VarName = std::move(name);
    b.Bindings.push_back(binding);
  }
  void Show() {
    menu->ShowPanel(panel, nullptr);
    Frames(1);  // the menu shows the panel during this frame's update
  }
};

}  // namespace

TEST_F(BindableTest, FirstShowingRefreshesThreeTimesAndWidgetsShowCurrentValuesFromTheFirstFrame) {
  UIText& label = Widget<UIText>("Label");
  Bind(BindableOn(*panelObject), Bindable::eBindingType::Text, &label, "Value");
  Activate(roots);
  // The panel must still be hidden here, or refreshes could pass before the subscription below
  // starts counting them.
  ASSERT_FALSE(panelObject->ActiveSelf());
  std::vector<std::string> seen;  // the label's text at each notification of "Value"
  panel->SubscribePropertyChanged([&](UI::Panel&, const std::string& name) {
    if (name == "Value") seen.push_back(label.GetText());
  });
  // Set without a notification, so only the refreshes of the showing can carry it to the label.
  panel->value = "current";
  Show();
  EXPECT_EQ(seen.size(), 1u) << "enabled: refreshed before any binding subscribed";
  EXPECT_EQ(label.GetText(), "");
  Frames(1);
  EXPECT_EQ(seen.size(), 3u) << "before the first frame and on the first frame";
  EXPECT_EQ(label.GetText(), "current");
  Frames(5);
  EXPECT_EQ(seen.size(), 3u) << "no further refresh while shown";

  // The panel is hidden and shown again to tell a first showing from a later one. The binding is
  // subscribed by now, so the single refresh, the fourth in all, already updates the label.
  menu->SetActivePanel(nullptr);
  Frames(2);
  panel->value = "again";
  Show();
  EXPECT_EQ(seen.size(), 4u) << "later showings refresh once, when enabled";
  EXPECT_EQ(label.GetText(), "again");
}

TEST_F(BindableTest, SliderWriteBackEndsWhenTheStoredValueAndTheSliderAgree) {
  Slider& slider = Widget<Slider>("Slider");
  slider.SetMaxValue(100.0f);
  Bind(BindableOn(*panelObject), Bindable::eBindingType::Slider, &slider, "Level");
  Activate(roots);
  Show();
  Frames(1);
  // Drops whatever was written while starting up, so that the list holds only the writes caused by
  // the drag.
  panel->levelWrites.clear();

  // SetLevel(50.4) stores 50 and notifies, and the slider moves from 50.4 to 50 and writes 50.
  // That second call stores 50 again, but the slider already stands there, so no third write
  // follows.
  slider.SetValue(50.4f);  // as a drag would
  EXPECT_EQ(panel->levelWrites, (std::vector<float>{50.4f, 50.0f}))
      << "the setter's notification sets the slider to the stored 50, which writes 50 once more and stops";
  EXPECT_FLOAT_EQ(slider.GetValue(), 50.0f);
  EXPECT_FLOAT_EQ(panel->level, 50.0f);

  panel->levelWrites.clear();
  panel->level = 250.0f;  // beyond the slider's range: the slider clamps and writes its maximum
  // The field was assigned directly, so no write is logged until this notification. The slider
  // stops at 100 and writes it, the level becomes 100, and the next notification finds both equal.
  panel->Announce("Level");
  EXPECT_FLOAT_EQ(slider.GetValue(), 100.0f);
  EXPECT_EQ(panel->levelWrites, (std::vector<float>{100.0f}));
  EXPECT_FLOAT_EQ(panel->level, 100.0f);
}

TEST_F(BindableTest, ButtonGetsTheActionReadOnceAtStartUpAfterItsOwnHandlers) {
  Button& button = Widget<Button>("Go");
  std::vector<std::string> order;
  button.AddClickHandler([&] { order.push_back("own"); });
  Bind(BindableOn(*panelObject), Bindable::eBindingType::Button, &button, "Go");
  Activate(roots);
  Show();
  Frames(1);
  // One read although the showing has already refreshed the panel's properties several times.
  EXPECT_EQ(panel->actionReads, 1);
  panel->Announce("Go");
  panel->InvokeAllPropertiesChanged();
  EXPECT_EQ(panel->actionReads, 1) << "notifications never re-read an action";
  // Added after the binding took the action: one click must still run both handlers here and the
  // panel's action once.
  button.AddClickHandler([&] { order.push_back("later"); });
  button.Click();
  EXPECT_EQ(panel->clicks, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"own", "later"}));
}

TEST_F(BindableTest, VisibilityBindingsAndBindingsThatDoNotFit) {
  UIImage& shown = Widget<UIImage>("ShownWhenTrue");
  UIImage& hidden = Widget<UIImage>("HiddenWhenTrue");
  UIText& textOnBool = Widget<UIText>("TextOnBool");
  // Some text of its own, so that a binding that wrote anything, even an empty string, would be
  // noticed.
  textOnBool.Text = "authored";
  UIText& first = Widget<UIText>("First");
  UIText& second = Widget<UIText>("Second");
  UIImage& notALabel = Widget<UIImage>("NotALabel");
  Bindable& b = BindableOn(*panelObject);
  Bind(b, Bindable::eBindingType::SceneObjectState, &shown, "Flag");
  Bind(b, Bindable::eBindingType::SceneObjectStateNegate, &hidden, "Flag");
  Bind(b, Bindable::eBindingType::Text, &textOnBool, "Flag");
  // From here four bindings cannot work: an unknown property, no widget, an empty name and an
  // image where a label is needed. They stand ahead of the two good ones, so a failure that ended
  // the set-up early would leave those labels unbound.
  Bind(b, Bindable::eBindingType::Text, &first, "NoSuchProperty");
  Bind(b, Bindable::eBindingType::Text, nullptr, "Value");
  Bind(b, Bindable::eBindingType::Text, &first, "");
  Bind(b, Bindable::eBindingType::Text, &notALabel, "Value");
  Bind(b, Bindable::eBindingType::Text, &first, "Value");
  Bind(b, Bindable::eBindingType::Text, &second, "Value");
  Activate(roots);
  Show();
  Frames(1);

  struct Case {
    bool flag;
    bool shownActive, hiddenActive;
  };
  // True, false, true drives both images through each change in both directions, and the field is
  // set directly so that Announce alone triggers the update.
  for (Case c : {Case{true, true, false}, Case{false, false, true}, Case{true, true, false}}) {
    panel->flag = c.flag;
    panel->Announce("Flag");
    EXPECT_EQ(shown.Object().ActiveSelf(), c.shownActive) << "flag " << c.flag;
    EXPECT_EQ(hidden.Object().ActiveSelf(), c.hiddenActive) << "negated, flag " << c.flag;
  }
  EXPECT_EQ(textOnBool.GetText(), "authored") << "a text binding to a boolean leaves the label";

  panel->value = "both";
  panel->AnnounceWithoutStoring("Value");
  EXPECT_EQ(first.GetText(), "both") << "bindings after the ones that do not fit still work";
  EXPECT_EQ(second.GetText(), "both") << "two bindings of one name both follow it";

  // An empty ID must find no panel, while the name given to AddPanel serves as the ID that finds
  // this one.
  EXPECT_EQ(UI::Panel::GetByID(*world, ""), nullptr);
  EXPECT_EQ(UI::Panel::GetByID(*world, "Test"), panel);
}
