// Layout of widgets on a canvas (anchors, pivot, size, object scale, vertical stacking, scroll
// views) and what the canvas hands the renderer.
#include <gtest/gtest.h>

#include "engine/render/RenderSystem.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/UIText.h"
#include "engine/ui/VerticalLayout.h"
#include "tests/engine/ui/UiTestSupport.h"

using namespace engine;
using ui_test::UiFixture;

namespace {

// One row of the placement table. Anchors are fractions of the parent's rectangle, from (0, 0) at
// its bottom left to (1, 1) at its top right, with y growing upwards. The size is added to the
// span between the two anchors, so it is the whole size where they coincide, and a negative one
// leaves a margin where they stretch.
struct PlaceCase {
  const char* name;
  Vec2 anchorMin, anchorMax, pivot, position, size;
  UiRect expected;  // inside a parent of (-500, -500) .. (500, 500)
};

// The pivot is the point of the widget that lands on the anchor point plus the position. In the
// second row that point is (0, 0) + (50, -20), and half of 200 by 100 to each side gives (-50,
// -70) to (150, 30). In the margin row the anchors span 1000 units, and 1000 - 40 = 960 leaves 480
// on each side of the centre.
const PlaceCase kPlaceCases[] = {
    {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {{-100, -50}, {100, 50}}},
    {"offset from the centre", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {50, -20}, {200, 100}, {{-50, -70}, {150, 30}}},
    {"top-left corner, pivot top-left", {0, 1}, {0, 1}, {0, 1}, {10, -10}, {100, 40}, {{-490, 450}, {-390, 490}}},
    {"bottom-right corner, pivot bottom-right", {1, 0}, {1, 0}, {1, 0}, {0, 0}, {100, 40}, {{400, -500}, {500, -460}}},
    {"filling the parent", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {{-500, -500}, {500, 500}}},
    {"filling the parent less a margin", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -40}, {{-480, -480}, {480, 480}}},
    {"a top strip", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 100}, {{-500, 400}, {500, 500}}},
};

}  // namespace

TEST_F(UiFixture, RectanglesArePlacedByAnchorsPivotPositionAndSize) {
  for (const PlaceCase& c : kPlaceCases) {
    // Widgets of earlier cases stay on the canvas. They do not disturb the later ones, as a widget
    // is placed against its parent and not against its siblings.
    RectTransform& rt = Widget(canvas->Object(), c.name, c.position, c.size, c.anchorMin, c.anchorMax, c.pivot);
    canvas->Layout();
    EXPECT_EQ(rt.Rect(), c.expected) << c.name << ": got (" << rt.Rect().Min.x << ", " << rt.Rect().Min.y << ") .. ("
                                     << rt.Rect().Max.x << ", " << rt.Rect().Max.y << ")";
  }
}

TEST_F(UiFixture, ChildrenAreLaidOutInTheirParentsRectangleAndObjectScaleShrinksAboutThePivot) {
  RectTransform& panel = Widget(canvas->Object(), "Panel", {200, 0}, {400, 400});
  // The panel spans x 0 to 400 and y -200 to 200, so a widget with anchors and pivot at the top
  // right reaches 100 units back from (400, 200).
  RectTransform& corner = Widget(panel.Object(), "Corner", {0, 0}, {100, 100}, {1, 1}, {1, 1}, {1, 1});
  RectTransform& scaled = Widget(panel.Object(), "Scaled", {0, 0}, {100, 100});
  scaled.Object().SetLocalScale(Vec3(0.6f));
  // The object's own position shifts the widget within the panel: its centre comes to x = 200 +
  // 10, and 100 units scaled by 0.6 leave 30 on each side.
  scaled.Object().SetLocalPosition(Vec3(10, 0, 0));
  canvas->Layout();
  EXPECT_EQ(corner.Rect(), (UiRect{{300, 100}, {400, 200}}));
  EXPECT_NEAR(scaled.Rect().Min.x, 200 + 10 - 30, 1e-3f);
  EXPECT_NEAR(scaled.Rect().Max.x, 200 + 10 + 30, 1e-3f);
  EXPECT_NEAR(scaled.Rect().Size().y, 60, 1e-3f);
}

TEST_F(UiFixture, VerticalLayoutStacksActiveChildrenFromTheTopAndFitsItsHeight) {
  // The list hangs from the middle of the canvas's top edge, x -150 to 150, and starts without
  // height, which the layout has to supply.
  RectTransform& list = Widget(canvas->Object(), "List", {0, 0}, {300, 0}, {0.5f, 1}, {0.5f, 1}, {0.5f, 1});
  auto& layout = list.Object().AddComponent<VerticalLayout>();
  layout.Spacing = 10;
  layout.PaddingTop = 5;
  layout.PaddingLeft = 20;
  layout.FitHeight = true;
  RectTransform& a = Widget(list.Object(), "A", {0, 0}, {0, 50});
  RectTransform& hidden = Widget(list.Object(), "Hidden", {0, 0}, {0, 500});
  // An inactive child takes neither height nor a gap; at 500 units, counting it would upset the
  // sums below plainly.
  hidden.Object().SetActive(false);
  RectTransform& b = Widget(list.Object(), "B", {0, 0}, {0, 30});
  canvas->Layout();
  EXPECT_FLOAT_EQ(list.Size.y, 5 + 50 + 10 + 30);
  // The children have no width of their own and get the list's less the left padding: -150 + 20 =
  // -130, up to 150. A starts 5 below the top, at 495, and ends at 445; the gap of 10 puts B's top
  // at 435.
  EXPECT_EQ(a.Rect(), (UiRect{{-130, 445}, {150, 495}}));
  EXPECT_EQ(b.Rect(), (UiRect{{-130, 405}, {150, 435}}));
}

