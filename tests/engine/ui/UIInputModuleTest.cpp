// The input module serving pointer rays: hits written back, enter and exit along the hierarchy,
// presses, clicks, drags, the nearest of several canvases, and sources that stop pointing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/Button.h"
#include "engine/ui/PointerEventTrigger.h"
#include "engine/ui/Slider.h"
#include "tests/engine/ui/UiTestSupport.h"

using namespace engine;
using ui_test::TestPointer;
using ui_test::UiFixture;

namespace {

/// Records the events a trigger hears, as "Type:object".
struct Recorder {
  // One list for all objects listened to, in the order heard, so that tests can check the sequence
  // between a widget and its parent. Tests clear it between steps to compare only what the next
  // frames add.
  std::vector<std::string> events;
  // Adds a trigger to the object with one entry for each of five event types. The entries keep a
  // pointer to this recorder, so it must stay where it is while frames run. The object's name is
  // read once, here, and copied into each entry.
  void Listen(SceneObject& o) {
    auto& t = o.AddComponent<PointerEventTrigger>();
    const std::string name = o.Name();
    // The label is turned into a std::string in the capture because the handler joins it with ":"
    // and the name, and two plain character pointers cannot be added.
    for (auto [type, label] : {std::pair{PointerEventTrigger::eEventType::PointerEnter, "enter"},
                               std::pair{PointerEventTrigger::eEventType::PointerExit, "exit"},
                               std::pair{PointerEventTrigger::eEventType::PointerDown, "down"},
                               std::pair{PointerEventTrigger::eEventType::PointerUp, "up"},
                               std::pair{PointerEventTrigger::eEventType::PointerClick, "click"}})
      t.AddEntry(type, [this, name, label = std::string(label)](const PointerEventData&) { events.push_back(label + ":" + name); });
  }
};

}  // namespace

TEST_F(UiFixture, RayOverAWidgetGetsItsHitWrittenBackAndEntersItAndItsAncestors) {
  // The panel covers -300 to 300 both ways and the item 50 to 150, so (100, 100) lies over both
  // and (-200, 0) over the panel alone.
  UIImage& panel = ImageWidget(canvas->Object(), "Panel", {0, 0}, {600, 600});
  UIImage& item = ImageWidget(panel.Object(), "Item", {100, 100}, {100, 100});
  Recorder rec;
  rec.Listen(panel.Object());
  rec.Listen(item.Object());
  TestPointer p;
  RegisterPointer(p);

  p.AimAt(*canvas, {100, 100});
  Frame();
  Vec3 hit;
  ASSERT_TRUE(p.TryGetCurrentHitPosition(hit));
  // Hits are given in world space: 100 canvas units come out as 0.1 here.
  EXPECT_NEAR(hit.x, 0.1f, 1e-4f);
  EXPECT_NEAR(hit.y, 0.1f, 1e-4f);
  EXPECT_NEAR(hit.z, 0.0f, 1e-4f);
  EXPECT_NEAR(p.HitDistance(), 2.0f, 1e-4f);
  // Entering runs from the widget under the ray up to its ancestors. The panel then stays entered
  // while the ray is on its child, which is why the next move brings an exit for the item and no
  // new enter for the panel.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"enter:Item", "enter:Panel"}));

  rec.events.clear();
  p.AimAt(*canvas, {-200, 0});  // still over the panel, off the item
  Frame();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"exit:Item"}));

  rec.events.clear();
  p.AimAway();
  Frame();
  // Once the ray meets nothing, the earlier hit is withdrawn and not left standing.
  EXPECT_FALSE(p.TryGetCurrentHitPosition(hit));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"exit:Panel"}));
}

