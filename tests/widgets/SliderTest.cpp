/*
 * Checks how a slider converts between finger position, knob position and value, and which
 * callbacks and repaints a touch causes. A finger event places the knob and derives the value from
 * it, while setValue goes from the value to the knob; in both cases the viewport over the filled
 * track ends at the knob's centre. Most tests use the fixture's horizontal slider and read the
 * results back through its getters, and the callback tests compare the fixture's log of calls in
 * order.
 */
#include <string>
#include <vector>

#include "WidgetFixture.hpp"
#include "gui/mvp/Callback.hpp"
#include "gui/widgets/Slider.hpp"

namespace {

using gui::ClickEvent;
using gui::DragEvent;
using gui::Rect;
using gui::Slider;

// The main screen's slider: 672 x 15 track at (2, 22), 58 x 58 knob at y 0 from x 0 to 621, values 0-100.
class SliderTest : public widgettest::WidgetTest {
protected:
    SliderTest()
    {
        slider.setXY(213, 82);
        slider.setBitmaps(gui::Bitmap(widgettest::TRACK), gui::Bitmap(widgettest::FILL), gui::Bitmap(widgettest::KNOB));
        slider.setupHorizontalSlider(2, 22, 0, 0, 621);
        slider.setValueRange(0, 100);
        slider.setValue(0);
    }

    int knobX() const { return slider.getIndicator().getX(); }
    int knobY() const { return slider.getIndicator().getY(); }
    int viewportWidth() const { return slider.getBackgroundSelectedViewPort().getWidth(); }

    void note(const char* what, const Slider& s, int value)
    {
        EXPECT_EQ(&s, &slider);
        log.push_back(std::string(what) + " " + std::to_string(value));
    }
    void started(const Slider& s, int v) { note("start", s, v); }
    void stopped(const Slider& s, int v) { note("stop", s, v); }
    void changed(const Slider& s, int v) { note("new", s, v); }

