/*
 * Drives the gesture recogniser with hand-made presses, moves, releases and clock ticks, and
 * compares the events it hands to its listener. The fixture turns test calls into register calls
 * and remembers the last accepted position; the listener turns each event into a line of text, so
 * order and contents are checked together. State that no event shows, such as the tick count, is
 * read through getDragState. A swipe is reported just before the click that ends the touch, so
 * several tests clear the log after the drag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/core/Gestures.hpp"

namespace {

using gui::ClickEvent;
using gui::Gestures;

// Writes every event it receives as one line of text, so a sequence compares in one assertion.
class EventLog : public gui::UIEventListener {
public:
    void handleClickEvent(const ClickEvent& e) override
    {
        // Indexed by the event type's number, so the strings must stand in the order of the
        // enumerators: 0 PRESSED, 1 RELEASED, 2 CANCEL.
        static const char* const names[] = {"PRESSED", "RELEASED", "CANCEL"};
        lines.push_back(std::string("click ") + names[e.getType()] + " " + std::to_string(e.getX()) + "," +
                        std::to_string(e.getY()) + " f" + std::to_string(e.getForce()));
    }
    void handleDragEvent(const gui::DragEvent& e) override
    {
        lines.push_back("drag " + std::to_string(e.getOldX()) + "," + std::to_string(e.getOldY()) + "->" +
                        std::to_string(e.getNewX()) + "," + std::to_string(e.getNewY()));
    }
    void handleGestureEvent(const gui::GestureEvent& e) override
    {
        lines.push_back(std::string(e.getType() == gui::GestureEvent::SWIPE_HORIZONTAL ? "swipeH " : "swipeV ") +
                        std::to_string(e.getVelocity()) + " at " + std::to_string(e.getX()) + "," +
                        std::to_string(e.getY()));
    }
    std::vector<std::string> lines;
};

// Plays the HAL's part: the last accepted position advances only when a drag is accepted.
class GesturesTest : public ::testing::Test {
protected:
    GesturesTest() { gestures.registerEventListener(log); }

    void press(uint16_t x, uint16_t y)
    {
        gestures.registerClickEvent(ClickEvent::PRESSED, x, y);
        lastX = x;
        lastY = y;
    }
    bool move(uint16_t x, uint16_t y)
    {
        // The old position goes in with the new one. After a refused move it stays where it was,
        // so the next accepted drag starts from the last accepted point and leaves no gap.
        const bool accepted = gestures.registerDragEvent(lastX, lastY, x, y);
        if (accepted) {
            lastX = x;
            lastY = y;
        }
        return accepted;
    }
    void release() { gestures.registerClickEvent(ClickEvent::RELEASED, lastX, lastY); }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            gestures.tick();
        }
    }

    EventLog log;
    Gestures gestures;
    uint16_t lastX = 0;
    uint16_t lastY = 0;
};

using Lines = std::vector<std::string>;

TEST_F(GesturesTest, PressAndReleaseWithoutMoveGiveOnlyClicks)
{
    press(100, 50);
    release();
    EXPECT_EQ(log.lines, (Lines{"click PRESSED 100,50 f0", "click RELEASED 100,50 f0"}));
}

TEST_F(GesturesTest, ThresholdZeroTakesEveryPixelAndIgnoresStandingStill)
{
    press(100, 50);
    EXPECT_FALSE(move(100, 50));
    EXPECT_TRUE(move(101, 50));
    EXPECT_TRUE(move(101, 49));
    EXPECT_EQ(log.lines, (Lines{"click PRESSED 100,50 f0", "drag 100,50->101,50", "drag 101,50->101,49"}));
}

TEST_F(GesturesTest, ThresholdKeepsReferencePointUntilExceeded)
{
    gestures.setDragThreshold(10);
    press(100, 100);
    // Both axes are exactly 10 away, and that is not enough: with this threshold a move counts
    // from 11 pixels on. The reference point must stay at 100,100 meanwhile.
    EXPECT_FALSE(move(110, 90));
    EXPECT_EQ(gestures.getDragState().downX, 100);
    EXPECT_EQ(gestures.getDragState().downY, 100);
    EXPECT_FALSE(gestures.getDragState().inProgress);
    EXPECT_TRUE(move(111, 100));
    EXPECT_EQ(log.lines.back(), "drag 100,100->111,100");
    // Acceptance moves the reference point to the new position.
    EXPECT_EQ(gestures.getDragState().downX, 111);
}

struct SwipeCase {
    const char* name;
    int dx;
    int dy;
    int ticksBeforeRelease;
    Lines expectedAfterDrag; // events at the release
};

class SwipeAtRelease : public GesturesTest, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(SwipeAtRelease, FollowsVelocityAndExpiry)
{
    const SwipeCase& c = GetParam();
    press(200, 200);
    ASSERT_TRUE(move(static_cast<uint16_t>(200 + c.dx), static_cast<uint16_t>(200 + c.dy)));
    log.lines.clear();
    ticks(c.ticksBeforeRelease);
    release();
    EXPECT_EQ(log.lines, c.expectedAfterDrag);
}

// The cases pin the limits from both sides: 4 pixels in one step are a swipe and 3 are not, and
// the velocity survives 7 ticks but not 8. A diagonal step yields two swipes, horizontal first.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwipeAtRelease,
    ::testing::Values(
        SwipeCase{"right5", 5, 0, 1, {"swipeH 5 at 205,200", "click RELEASED 205,200 f0"}},
        SwipeCase{"right3IsNoSwipe", 3, 0, 1, {"click RELEASED 203,200 f0"}},
        SwipeCase{"left4", -4, 0, 0, {"swipeH -4 at 196,200", "click RELEASED 196,200 f0"}},
        SwipeCase{"up4After7Ticks", 0, -4, 7, {"swipeV -4 at 200,196", "click RELEASED 200,196 f0"}},
        SwipeCase{"up4After8TicksExpired", 0, -4, 8, {"click RELEASED 200,196 f0"}},
        SwipeCase{"diagonalBothAxes", 6, 9, 2,
                  {"swipeH 6 at 206,209", "swipeV 9 at 206,209", "click RELEASED 206,209 f0"}}),
    [](const ::testing::TestParamInfo<SwipeCase>& i) { return std::string(i.param.name); });

TEST_F(GesturesTest, VelocityIsTheLastAcceptedStep)
{
    press(10, 10);
    ASSERT_TRUE(move(30, 10)); // a fast step...
    ASSERT_TRUE(move(32, 10)); // ...then a slow one decides
    log.lines.clear();
    release();
    EXPECT_EQ(log.lines, (Lines{"click RELEASED 32,10 f0"}));
    // The last step is 32 - 30 = 2, below the 4 a swipe needs, even though the drag covered 22
    // pixels in total.
    EXPECT_EQ(gestures.getDragState().velocityX, 2);
}

TEST_F(GesturesTest, FurtherDragRestartsExpiry)
{
    press(10, 10);
    ASSERT_TRUE(move(20, 10));
    ticks(6);
    ASSERT_TRUE(move(30, 10));
    // 13 ticks have passed since the first drag but only 7 since the second, so the velocity is
    // still alive.
    ticks(7);
    log.lines.clear();
    release();
    EXPECT_EQ(log.lines, (Lines{"swipeH 10 at 30,10", "click RELEASED 30,10 f0"}));
}

TEST_F(GesturesTest, QuickSecondTapReusesUnexpiredVelocity)
{
    press(10, 10);
    ASSERT_TRUE(move(20, 10));
    release();
    ticks(2);
    log.lines.clear();
    // Neither the release nor the new press clears the velocity of the earlier drag, so the tap at
    // 50,60 reports the old 10 as a swipe at the new place.
    press(50, 60);
    release();
    EXPECT_EQ(log.lines, (Lines{"click PRESSED 50,60 f0", "swipeH 10 at 50,60", "click RELEASED 50,60 f0"}));
}

TEST_F(GesturesTest, ExpiryClearsStateOnlyWhileInProgress)
{
    // Without a drag in progress ticks are not counted.
    ticks(20);
    EXPECT_EQ(gestures.getDragState().tickCount, 0);
    press(0, 0);
    ASSERT_TRUE(move(4, 0));
    ticks(8);
    const Gestures::DragState& s = gestures.getDragState();
    EXPECT_FALSE(s.inProgress);
    EXPECT_EQ(s.velocityX, 0);
    // The count stays at 8 after expiry; it is not reset together with the velocity.
    EXPECT_EQ(s.tickCount, 8);
}

TEST(GesturesWithoutListener, DropsEventsAndRejectsDrags)
{
    Gestures g;
    g.registerClickEvent(ClickEvent::PRESSED, 1, 1);
    // With a listener and the default threshold this step of 49 pixels would be accepted. It is
    // refused because nobody listens, and so no drag begins.
    EXPECT_FALSE(g.registerDragEvent(1, 1, 50, 50));
    g.registerClickEvent(ClickEvent::RELEASED, 50, 50);
    EXPECT_FALSE(g.getDragState().inProgress);
}

TEST_F(GesturesTest, CancelAlsoReportsSwipe)
{
    press(10, 10);
    ASSERT_TRUE(move(10, 30));
    log.lines.clear();
    gestures.registerClickEvent(ClickEvent::CANCEL, 10, 30);
    EXPECT_EQ(log.lines, (Lines{"swipeV 20 at 10,30", "click CANCEL 10,30 f0"}));
}

} // namespace