TEST_F(UiFixture, ClickNeedsPressAndReleaseOverTheSameButton) {
  UIImage& a = ImageWidget(canvas->Object(), "A", {-200, 0}, {100, 100});
  UIImage& b = ImageWidget(canvas->Object(), "B", {200, 0}, {100, 100});
  int clicksA = 0, clicksB = 0;
  a.Object().AddComponent<Button>().AddClickHandler([&] { ++clicksA; });
  b.Object().AddComponent<Button>().AddClickHandler([&] { ++clicksB; });
  TestPointer p;
  RegisterPointer(p);

  // The state of the pointer is read when a frame runs, so each step sets the aim or the button
  // first and then calls Frame. Changes made without a frame between them are seen as one.
  p.AimAt(*canvas, {-200, 0});
  Frame();
  p.Pressed = true;
  Frame();
  EXPECT_EQ(clicksA, 0) << "a click happens on release";
  p.Pressed = false;
  Frame();
  EXPECT_EQ(clicksA, 1);

  p.Pressed = true;  // press on A, release on B: nobody is clicked
  Frame();
  p.AimAt(*canvas, {200, 0});
  Frame();
  p.Pressed = false;
  Frame();
  EXPECT_EQ(clicksA, 1);
  EXPECT_EQ(clicksB, 0);

  p.Pressed = true;  // held while arriving from outside: no press, so no click either
  p.AimAway();
  // This frame must run before the ray reaches B: it uses up the change from released to held
  // while nothing is under the ray. Without it the press would first be seen over B and count as a
  // press there.
  Frame();
  p.AimAt(*canvas, {200, 0});
  Frame();
  p.Pressed = false;
  Frame();
  EXPECT_EQ(clicksB, 0);
}

TEST_F(UiFixture, DownGoesToTheNearestListenerUpTheHierarchyAndEveryListenerOnIt) {
  UIImage& row = ImageWidget(canvas->Object(), "Row", {0, 0}, {600, 100});
  ImageWidget(row.Object(), "Icon", {-250, 0}, {50, 50});
  Recorder rec;
  rec.Listen(row.Object());
  int clicks = 0;
  row.Object().AddComponent<Button>().AddClickHandler([&] { ++clicks; });
  TestPointer p;
  RegisterPointer(p);
  p.AimAt(*canvas, {-250, 0});  // over the icon, which has no listener of its own
  Frame();
  // Drops the enter from the hovering frame, leaving only what press and release bring.
  rec.events.clear();
  p.Pressed = true;
  Frame();
  p.Pressed = false;
  Frame();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"down:Row", "up:Row", "click:Row"}));
  EXPECT_EQ(clicks, 1) << "the button beside the trigger hears the same click";
}

TEST_F(UiFixture, TheNearestCanvasAlongTheRayTakesTheHit) {
  // The front canvas stands at z = -1 and the fixture's at z = 0. From z = -3 the ray meets them
  // after 2 and 3 units, and both buttons lie on its path, so only the distance decides.
  Canvas& front = MakeCanvas("Front", Vec3(0, 0, -1));
  int clicksBack = 0, clicksFront = 0;
  ImageWidget(canvas->Object(), "BackButton", {0, 0}, {200, 200}).Object().AddComponent<Button>().AddClickHandler([&] {
    ++clicksBack;
  });
  ImageWidget(front.Object(), "FrontButton", {0, 0}, {200, 200}).Object().AddComponent<Button>().AddClickHandler([&] {
    ++clicksFront;
  });
  TestPointer p;
  RegisterPointer(p);
  p.Origin = Vec3(0, 0, -3);
  p.Direction = Vec3(0, 0, 1);
  Frame();
  p.Pressed = true;
  Frame();
  p.Pressed = false;
  Frame();
  EXPECT_EQ(clicksFront, 1);
  EXPECT_EQ(clicksBack, 0);
  EXPECT_NEAR(p.HitDistance(), 2.0f, 1e-4f);

  front.Object().SetActive(false);  // a hidden canvas stops nothing
  p.Pressed = true;
  Frame();
  p.Pressed = false;
  Frame();
  EXPECT_EQ(clicksBack, 1);
}

