/*
 * Drives the application with a simulated finger and checks focus, slider value, button state,
 * clicks and the pixels left in the frame buffer. Each test starts from a snapshot of the
 * untouched first frame; a touch is set on the harness and one frame is run, so state and pixels
 * are read only after the frame that handled it. Where a test brings the widgets back to their
 * starting state, the buffer has to equal that snapshot again, so stale pixels fail it too.
 */
#include <vector>

#include "AppFixture.hpp"
#include "gui/mvp/Callback.hpp"

namespace {

using apptest::AppTest;
using gui::Rect;

// Pixels that differ between two frame buffers, as a bounding box.
Rect changedArea(const std::vector<uint16_t>& a, const uint16_t* b)
{
    // Stays empty when the buffers are equal, which the callers' isEmpty() checks rely on. Index i
    // is row-major: with 1024-pixel rows, i = 1025 is x 1, y 1.
    Rect box;
    for (int i = 0; i < harness::WIDTH * harness::HEIGHT; i++) {
        if (a[i] != b[i]) {
            box.expandToFit(Rect(static_cast<int16_t>(i % harness::WIDTH), static_cast<int16_t>(i / harness::WIDTH), 1, 1));
        }
    }
    return box;
}

class TouchTest : public AppTest {
protected:
    void SetUp() override
    {
        start();
        firstFrame = h.snapshot();
        button->setAction(clicked);
    }
    // Serves for both press and move: a second call without lift() in between continues the same
    // touch.
    void at(int x, int y)
    {
        h.finger().down(x, y);
        h.frame();
    }
    void lift()
    {
        h.finger().up();
        h.frame();
    }
    void onClick(const gui::AbstractButton&) { clicks++; }

    std::vector<uint16_t> firstFrame;
    int clicks = 0;
    gui::Callback<TouchTest, const gui::AbstractButton&> clicked{this, &TouchTest::onClick};
};

TEST_F(TouchTest, PressOnTheBackgroundSelectsNothing)
{
    at(100, 100);
    EXPECT_EQ(focus(), nullptr);
    at(300, 110); // sliding onto the slider does not select it
    EXPECT_EQ(focus(), nullptr);
    // A selected slider would have its knob at 300 - 213 - 29 = 58, a value of about 9.
    EXPECT_EQ(slider->getValue(), 0);
    lift();
    EXPECT_TRUE(changedArea(firstFrame, h.pixels()).isEmpty());
}

TEST_F(TouchTest, ButtonShowsItsPressedImageUntilRelease)
{
    at(500, 440);
    EXPECT_EQ(focus(), button);
    EXPECT_TRUE(button->getPressedState());
    const Rect changed = changedArea(firstFrame, h.pixels());
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(button->getRect().includes(changed));
    const std::vector<uint16_t> pressed = h.snapshot();
    at(505, 442); // small moves keep it pressed
    EXPECT_TRUE(changedArea(pressed, h.pixels()).isEmpty());

    lift();
    EXPECT_FALSE(button->getPressedState());
    EXPECT_EQ(focus(), nullptr);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(changedArea(firstFrame, h.pixels()).isEmpty());
}

TEST_F(TouchTest, DraggingOffTheButtonReleasesItWithoutAction)
{
    at(500, 440);
    ASSERT_TRUE(button->getPressedState());
    at(500, 300);
    EXPECT_FALSE(button->getPressedState());
    EXPECT_TRUE(changedArea(firstFrame, h.pixels()).isEmpty());
    at(500, 440); // back on it: the touch was cancelled, it stays released
    EXPECT_FALSE(button->getPressedState());
    lift();
    // With the single click counted in the previous test, this ties the action to a lift while
    // still pressed, not to the press.
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button->getPressedState());
    EXPECT_TRUE(changedArea(firstFrame, h.pixels()).isEmpty());
}

