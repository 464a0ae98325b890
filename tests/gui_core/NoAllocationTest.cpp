// The GUI must never allocate. This binary replaces the global allocator with a counting one that is
// armed only while frames run, and drives whole frames: touch, events, invalidation, the scan-line walk,
// painting through the painter into the DMA queue and the engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "CoreFixture.hpp"
#include "gui/tree/Widget.hpp"

namespace {
bool armed = false;
long allocationsWhileArmed = 0;

void* countedAllocation(std::size_t size)
{
    if (armed) {
        ++allocationsWhileArmed;
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        std::abort();
    }
    return p;
}
} // namespace

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace gui::testing {
namespace {

// A touchable block that follows the finger and paints itself through the painter.
class DraggableBlock : public Widget {
public:
    DraggableBlock()
    {
        setPosition(100, 100, 40, 40);
        setTouchable(true);
    }
    void draw(const Rect& area) override
    {
        Rect abs = area;
        translateRectToAbsolute(abs);
        HAL::lcd().fillRect(abs, colortype(0xF800), 255);
    }
    Rect getSolidRect() override { return Rect(0, 0, getWidth(), getHeight()); }
    void handleDragEvent(const DragEvent& e) override
    {
        invalidate();
        moveRelative(e.getDeltaX(), e.getDeltaY());
        invalidate();
    }
};

class Background : public Widget {
public:
    Background() { setPosition(0, 0, 1024, 600); }
    void draw(const Rect& area) override
    {
        Rect abs = area;
        translateRectToAbsolute(abs);
        HAL::lcd().fillRect(abs, colortype(0x001F), 255);
    }
    Rect getSolidRect() override { return Rect(0, 0, getWidth(), getHeight()); }
};

class BlockScreen : public Screen {
public:
    BlockScreen()
    {
        add(background);
        add(block);
    }
    Background background;
    DraggableBlock block;
};

TEST(NoAllocationTest, FramesRunWithoutTouchingTheHeap)
{
    SoftwareDMA dma;
    RecordingLCD lcd;
    ScriptedTouchController touch;
    TestHAL hal(dma, lcd, touch);
    CoreTestApplication app;
    hal.initialize();
    hal.registerEventListener(app);
    hal.registerTaskDelayFunction(&OSWrappers::taskDelay);
    hal.setIdleLine(620); // the beam in the porch: bands are painted at once
    ASSERT_TRUE(hal.setFrameRefreshStrategy(HAL::REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL));
    hal.lockDMAToFrontPorch(true);
    lcd.setForwardToHAL(true);
    dma.setAutoRun(true);

    BlockScreen screen;
    app.setScreen(&screen);
    app.requestRedraw();
    hal.runFrame(); // warm-up: first-use statics of the test environment
    ASSERT_EQ(hal.pixel(0, 0), 0x001F);
    ASSERT_EQ(hal.pixel(120, 120), 0xF800);

    touch.script({fingerAt(120, 120), fingerAt(150, 130), fingerAt(200, 160), fingerAt(260, 200), noFinger()});
    allocationsWhileArmed = 0;
    armed = true;
    for (int i = 0; i < 6; ++i) {
        hal.runFrame();
        hal.setScanLines({300, 310, 400, 5}); // later frames chase the beam as well
    }
    armed = false;

    EXPECT_EQ(allocationsWhileArmed, 0);
    EXPECT_EQ(screen.block.getX(), 240) << "the drags reached the widget";
    EXPECT_EQ(hal.pixel(250, 190), 0xF800);
    EXPECT_EQ(hal.pixel(120, 120), 0x001F) << "the old place was repainted";
    EXPECT_GT(dma.completed().size(), 2u);
    EXPECT_EQ(dma.rejectedByExecutor, 0);
}

} // namespace
} // namespace gui::testing
