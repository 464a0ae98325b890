/*
 * Feeds clicks, drags and swipes in display coordinates to a small widget tree and checks which
 * widget gets them, in its own coordinates. A press hit-tests the tree and sets the focus; what
 * follows goes to that widget until a release or cancel clears the focus, even when the finger has
 * left it. Without a focus, later events are dropped. A second fixture adds a HAL double, whose
 * finger size makes the press try points around the touch as well.
 */
#include <gtest/gtest.h>

#include "RecordingLCD.hpp"
#include "ScriptedTouchController.hpp"
#include "SoftwareDMA.hpp"
#include "TestHAL.hpp"
#include "TreeTestSupport.hpp"
#include "gui/tree/Screen.hpp"

namespace {

using gui::ClickEvent;
using gui::DragEvent;
using gui::GestureEvent;
using gui::Rect;
using treetest::LogWidget;
using Lines = std::vector<std::string>;

// A button at absolute (100,100,60,40) inside a panel at (50,50); a slider-like widget below it.
class ScreenEvents : public ::testing::Test {
protected:
    ScreenEvents()
    {
        screen.getRootContainer().setPosition(0, 0, 400, 300);
        panel.setPosition(50, 50, 300, 200);
        button.setPosition(50, 50, 60, 40);
        // Positions are relative to the parent, so the slider lands at absolute (50,200,300,20)
        // and a press at (60,210) is its (10,10).
        slider.setPosition(0, 150, 300, 20);
        button.setTouchable(true);
        slider.setTouchable(true);
        panel.add(button);
        panel.add(slider);
        screen.add(panel);
    }
    void click(ClickEvent::ClickEventType t, int16_t x, int16_t y, int16_t force = 0)
    {
        screen.handleClickEvent(ClickEvent(t, x, y, force));
    }
    void drag(int16_t ox, int16_t oy, int16_t nx, int16_t ny)
    {
        screen.handleDragEvent(DragEvent(DragEvent::DRAGGED, ox, oy, nx, ny));
    }