TEST_F(UiFixture, DraggingAHeldRayMovesASliderAlsoBeyondItsEnds) {
  RectTransform& rt = Widget(canvas->Object(), "Volume", {0, 0}, {400, 40});
  rt.Object().AddComponent<UIImage>();
  auto& slider = rt.Object().AddComponent<Slider>();
  // The range is set before the handler is added, so that the count of changes at the end covers
  // the pointer's work alone.
  slider.SetMaxValue(100.0f);
  std::vector<float> changes;
  slider.OnValueChanged.Add([&](float v) { changes.push_back(v); });
  TestPointer p;
  RegisterPointer(p);

  // The slider covers x -200 to 200, so -100 is (-100 + 200) / 400 = 0.25 of the range, or 25 of
  // 100. In the same way 100 gives 75, while 450 lies past the end and is held at 100.
  p.AimAt(*canvas, {-100, 0});  // a quarter along
  Frame();
  p.Pressed = true;
  Frame();
  EXPECT_NEAR(slider.GetValue(), 25.0f, 1e-3f) << "pressing sets the value under the ray";
  p.AimAt(*canvas, {100, 300});  // off the slider: the drag follows the canvas plane
  Frame();
  EXPECT_NEAR(slider.GetValue(), 75.0f, 1e-3f);
  p.AimAt(*canvas, {450, 0});
  Frame();
  EXPECT_FLOAT_EQ(slider.GetValue(), 100.0f);
  // Release and move fall in the same frame on purpose: the left end would give 0, so a value
  // still at 100 shows that the releasing frame does not drag either.
  p.Pressed = false;
  p.AimAt(*canvas, {-200, 0});
  Frame();
  EXPECT_FLOAT_EQ(slider.GetValue(), 100.0f) << "released: moving no longer drags";
  // The three changes are 25, 75 and 100; the release adds none.
  EXPECT_EQ(changes.size(), 3u);
}

TEST_F(UiFixture, ASourceThatStopsPointingLeavesAndReleasesWithoutClicking) {
  UIImage& b = ImageWidget(canvas->Object(), "B", {0, 0}, {200, 200});
  Recorder rec;
  rec.Listen(b.Object());
  TestPointer p;
  RegisterPointer(p);
  p.AimAt(*canvas, {0, 0});
  p.Pressed = true;
  Frame();
  // A second frame with the button still held adds no events: down is sent for the press, not for
  // each frame of holding.
  Frame();
  p.Active = false;
  Frame();
  // The button gets its up although the ray was last over it, but no click, since the source
  // vanished and did not release.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"enter:B", "down:B", "up:B", "exit:B"}));
  Vec3 hit;
  EXPECT_FALSE(p.TryGetCurrentHitPosition(hit));

  rec.events.clear();
  // Pressed is still true from before. A source that comes back holding is treated as newly
  // pressing, so this one frame brings both enter and down.
  p.Active = true;
  Frame();
  engine::PointerRegistry::For(*world).Remove(&p);
  Frame();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"enter:B", "down:B", "up:B", "exit:B"}))
      << "a source removed from the registry is released the same way";
}

TEST_F(UiFixture, ButtonTintsItsGraphicWhileHoveredAndPressed) {
  UIImage& image = ImageWidget(canvas->Object(), "B", {0, 0}, {200, 200});
  auto& button = image.Object().AddComponent<Button>();
  TestPointer p;
  RegisterPointer(p);
  p.AimAway();
  Frame();
  EXPECT_EQ(image.DrawColor(), button.NormalColor);
  p.AimAt(*canvas, {0, 0});
  Frame();
  EXPECT_EQ(image.DrawColor(), button.HighlightedColor);
  p.Pressed = true;
  Frame();
  EXPECT_EQ(image.DrawColor(), button.PressedColor);
  // No frame runs before the check: the colour changes at once, and the disabled one wins although
  // the ray still holds the button.
  button.SetInteractable(false);
  EXPECT_EQ(image.DrawColor(), button.DisabledColor);
}
