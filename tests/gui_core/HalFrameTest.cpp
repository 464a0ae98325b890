/*
 * These tests drive the HAL's frame loop and check what reaches the application, in which order
 * and how often. A refresh signal lets waitForVSync run a frame: drawing is opened, the
 * application ticks, touch and keys are sampled and passed on as events, and drawing is closed.
 * The logging application turns each call into a string that the tests compare. The remaining
 * tests cover the frame buffer side: layout, swapping, locking against DMA work, and changes of
 * orientation. Several HAL settings are static and outlive a test, so tests put back what they
 * change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreFixture.hpp"
#include "gui/core/ButtonController.hpp"
#include "gui/core/OSWrappers.hpp"

namespace gui::testing {
namespace {

// Logs what the frame loop hands to the application, in order.
class LoggingApplication : public CoreTestApplication {
public:
    // Forwards to the base class so that its drawing cache still opens and closes. The other
    // overrides just log, so nothing is passed on to a screen.
    void cacheDrawOperations(bool enable) override
    {
        log.push_back(enable ? "open" : "close");
        Application::cacheDrawOperations(enable);
    }
    void handlePendingScreenTransition() override { log.push_back("transition"); }
    void handleTickEvent() override { log.push_back("tick"); }
    void handleKeyEvent(uint8_t key) override { log.push_back("key " + std::to_string(key)); }
    void handleClickEvent(const ClickEvent& e) override
    {
        // Indexed by the event type, so the order of the names must match the order of the
        // enumeration.
        static const char* names[] = {"pressed", "released", "cancel"};
        log.push_back(std::string(names[e.getType()]) + " " + std::to_string(e.getX()) + "," +
                      std::to_string(e.getY()));
    }
    void handleDragEvent(const DragEvent& e) override
    {
        log.push_back("drag " + std::to_string(e.getOldX()) + "," + std::to_string(e.getOldY()) + "->" +
                      std::to_string(e.getNewX()) + "," + std::to_string(e.getNewY()));
    }
    void handleGestureEvent(const GestureEvent& e) override
    {
        log.push_back(std::string(e.getType() == GestureEvent::SWIPE_HORIZONTAL ? "swipeH " : "swipeV ") +
                      std::to_string(e.getVelocity()));
    }

    std::vector<std::string> log;
};

// Delivers key 7 on the first sample and reports no key afterwards, leaving the output argument
// untouched.
class OneKey : public ButtonController {
public:
    void init() override {}
    bool sample(uint8_t& key) override
    {
        if (pending) {
            pending = false;
            key = 7;
            return true;
        }
        return false;
    }
    bool pending = true;
};

// Declares the doubles itself instead of deriving from CoreFixture because it needs the logging
// application. The HAL is built from the three doubles, so they must be declared before it.
struct FrameTest : ::testing::Test {
    SoftwareDMA dma;
    RecordingLCD lcd;
    ScriptedTouchController touch;
    TestHAL hal{dma, lcd, touch};
    LoggingApplication app;

    FrameTest()
    {
        hal.initialize();
        hal.registerEventListener(app);
    }
    // Swaps the log out, so each call returns just the entries added since the previous one.
    std::vector<std::string> takeLog()
    {
        std::vector<std::string> l;
        l.swap(app.log);
        return l;
    }
};

using Log = std::vector<std::string>;

TEST_F(FrameTest, InitializeRunsEachPieceOnce)
{
    EXPECT_EQ(dma.initializeCount, 1);
    EXPECT_EQ(touch.initCount, 1);
    EXPECT_EQ(hal.configureInterruptsCount, 1);
    EXPECT_EQ(hal.nativeOrientation(), ORIENTATION_LANDSCAPE);
}

// Without a refresh signal the wait must return without starting a frame, which also leaves the
// scripted touch unread.
TEST_F(FrameTest, NoRefreshSignalMeansNoFrame)
{
    touch.script({fingerAt(1, 1)});
    OSWrappers::waitForVSync();
    EXPECT_TRUE(app.log.empty());
    EXPECT_EQ(touch.sampled(), 0);
}

// The tick comes before touch and keys, so input sampled in a frame reaches the application after
// that frame's tick.
TEST_F(FrameTest, FrameOrder)
{
    OneKey keys;
    hal.setButtonController(&keys);
    touch.script({fingerAt(100, 200)});
    hal.runFrame();
    EXPECT_EQ(takeLog(), (Log{"open", "transition", "tick", "pressed 100,200", "key 7", "close"}));
    EXPECT_FALSE(HAL::isDrawing);
    // The controller is a local object and the HAL outlives it, so it is unregistered here.
    hal.setButtonController(nullptr);
}

// Had the gesture tick run before sampling, the drag in the second frame would leave the count at
// 0 instead of 1.
TEST_F(FrameTest, GesturesTickAfterTouchSampling)
{
    touch.script({fingerAt(100, 100), fingerAt(120, 100)});
    hal.runFrame();
    hal.runFrame();
    // The drag of the second frame resets the count; the gesture tick of the same frame follows it.
    EXPECT_EQ(hal.getGestures().getDragState().tickCount, 1);
    EXPECT_TRUE(hal.getGestures().getDragState().inProgress);
}

// Frame 2 repeats the position and produces no drag. On release, the swipe is reported before the
// release event and takes its velocity from the last drag: 195 - 200 = -5, hence vertical. The
// sixth frame, still without a finger, adds nothing.
TEST_F(FrameTest, PressDragReleaseRegistration)
{
    touch.script({fingerAt(100, 200), fingerAt(100, 200), fingerAt(110, 200), fingerAt(110, 195), noFinger(),
                  noFinger()});
    Log events;
    for (int i = 0; i < 6; ++i) {
        hal.runFrame();
        for (const std::string& s : takeLog()) {
            // Drops the entries each frame produces regardless of input, leaving the touch events.
            if (s != "open" && s != "close" && s != "transition" && s != "tick") {
                events.push_back(s);
            }
        }
    }
    EXPECT_EQ(events, (Log{"pressed 100,200", "drag 100,200->110,200", "drag 110,200->110,195", "swipeV -5",
                           "released 110,195"}));
    EXPECT_FALSE(hal.touchIsDown());
}

// With a threshold of 5, the move from 100 to 103 is rejected. The next sample is still measured
// from 100, so 106 gives a distance of 6 and one drag covering the whole way. Advancing the stored
// position on a rejection would make slow drags vanish.
TEST_F(FrameTest, RejectedDragsAccumulateUntilTheThreshold)
{
    hal.getGestures().setDragThreshold(5);
    touch.script({fingerAt(100, 100), fingerAt(103, 100), fingerAt(106, 100)});
    hal.runFrame();
    hal.runFrame();
    EXPECT_EQ(hal.lastTouchX(), 100) << "a rejected drag keeps the older position";
    hal.runFrame();
    EXPECT_EQ(hal.lastTouchX(), 106);
    Log log = takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "drag 100,100->106,100"), log.end());
}

// At a rate of 2 the controller is read in every second frame, so six frames give three samples.
TEST_F(FrameTest, TouchSampleRatePacesSampling)
{
    hal.setTouchSampleRate(2);
    for (int i = 0; i < 6; ++i) {
        hal.runFrame();
    }
    EXPECT_EQ(touch.sampled(), 3);
}

// By default, refreshes that pile up collapse into one tick. With compensation, each counted
// refresh gets its own tick and its own transition step, so animations keep pace with real time.
TEST_F(FrameTest, MissedRefreshesStillGiveOneTickUnlessCompensated)
{
    hal.signalRefresh();
    hal.signalRefresh();
    OSWrappers::waitForVSync();
    Log log = takeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "tick"), 1);

    hal.enableVSyncCompensation(true);
    hal.signalRefresh();
    hal.signalRefresh();
    hal.signalRefresh();
    OSWrappers::waitForVSync();
    log = takeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "tick"), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), "transition"), 3);

    // A frame started without a counted refresh still ticks once.
    hal.tick();
    log = takeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "tick"), 1);
}

// The single-buffer strategy needs a task delay function, a known scan line and no second buffer.
// The test supplies these one at a time, and a refused request leaves the current strategy
// unchanged.
TEST_F(FrameTest, RefreshStrategyAcceptance)
{
    using S = HAL::FrameRefreshStrategy;
    EXPECT_FALSE(hal.setFrameRefreshStrategy(HAL::REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL))
        << "no task delay function";
    EXPECT_EQ(hal.getFrameRefreshStrategy(), HAL::REFRESH_STRATEGY_DEFAULT);
    hal.registerTaskDelayFunction(&OSWrappers::taskDelay);
    EXPECT_FALSE(hal.setFrameRefreshStrategy(HAL::REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL))
        << "scan line unknown";
    hal.setIdleLine(0);
    EXPECT_TRUE(hal.setFrameRefreshStrategy(HAL::REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL));
    EXPECT_FALSE(hal.setFrameRefreshStrategy(static_cast<S>(3)));
    EXPECT_EQ(hal.getFrameRefreshStrategy(), HAL::REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL);
    EXPECT_TRUE(hal.setFrameRefreshStrategy(HAL::REFRESH_STRATEGY_PARTIAL_FRAMEBUFFER));
    EXPECT_TRUE(hal.setFrameRefreshStrategy(HAL::REFRESH_STRATEGY_DEFAULT));

    std::vector<uint16_t> second(1024 * 600);
    hal.setFrameBufferStartAddresses(hal.frameBufferStart(), second.data(), nullptr);
    EXPECT_FALSE(hal.setFrameRefreshStrategy(HAL::REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL))
        << "double buffering";
    // Removes the second buffer from the HAL before the vector behind it is freed.
    hal.setFrameBufferStartAddresses(hal.frameBufferStart(), nullptr, nullptr);
}

TEST_F(FrameTest, FrameBufferLayout)
{
    EXPECT_GUI_ASSERT(hal.setFrameBufferStartAddresses(nullptr, nullptr, nullptr), "A framebuffer address must be set");
    // Room for three 16-bit frames: the first buffer, the second buffer and the animation storage,
    // in that order.
    std::vector<uint16_t> memory(1024 * 600 * 3);
    uint16_t* base = memory.data();
    EXPECT_GUI_ASSERT(hal.setFrameBufferStartAddress(base, 3, true, true), "Unsupported bit depth");

    hal.setFrameBufferStartAddress(base, 16, true, true);
    EXPECT_TRUE(HAL::USE_DOUBLE_BUFFERING);
    EXPECT_TRUE(HAL::USE_ANIMATION_STORAGE);
    hal.setTFTFrameBuffer(base);
    EXPECT_EQ(hal.getClientFrameBuffer(), base + 1024 * 600) << "draw into the buffer not shown";
    EXPECT_EQ(hal.getAnimationStorage(), base + 2 * 1024 * 600);
    hal.setTFTFrameBuffer(base + 1024 * 600);
    EXPECT_EQ(hal.getClientFrameBuffer(), base);

    // Without double buffering the animation storage moves up into the second frame's place, and
    // drawing goes to the one buffer even while it is shown.
    hal.setFrameBufferStartAddress(base, 16, false, true);
    EXPECT_FALSE(HAL::USE_DOUBLE_BUFFERING);
    EXPECT_EQ(hal.getAnimationStorage(), base + 1024 * 600);
    EXPECT_EQ(hal.getClientFrameBuffer(), base);

    // Points the HAL back at its own buffer, since the vector used here dies with the test.
    hal.setFrameBufferStartAddresses(hal.frameBufferStart(), nullptr, nullptr);
    hal.setTFTFrameBuffer(hal.frameBufferStart());
}

// Drawing marks the client buffer dirty, endFrame turns that into a swap request, and the next
// refresh carries it out and clears both flags. With a single buffer the address written is the
// same one again, so the test counts writes to detect the swap.
TEST_F(FrameTest, SwapHandshake)
{
    const int writes = hal.tftFrameBufferWrites;
    hal.flushFrameBuffer(Rect(0, 0, 1, 1));
    EXPECT_TRUE(hal.isClientDirty());
    hal.endFrame();
    EXPECT_TRUE(hal.isSwapRequested());
    hal.signalRefresh();
    EXPECT_FALSE(hal.isSwapRequested());
    EXPECT_FALSE(hal.isClientDirty());
    EXPECT_EQ(hal.tftFrameBufferWrites, writes + 1);
    EXPECT_EQ(hal.getTFTFrameBuffer(), hal.frameBufferStart());
    hal.signalRefresh();
    EXPECT_EQ(hal.tftFrameBufferWrites, writes + 1) << "no swap without a finished frame";
}

// A CPU lock has two things to wait for: the front porch when no work is queued, and completion of
// the queue when there is some. Either way the caller ends up holding the semaphore until
// unlockFrameBuffer.
TEST_F(FrameTest, LockingTheFrameBufferWaitsForThePorchAndForQueuedWork)
{
    hal.lockDMAToFrontPorch(true);
    hal.runFrame(); // withdraws the DMA permission for the frame
    EXPECT_FALSE(dma.isDMAAllowed());
    // Clears waits left over from the frame, so the count below belongs to the lock alone.
    resetWaitCounters();
    uint16_t* fb = hal.lockFrameBuffer();
    EXPECT_EQ(fb, hal.frameBufferStart());
    EXPECT_GT(waitHintCount(), 0u) << "with an empty queue, CPU drawing waits for the front porch";
    EXPECT_TRUE(dma.isDMAAllowed());
    EXPECT_TRUE(OSWrappers::isFrameBufferSemaphoreTaken());
    hal.unlockFrameBuffer();
    EXPECT_FALSE(OSWrappers::isFrameBufferSemaphoreTaken());

    // Queued work: the lock waits until the engine has finished it.
    dma.setAutoRun(true);
    hal.blitFill(colortype(0xFFFF), 0, 0, 4, 4, 255);
    hal.blitFill(colortype(0xFFFF), 0, 4, 4, 4, 255);
    hal.lockFrameBuffer();
    EXPECT_EQ(dma.completed().size(), 2u);
    // The second fill covers rows 4 to 7, so this pixel lies in its last row and shows that both
    // fills were finished.
    EXPECT_EQ(hal.pixel(3, 7), 0xFFFF);
    hal.unlockFrameBuffer();
}

TEST_F(FrameTest, FramesWithLockedDmaStartTheirQueueAtThePorch)
{
    hal.lockDMAToFrontPorch(true);
    // Stops waits from bringing on the porch, so the explicit signal below is what releases the
    // queue.
    hal.setPorchOnWait(false);
    hal.runFrame();
    dma.setAutoRun(true);
    hal.blitFill(colortype(0x1111), 0, 0, 2, 2, 255);
    EXPECT_TRUE(dma.started().empty()) << "held until the porch";
    hal.signalFrontPorch();
    hal.flushDMA();
    EXPECT_EQ(dma.completed().size(), 1u);
}

// A new orientation is stored as a request and applied by the next frame. Portrait swaps the
// display's width and height and sets the rotation, while the frame buffer keeps its width of
// 1024.
TEST_F(FrameTest, OrientationChangesAtTheNextFrame)
{
    // The display settings are static, so this establishes a known starting point whatever ran
    // before.
    hal.setDisplayOrientation(ORIENTATION_LANDSCAPE);
    hal.runFrame();
    EXPECT_EQ(HAL::DISPLAY_WIDTH, 1024);
    EXPECT_EQ(HAL::DISPLAY_ROTATION, rotate0);

    hal.setDisplayOrientation(ORIENTATION_PORTRAIT);
    EXPECT_EQ(HAL::DISPLAY_WIDTH, 1024) << "only requested";
    hal.runFrame();
    EXPECT_EQ(HAL::DISPLAY_WIDTH, 600);
    EXPECT_EQ(HAL::DISPLAY_HEIGHT, 1024);
    EXPECT_EQ(HAL::FRAME_BUFFER_WIDTH, 1024);
    EXPECT_EQ(HAL::DISPLAY_ROTATION, rotate90);

    // A touch at frame-buffer (1000, 10) is display (600 - 1 - 10, 1000).
    touch.script({fingerAt(1000, 10)});
    // Discards the entries of the earlier frames before the touch is sampled.
    takeLog();
    hal.runFrame();
    Log log = takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "pressed 589,1000"), log.end());

    // Checks the way back and also leaves the static settings in landscape for later tests.
    hal.setDisplayOrientation(ORIENTATION_LANDSCAPE);
    hal.runFrame();
    EXPECT_EQ(HAL::DISPLAY_WIDTH, 1024);
    EXPECT_EQ(HAL::DISPLAY_HEIGHT, 600);
    EXPECT_EQ(HAL::DISPLAY_ROTATION, rotate0);
}

} // namespace
} // namespace gui::testing