    gui::Screen screen;
    gui::Container panel;
    LogWidget button{nullptr, "button"};
    LogWidget slider{nullptr, "slider"};
};

TEST_F(ScreenEvents, PressGoesToHitWidgetInItsCoordinatesWithForceZero)
{
    click(ClickEvent::PRESSED, 110, 105, 77);
    EXPECT_EQ(screen.getFocus(), &button);
    click(ClickEvent::RELEASED, 111, 106);
    EXPECT_EQ(button.events, (Lines{"PRESSED 10,5 f0", "RELEASED 11,6 f0"}));
    EXPECT_EQ(screen.getFocus(), nullptr);
}

TEST_F(ScreenEvents, DragOffTheFocusGivesOneCancelAndKeepsTheTouch)
{
    click(ClickEvent::PRESSED, 110, 105);
    drag(110, 105, 130, 105); // still inside
    // The right edge is 100 + 60 = 160, so x 170 is outside. CANCEL arrives before the DRAG that
    // left, carries 0,0 rather than the touch position, and does not end the touch.
    drag(130, 105, 170, 105); // leaves on the right
    drag(170, 105, 200, 120); // outside to outside
    click(ClickEvent::RELEASED, 200, 120);
    EXPECT_EQ(button.events, (Lines{"PRESSED 10,5 f0", "DRAG 10,5->30,5", "CANCEL 0,0 f0", "DRAG 30,5->70,5",
                                    "DRAG 70,5->100,20", "RELEASED 100,20 f0"}));
    EXPECT_TRUE(slider.events.empty());

    click(ClickEvent::PRESSED, 60, 210); // the next press starts a new hit test
    EXPECT_EQ(screen.getFocus(), &slider);
    EXPECT_EQ(slider.events, (Lines{"PRESSED 10,10 f0"}));
}

TEST_F(ScreenEvents, ReenteringAndLeavingAgainCancelsAgain)
{
    click(ClickEvent::PRESSED, 110, 105);
    drag(110, 105, 99, 105);  // leaves on the left edge: x 99 is outside
    drag(99, 105, 100, 105);  // back in: left edge is inside
    drag(100, 105, 100, 140); // bottom edge y 140 is outside
    // Each crossing from inside to outside gives its own CANCEL; coming back in gives only the
    // DRAG.
    EXPECT_EQ(button.events, (Lines{"PRESSED 10,5 f0", "CANCEL 0,0 f0", "DRAG 10,5->-1,5", "DRAG -1,5->0,5",
                                    "CANCEL 0,0 f0", "DRAG 0,5->0,40"}));
}

TEST_F(ScreenEvents, EventsThatDoNotFitTheStateAreDropped)
{
    click(ClickEvent::RELEASED, 110, 105); // release without press
    click(ClickEvent::CANCEL, 110, 105);
    drag(110, 105, 120, 105); // drag without focus
    screen.handleGestureEvent(GestureEvent(GestureEvent::SWIPE_HORIZONTAL, 9, 110, 105));
    EXPECT_TRUE(button.events.empty());

    click(ClickEvent::PRESSED, 110, 105);
    // The focus is already held, so the slider gets nothing although it lies under (60,210).
    click(ClickEvent::PRESSED, 60, 210); // a second press changes nothing
    EXPECT_EQ(screen.getFocus(), &button);
    EXPECT_EQ(button.events, (Lines{"PRESSED 10,5 f0"}));
    EXPECT_TRUE(slider.events.empty());
}

TEST_F(ScreenEvents, PressOnNothingTouchableThenDragAcrossWidgetReachesNobody)
{
    click(ClickEvent::PRESSED, 10, 10);
    EXPECT_EQ(screen.getFocus(), nullptr);
    // The target is chosen at the press alone; a drag that ends on the slider does not pick it up.
    drag(10, 10, 60, 210);
    click(ClickEvent::RELEASED, 60, 210);
    EXPECT_TRUE(button.events.empty());
    EXPECT_TRUE(slider.events.empty());
}

TEST_F(ScreenEvents, CancelEndsTheTouchLikeRelease)
{
    click(ClickEvent::PRESSED, 110, 105);
    click(ClickEvent::CANCEL, 115, 105);
    EXPECT_EQ(screen.getFocus(), nullptr);
    EXPECT_EQ(button.events, (Lines{"PRESSED 10,5 f0", "CANCEL 15,5 f0"}));
}

TEST_F(ScreenEvents, GestureGoesToFocusInItsCoordinates)
{
    click(ClickEvent::PRESSED, 110, 105);
    screen.handleGestureEvent(GestureEvent(GestureEvent::SWIPE_VERTICAL, -6, 120, 101));
    EXPECT_EQ(button.events, (Lines{"PRESSED 10,5 f0", "SWIPE 1 v-6 20,1"}));
}

TEST_F(ScreenEvents, InvisibleWidgetIsNotHit)
{
    button.setVisible(false);
    click(ClickEvent::PRESSED, 110, 105);
    EXPECT_EQ(screen.getFocus(), nullptr);
}

// With a finger size above 3 the press is tried around the touch and the nearest centre wins.
class FingerSize : public ScreenEvents {
protected:
    gui::testing::SoftwareDMA dma;
    gui::testing::RecordingLCD lcd;
    gui::testing::ScriptedTouchController touch;
    // The screen is never handed this object, yet its finger size changes the hit test, so it must
    // exist before a test presses. It is built from the three doubles above and so has to be
    // declared after them.
    gui::testing::TestHAL hal{dma, lcd, touch, 400, 300};
};

TEST_F(FingerSize, SmallFingerTakesTheDirectHit)
{
    hal.setFingerSize(3);
    click(ClickEvent::PRESSED, 96, 110); // 4 pixels left of the button
    EXPECT_EQ(screen.getFocus(), nullptr);
}

TEST_F(FingerSize, NearbyWidgetIsFoundAndEventsAreShiftedByTheSampleOffset)
{
    hal.setFingerSize(6); // one ring at offset 6
    // The touch itself misses, but the sample 6 to the right, (102,110), lies in the button at its
    // (2,10). The offset (6,0) then stays in force for the whole touch: the drag to (97,111)
    // becomes (3,11), and it counts as inside although x 97 is left of the button, so no CANCEL
    // appears.
    click(ClickEvent::PRESSED, 96, 110);
    ASSERT_EQ(screen.getFocus(), &button);
    drag(96, 110, 97, 111);
    screen.handleGestureEvent(GestureEvent(GestureEvent::SWIPE_HORIZONTAL, 5, 97, 111));
    click(ClickEvent::RELEASED, 97, 111);
    EXPECT_EQ(button.events,
              (Lines{"PRESSED 2,10 f0", "DRAG 2,10->3,11", "SWIPE 0 v5 3,11", "RELEASED 3,11 f0"}));

    hal.setFingerSize(1); // the adjustment ended with the touch
    // With the offset of 6 still applied this would read 7,10.
    click(ClickEvent::PRESSED, 101, 110);
    EXPECT_EQ(button.events.back(), "PRESSED 1,10 f0");
}

TEST_F(FingerSize, NearestCentreWinsAndTiesKeepTheFirstFound)
{
    LogWidget upper{nullptr, "upper"}, lower{nullptr, "lower"};
    upper.setPosition(200, 100, 10, 10); // centre (205,105)
    lower.setPosition(200, 113, 10, 10); // centre (205,118)
    upper.setTouchable(true);
    lower.setTouchable(true);
    screen.add(upper);
    screen.add(lower);
    hal.setFingerSize(6);

    // y 111 lies in the gap between upper's last row 109 and lower's first row 113, so only
    // samples around the touch can hit. The winning sample (205,105) becomes upper's (5,5).
    click(ClickEvent::PRESSED, 205, 111); // upper found at (0,-6), distance 36; lower at (0,6), 49
    EXPECT_EQ(screen.getFocus(), &upper);
    EXPECT_EQ(upper.events, (Lines{"PRESSED 5,5 f0"}));
    click(ClickEvent::RELEASED, 205, 111);

    lower.setY(112); // centre (205,117): distance 36 as well, found later
    click(ClickEvent::PRESSED, 205, 111);
    EXPECT_EQ(screen.getFocus(), &upper);
}

} // namespace