TEST_F(UiFixture, ScrollViewMovesItsContentByTheScrollBarAndClipsIt) {
  // A viewport of 200 units showing a list of ten rows of 100.
  RectTransform& view = Widget(canvas->Object(), "View", {0, 0}, {300, 200});
  view.ClipChildren = true;
  auto& scroll = view.Object().AddComponent<ScrollView>();
  // Stretched to the viewport's width and hung from its top edge, the content gets its height from
  // the layout: 10 * 100 = 1000.
  RectTransform& content = Widget(view.Object(), "Content", {0, 0}, {0, 0}, {0, 1}, {1, 1}, {0.5f, 1});
  content.Object().AddComponent<VerticalLayout>().FitHeight = true;
  for (int i = 0; i < 10; ++i)
    Widget(content.Object(), "Row" + std::to_string(i), {0, 0}, {0, 100}).Object().AddComponent<UIImage>();
  RectTransform& barRect = Widget(canvas->Object(), "Bar", {200, 0}, {20, 200});
  auto& bar = barRect.Object().AddComponent<Scrollbar>();
  RectTransform& handle = Widget(barRect.Object(), "Handle", {0, 0}, {0, 0}, {0, 0}, {1, 1});
  bar.HandleRect = &handle;
  scroll.Content = &content;
  scroll.VerticalScrollbar = &bar;

  canvas->Layout();
  EXPECT_FLOAT_EQ(content.Rect().Max.y, 100) << "value 1 shows the top of the content";
  // The bar's size is the visible share of the content, 200 / 1000.
  EXPECT_FLOAT_EQ(bar.GetSize(), 0.2f);
  EXPECT_EQ(canvas->HitTest({0, 50}), content.Object().Child(0));
  EXPECT_EQ(canvas->HitTest({0, -150}), nullptr) << "row 2 lies below the viewport: clipped, not hit";

  bar.SetValue(0.0f);
  canvas->Layout();
  EXPECT_FLOAT_EQ(content.Rect().Min.y, -100) << "value 0 shows the bottom";
  // The content now ends at the viewport's lower edge, so row 9 covers y -100 to 0.
  EXPECT_EQ(canvas->HitTest({0, -50}), content.Object().Child(9));
  EXPECT_FLOAT_EQ(handle.AnchorMin.y, 0.0f);
  EXPECT_FLOAT_EQ(handle.AnchorMax.y, 0.2f);
}

TEST_F(UiFixture, CanvasDrawsItsGraphicsAsQuadsOnlyWhileShown) {
  ImageWidget(canvas->Object(), "Background", {0, 0}, {800, 800});
  RectTransform& label = Widget(canvas->Object(), "Label", {0, 0}, {400, 100});
  label.Object().AddComponent<UIText>().Text = "Hi";
  auto* renderer = world->Get<RenderSystem>();
  ASSERT_NE(renderer, nullptr);
  // The statistics describe the last frame, so a frame has to run before each reading.
  Frame();
  EXPECT_EQ(renderer->LastFrameStats().Quads, 1 + 2) << "one image, two glyphs";
  canvas->Object().SetActive(false);
  Frame();
  EXPECT_EQ(renderer->LastFrameStats().Quads, 0);
}

TEST_F(UiFixture, WordWrapBreaksBetweenWordsAtTheRectangleWidth) {
  RectTransform& rt = Widget(canvas->Object(), "Label", {0, 0}, {200, 400});
  auto& text = rt.Object().AddComponent<UIText>();
  // This size and the width of 200 are repeated in the calls below and must be changed together
  // with them.
  text.FontSize = 40;
  text.WordWrap = true;
  text.Text = "one two three four\nfive";
  const Font* font = world->Get<RenderSystem>()->DefaultFont();
  ASSERT_NE(font, nullptr);
  std::string laidOut(text.LaidOutText(*font, 200));
  // A line without a break after it ends at the text's size, which sets start one past it and ends
  // the loop.
  for (size_t start = 0; start <= laidOut.size();) {
    size_t end = laidOut.find('\n', start);
    if (end == std::string::npos) end = laidOut.size();
    std::string line = laidOut.substr(start, end - start);
    EXPECT_LE(font->LineWidth(line, 40), 200.0f) << line;
    start = end + 1;
  }
  // The width check alone would pass if the whole first line fitted; a changed text shows that a
  // break was put in.
  EXPECT_NE(laidOut, text.Text);
  EXPECT_EQ(laidOut.substr(laidOut.rfind('\n') + 1), "five") << "authored breaks stay";
}