    Slider slider;
    std::vector<std::string> log;
    gui::Callback<SliderTest, const Slider&, int> startCb{this, &SliderTest::started};
    gui::Callback<SliderTest, const Slider&, int> stopCb{this, &SliderTest::stopped};
    gui::Callback<SliderTest, const Slider&, int> newCb{this, &SliderTest::changed};
};

TEST_F(SliderTest, DefaultsAndStructure)
{
    Slider fresh;
    EXPECT_EQ(fresh.getValue(), 0);
    EXPECT_EQ(fresh.getMinValue(), 0);
    EXPECT_EQ(fresh.getMaxValue(), 100);
    EXPECT_EQ(fresh.getOrientation(), Slider::HORIZONTAL);
    EXPECT_TRUE(fresh.isTouchable());
    EXPECT_EQ(fresh.getRect(), Rect());
    // Track, viewport with the filled track, knob: touches land on the slider itself.
    const gui::Drawable* child = fresh.getFirstChild();
    EXPECT_EQ(child, &fresh.getBackground());
    EXPECT_EQ(child->getNextSibling(), &fresh.getBackgroundSelectedViewPort());
    EXPECT_EQ(child->getNextSibling()->getNextSibling(), &fresh.getIndicator());
    EXPECT_EQ(fresh.getBackgroundSelected().getParent(), &fresh.getBackgroundSelectedViewPort());
    EXPECT_FALSE(fresh.getIndicator().isTouchable());
}

TEST_F(SliderTest, SetUpSizesTheSliderToTrackAndKnob)
{
    // The width is the larger of the track's end, 2 + 672 = 674, and the knob's furthest end, 621
    // + 58 = 679. The height is the larger of 22 + 15 = 37 and 58.
    EXPECT_EQ(slider.getRect(), Rect(213, 82, 679, 58));
    EXPECT_EQ(slider.getBackground().getRect(), Rect(2, 22, 672, 15));
    // The filled part reaches the knob's centre, counted from the track's left edge: 0 + 29 - 2 =
    // 27.
    EXPECT_EQ(slider.getBackgroundSelectedViewPort().getRect(), Rect(2, 22, 27, 15));
    EXPECT_EQ(slider.getBackgroundSelected().getRect(), Rect(0, 0, 672, 15));
    EXPECT_EQ(slider.getIndicator().getRect(), Rect(0, 0, 58, 58));
    EXPECT_EQ(slider.getIndicatorMin(), 0);
    EXPECT_EQ(slider.getIndicatorMax(), 621);
}

TEST_F(SliderTest, FingerPlacesTheKnobCentreAndTheValue)
{
    struct Case {
        int16_t fingerX;
        int knob;
        int value;
        int viewport;
    };
    // The knob's left edge is the finger minus 29, half the knob, held within 0 to 621, and the
    // value is rounded to the nearest. Finger 340 gives knob 311, then 311 * 100 / 621 = 50.08, so
    // value 50, and viewport 311 + 29 - 2 = 338. Finger 649 gives knob 620 and 99.84, so value
    // 100.
    const Case cases[] = {
        {340, 311, 50, 338}, {10, 0, 0, 27}, {-300, 0, 0, 27}, {700, 621, 100, 648}, {32, 3, 0, 30},
        {646, 617, 99, 644}, {649, 620, 100, 647}, {29, 0, 0, 27},
    };
    for (const Case& c : cases) {
        slider.handleClickEvent(ClickEvent(ClickEvent::PRESSED, c.fingerX, 30));
        EXPECT_EQ(knobX(), c.knob) << "finger at " << c.fingerX;
        EXPECT_EQ(knobY(), 0);
        EXPECT_EQ(slider.getValue(), c.value) << "finger at " << c.fingerX;
        EXPECT_EQ(viewportWidth(), c.viewport) << "finger at " << c.fingerX;
    }
}

TEST_F(SliderTest, ValuesArePlacedAndClamped)
{
    struct Case {
        int value;
        int knob;
        int valueAfter;
    };
    // The knob position is rounded too: 50 gives 310.5 and lands on 311, 1 gives 6.21 and lands on
    // 6.
    const Case cases[] = {{150, 621, 100}, {100, 621, 100}, {-5, 0, 0}, {50, 311, 50}, {1, 6, 1}, {99, 615, 99}};
    for (const Case& c : cases) {
        slider.setValue(c.value);
        EXPECT_EQ(knobX(), c.knob) << "value " << c.value;
        EXPECT_EQ(slider.getValue(), c.valueAfter) << "value " << c.value;
    }
}

TEST_F(SliderTest, EveryValueSurvivesTheRoundTripThroughTheKnob)
{
    // There are about 6.2 pixels to a value, so rounding the knob to a whole pixel cannot shift it
    // to a neighbour: 7 gives 43.47, knob 43, and back 6.92, which rounds to 7.
    for (int v = 0; v <= 100; v++) {
        slider.setValue(v);
        ASSERT_EQ(slider.getValue(), v);
        // The same knob position reached by a finger gives the same value.
        slider.handleClickEvent(ClickEvent(ClickEvent::PRESSED, static_cast<int16_t>(knobX() + 29), 0));
        ASSERT_EQ(slider.getValue(), v);
    }
}

TEST_F(SliderTest, WideValueRangesMapWithoutOverflow)
{
    slider.setValueRange(0, 10000000, 5000000);
    EXPECT_EQ(knobX(), 311);
    // The span of 4000000000 does not fit a signed 32-bit int, nor does its product with 621 fit
    // 32 bits, so the mapping has to work in a wider type.
    slider.setValueRange(-2000000000, 2000000000, 2000000000);
    EXPECT_EQ(knobX(), 621);
    EXPECT_EQ(slider.getValue(), 2000000000);
    slider.setValue(0);
    EXPECT_EQ(knobX(), 311);
}

TEST_F(SliderTest, ValueRangeChecksAndClampsTheCurrentValue)
{
    EXPECT_GUI_ASSERT(slider.setValueRange(10, 10), "minValue < maxValue && \"Slider::setValueRange - minValue must be smaller than maxValue\"");
    slider.setValue(80);
    // The new maximum pulls 80 down to 50, and the next range lifts 50 to its minimum 60; the knob
    // moves to the matching end each time.
    slider.setValueRange(0, 50);
    EXPECT_EQ(slider.getValue(), 50);
    EXPECT_EQ(knobX(), 621);
    slider.setValueRange(60, 70);
    EXPECT_EQ(slider.getValue(), 60);
    EXPECT_EQ(knobX(), 0);
}

TEST_F(SliderTest, SetUpRefusesBadGeometry)
{
    EXPECT_GUI_ASSERT(slider.setBitmaps(gui::Bitmap(widgettest::TRACK), gui::Bitmap(widgettest::FILL_SHORT),
                                        gui::Bitmap(widgettest::KNOB)),
                      "Slider::setBitmaps - background and backgroundFilled must have same dimensions");
    // Equal limits are refused as well as reversed ones, since a travel of zero gives no scale
    // from position to value.
    EXPECT_GUI_ASSERT(slider.setupHorizontalSlider(2, 22, 0, 621, 621), "indicatorMinX < indicatorMaxX");
    EXPECT_GUI_ASSERT(slider.setupVerticalSlider(2, 22, 0, 5, 4), "indicatorMinY < indicatorMaxY");
}

TEST_F(SliderTest, VerticalSliderHasItsLargestValueAtTheTop)
{
    Slider v;
    v.setBitmaps(gui::Bitmap(widgettest::TALL_TRACK), gui::Bitmap(widgettest::TALL_FILL), gui::Bitmap(widgettest::KNOB));
    v.setupVerticalSlider(22, 29, 0, 0, 200);
    EXPECT_EQ(v.getRect(), Rect(0, 0, 58, 329));
    struct Case {
        int value;
        int knobY;
        int valueAfter;
    };
    // The scale runs downward, knob y = 200 - 2 * value, so 50 sits at 100, while -7 and 130 are
    // clamped to the two ends.
    const Case cases[] = {{100, 0, 100}, {0, 200, 0}, {50, 100, 50}, {-7, 200, 0}, {130, 0, 100}};
    for (const Case& c : cases) {
        v.setValue(c.value);
        EXPECT_EQ(v.getIndicator().getY(), c.knobY) << "value " << c.value;
        EXPECT_EQ(v.getIndicator().getX(), 0);
        EXPECT_EQ(v.getValue(), c.valueAfter) << "value " << c.value;
        // The filled track shows from the knob's centre down to the track's bottom.
        const Rect port = v.getBackgroundSelectedViewPort().getRect();
        EXPECT_EQ(port.y, c.knobY + 29);
        EXPECT_EQ(port.bottom(), 29 + 300);
        EXPECT_EQ(port.x, 22);
        // The filled picture keeps its place on the track although its viewport starts lower: at
        // value 50 the viewport is 200 high, so the 300 high picture sits at y -100 within it.
        EXPECT_EQ(v.getBackgroundSelected().getRect().bottom(), port.height);
    }
    v.handleClickEvent(ClickEvent(ClickEvent::PRESSED, 5, 129)); // knob centre at y 129: knob y 100
    EXPECT_EQ(v.getValue(), 50);
    // A finger at y 0 would put the knob at -29; it is held at 0, the maximum.
    v.handleDragEvent(DragEvent(DragEvent::DRAGGED, 5, 129, 5, 0));
    EXPECT_EQ(v.getValue(), 100);
}

TEST_F(SliderTest, CallbacksFollowTheTouch)
{
    slider.setStartValueCallback(startCb);
    slider.setStopValueCallback(stopCb);
    slider.setNewValueCallback(newCb);
    slider.setValue(10);
    log.clear();

    slider.handleClickEvent(ClickEvent(ClickEvent::PRESSED, 340, 30));
    slider.handleDragEvent(DragEvent(DragEvent::DRAGGED, 340, 30, 5000, 30));
    slider.handleDragEvent(DragEvent(DragEvent::DRAGGED, 5000, 30, -5000, 30));
    slider.handleClickEvent(ClickEvent(ClickEvent::RELEASED, 29, 30));
    // The start entry carries the value from before the press. The two drags run past the ends and
    // give 100 and 0. The release places the knob once more and reports new 0 although nothing
    // changed, then stop.
    EXPECT_EQ(log, (std::vector<std::string>{"start 10", "new 50", "new 100", "new 0", "new 0", "stop 0"}));
}

TEST_F(SliderTest, CancelLeavesEverythingAsItIs)
{
    slider.setStartValueCallback(startCb);
    slider.setStopValueCallback(stopCb);
    slider.setNewValueCallback(newCb);
    slider.setValue(30);
    log.clear();
    app.invalidated.clear();
    const int knob = knobX();
    // Taken as a finger position, 600 would give knob 571 and value 92, so a cancel that moved the
    // knob would show.
    slider.handleClickEvent(ClickEvent(ClickEvent::CANCEL, 600, 30));
    EXPECT_EQ(knobX(), knob);
    EXPECT_EQ(slider.getValue(), 30);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(app.invalidated.empty());
}

TEST_F(SliderTest, MovingTheKnobRepaintsItsOldAndNewPlaceAndTheFilledTrack)
{
    gui::Container root; // stands in for the screen, so areas reach the application in display terms
    root.setPosition(0, 0, 1024, 600);
    root.add(slider);
    app.invalidated.clear();
    slider.handleClickEvent(ClickEvent(ClickEvent::PRESSED, 340, 30));

    // Every pixel that changed must lie in some repainted area: old knob, new knob, filled track to the knob.
    const Rect mustCover[] = {Rect(213, 82, 58, 58), Rect(213 + 311, 82, 58, 58), Rect(215, 104, 338, 15)};
    // With the slider at (213, 82) the new knob starts at x 524, and the filled track at 213 + 2 =
    // 215, 82 + 22 = 104.
    for (const Rect& need : mustCover) {
        for (int16_t y = need.y; y < need.bottom(); y++) {
            for (int16_t x = need.x; x < need.right(); x++) {
                bool covered = false;
                // One area that holds the pixel is enough, so the slider may split or merge its
                // repaints.
                for (const Rect& r : app.invalidated) {
                    covered = covered || r.intersect(x, y);
                }
                ASSERT_TRUE(covered) << "pixel " << x << "," << y << " not repainted";
            }
        }
    }
}

} // namespace
