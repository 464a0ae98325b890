/*
 * Checks which area the box and image widgets report as solid, what size they take and what they
 * ask the display to draw. The tests call the widgets directly and then read two recordings held
 * by the fixture: drawing calls in lcd and repaint requests in app.invalidated. An area passed to
 * draw is relative to the widget, so the drawing tests put it in an offset container to show how
 * the display position is built up.
 */
#include "WidgetFixture.hpp"
#include "gui/tree/Container.hpp"
#include "gui/widgets/Box.hpp"
#include "gui/widgets/Image.hpp"

namespace {

using gui::Rect;
using widgettest::WidgetTest;

struct SolidCase {
    uint8_t alpha;
    bool forced;
    int16_t width;
    int16_t height;
    Rect expected;
};

class BoxSolid : public WidgetTest, public ::testing::WithParamInterface<SolidCase> {};

TEST_P(BoxSolid, ReportsItsWholeAreaOnlyWhenOpaqueOrForced)
{
    const SolidCase& c = GetParam();
    gui::Box box;
    box.setPosition(5, 6, c.width, c.height);
    box.setAlpha(c.alpha);
    box.forceReportAsSolid(c.forced);
    EXPECT_EQ(box.getSolidRect(), c.expected);
}

// At 254 the box already counts as see-through, forcing overrides even alpha 0, and without an
// area there is nothing to report either way.
INSTANTIATE_TEST_SUITE_P(Cases, BoxSolid,
                         ::testing::Values(SolidCase{255, false, 40, 30, Rect(0, 0, 40, 30)},
                                           SolidCase{254, false, 40, 30, Rect()},
                                           SolidCase{0, true, 40, 30, Rect(0, 0, 40, 30)},
                                           SolidCase{254, true, 40, 30, Rect(0, 0, 40, 30)},
                                           SolidCase{255, false, 0, 0, Rect()},
                                           SolidCase{0, true, 0, 0, Rect()}));

TEST_F(WidgetTest, BoxStartsBlackOpaqueAndEmpty)
{
    gui::Box box;
    EXPECT_EQ(box.getRect(), Rect());
    EXPECT_EQ(box.getColor(), 0u);
    EXPECT_EQ(box.getAlpha(), 255);
    EXPECT_FALSE(box.isTouchable());
}

TEST_F(WidgetTest, BoxFillsTheAreaInDisplayCoordinatesAtEveryAlpha)
{
    gui::Container parent;
    parent.setPosition(100, 200, 300, 300);
    gui::Box box;
    box.setPosition(10, 20, 50, 50);
    parent.add(box);
    box.setColor(0x1234);
    for (uint8_t alpha : {uint8_t(255), uint8_t(77), uint8_t(0)}) {
        lcd.clear();
        box.setAlpha(alpha);
        box.draw(Rect(1, 2, 3, 4));
        ASSERT_EQ(lcd.getCalls().size(), 1u);
        const auto& call = lcd.getCalls()[0];
        EXPECT_EQ(call.kind, Kind::FillRect);
        // Container, box and requested area add up: 100 + 10 + 1 = 111 and 200 + 20 + 2 = 222.
        // Alpha 0 still makes the call.
        EXPECT_EQ(call.rect, Rect(111, 222, 3, 4));
        EXPECT_EQ(call.color, 0x1234u);
        EXPECT_EQ(call.alpha, alpha);
    }
}

TEST_F(WidgetTest, SettersDoNotInvalidate)
{
    gui::Box box;
    box.setPosition(0, 0, 10, 10);
    box.setColor(0xFFFF);
    box.setAlpha(3);
    gui::Image image;
    image.setBitmap(gui::Bitmap(widgettest::KNOB));
    // After a setter the caller has to ask for the repaint itself, as the invalidate call below
    // does.
    EXPECT_TRUE(app.invalidated.empty());
    box.invalidate();
    EXPECT_EQ(app.invalidated, (std::vector<Rect>{Rect(0, 0, 10, 10)}));
}

TEST_F(WidgetTest, ImageWithoutBitmapIsEmptyAndDrawsNothing)
{
    gui::Image image;
    EXPECT_EQ(image.getBitmap(), gui::BITMAP_INVALID);
    EXPECT_EQ(image.getRect(), Rect());
    EXPECT_EQ(image.getSolidRect(), Rect());
    // Given a size, so that drawing nothing is due to the missing bitmap and not to an empty
    // image.
    image.setWidth(20);
    image.setHeight(20);
    image.draw(Rect(0, 0, 20, 20));
    EXPECT_TRUE(lcd.getCalls().empty());
}

TEST_F(WidgetTest, ImageTakesItsBitmapsSize)
{
    gui::Image image(gui::Bitmap(widgettest::UP));
    EXPECT_EQ(image.getRect(), Rect(0, 0, 360, 60));
    image.setBitmap(gui::Bitmap(widgettest::KNOB));
    EXPECT_EQ(image.getRect(), Rect(0, 0, 58, 58));
    EXPECT_EQ(image.getBitmap(), widgettest::KNOB);
}

TEST_F(WidgetTest, ImageDrawsOnlyTheBitmapsPartOfTheArea)
{
    gui::Container parent;
    parent.setPosition(30, 40, 500, 500);
    gui::Image image(gui::Bitmap(widgettest::KNOB));
    image.setXY(7, 8);
    image.setWidth(100); // wider than its bitmap: the excess stays undrawn
    parent.add(image);
    image.setAlpha(200);

    image.draw(Rect(50, 10, 50, 100));
    ASSERT_EQ(lcd.getCalls().size(), 1u);
    const auto& call = lcd.getCalls()[0];
    EXPECT_EQ(call.kind, Kind::DrawPartialBitmap);
    // The request starts at (50, 10) and the bitmap ends at 58 both ways, which leaves 58 - 50 = 8
    // by 58 - 10 = 48. The corner in source is 30 + 7 = 37 and 40 + 8 = 48.
    EXPECT_EQ(call.rect, Rect(50, 10, 8, 48)); // in the bitmap's coordinates
    EXPECT_EQ(call.source, Rect(37, 48, 0, 0)); // the image's absolute corner
    EXPECT_EQ(call.alpha, 200);

    lcd.clear();
    // Within the image's width of 100 but past the bitmap's 58, so no call comes at all.
    image.draw(Rect(60, 0, 40, 58));
    EXPECT_TRUE(lcd.getCalls().empty());
}

TEST_F(WidgetTest, ImageSolidPartIsTheBitmapsOnlyWhenOpaque)
{
    gui::Image image(gui::Bitmap(widgettest::KNOB));
    EXPECT_EQ(image.getSolidRect(), Rect(9, 9, 40, 40));
    image.setAlpha(128);
    EXPECT_EQ(image.getSolidRect(), Rect());
    image.setAlpha(255);
    // This bitmap has no solid part, so full alpha alone does not make an image solid.
    image.setBitmap(gui::Bitmap(widgettest::TRACK));
    EXPECT_EQ(image.getSolidRect(), Rect());
}

TEST_F(WidgetTest, ImageNeedsTheBitmapDatabase)
{
    gui::Bitmap::resetForTest();
    EXPECT_GUI_ASSERT(gui::Image image, "Bitmap database has not been initialized.");
}

} // namespace