TEST_F(TouchTest, KnobFollowsTheFingerAndStaysClamped)
{
    at(500, 110);
    EXPECT_EQ(focus(), slider);
    EXPECT_EQ(slider->getIndicator().getX(), 500 - 213 - 29);

    struct Step {
        int fingerX;
        int fingerY;
        int value;
        int knob;
    };
    // The knob's x is the finger's x minus 213 (slider) and 29 (half the knob), clamped to 0..621,
    // as 679 - 58 = 621. For finger x 553 that is 311, about half of 621, so value 50. Rows with y
    // off the slider show that only x counts during the drag. The last row returns to 0 so that
    // the final comparison with the first frame can hold.
    const Step steps[] = {
        {213 + 340, 110, 50, 311}, {1023, 110, 100, 621}, {1000, 500, 100, 621}, {0, 500, 0, 0},
        {0, 0, 0, 0},              {213 + 340, 0, 50, 311}, {213 + 29, 110, 0, 0},
    };
    for (const Step& s : steps) {
        at(s.fingerX, s.fingerY);
        EXPECT_EQ(slider->getValue(), s.value) << "finger at " << s.fingerX << "," << s.fingerY;
        EXPECT_EQ(slider->getIndicator().getX(), s.knob) << "finger at " << s.fingerX << "," << s.fingerY;
        EXPECT_EQ(focus(), slider);
    }
    lift();
    EXPECT_EQ(focus(), nullptr);
    EXPECT_EQ(slider->getValue(), 0);
    EXPECT_TRUE(changedArea(firstFrame, h.pixels()).isEmpty());
}

TEST_F(TouchTest, DraggingTheKnobRepaintsOnlyAroundTheSlider)
{
    at(500, 110);
    // Finger x 868 and 884 both clamp the knob to 621, so the last pass expects blits although the
    // knob stays put.
    for (int x = 516; x < 900; x += 16) {
        at(x, 110);
        EXPECT_LT(h.lastFrame().dirtyPixels, 679u * 58u);
        EXPECT_GT(h.lastFrame().blitPixels, 0u);
    }
    EXPECT_TRUE(slider->getRect().includes(changedArea(firstFrame, h.pixels())));
}

// The knob dragged over the whole track and back, 8 pixels a frame: each frame changes pixels only
// inside the areas it repainted, and the harness's count of changed pixels is the count of the pixels
// that differ from the frame before.
TEST_F(TouchTest, DraggingEndToEndChangesPixelsOnlyInsideTheFramesDirtyAreas)
{
    std::vector<int> path;
    for (int x = 508; x <= 940; x += 8) {
        path.push_back(x);
    }
    for (int x = 932; x >= 180; x -= 8) {
        path.push_back(x);
    }
    at(500, 110);
    int framesWithChanges = 0;
    for (int x : path) {
        // Has to be taken before at(), which runs the frame.
        const std::vector<uint16_t> before = h.snapshot();
        at(x, 110);
        const gui::Vector<Rect, 8>& areas = h.application().getCachedDirtyAreas();
        uint64_t changed = 0;
        uint64_t outside = 0;
        for (int i = 0; i < harness::WIDTH * harness::HEIGHT; i++) {
            if (before[i] == h.pixels()[i]) {
                continue;
            }
            changed++;
            const int16_t px = static_cast<int16_t>(i % harness::WIDTH);
            const int16_t py = static_cast<int16_t>(i / harness::WIDTH);
            bool inside = false;
            for (uint16_t a = 0; a < areas.size() && !inside; a++) {
                inside = areas[a].intersect(px, py);
            }
            outside += inside ? 0 : 1;
        }
        EXPECT_EQ(outside, 0u) << "finger at " << x;
        EXPECT_EQ(h.lastFrame().changedPixels, changed) << "finger at " << x;
        // Of the 150 positions 125 move the knob; it rests while the finger stays beyond either
        // clamp, hence the loose bound of half below.
        framesWithChanges += changed != 0 ? 1 : 0;
    }
    // The knob moved in every frame but those pinned at an end of the track.
    EXPECT_GT(framesWithChanges, static_cast<int>(path.size()) / 2);
    EXPECT_EQ(slider->getValue(), 0);
    lift();
    EXPECT_TRUE(changedArea(firstFrame, h.pixels()).isEmpty());
}

} // namespace
