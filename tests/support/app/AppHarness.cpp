#include "AppHarness.hpp"

#include <algorithm>
#include <cstring>

#include "ApplicationFontProvider.hpp"
#include "BitmapDatabase.hpp"
#include "FrontendHeap.hpp"
#include "SoftwareDMA.hpp"
#include "TestHAL.hpp"
#include "WaitHint.hpp"
#include "gui/core/Application.hpp"
#include "gui/render/Bitmap.hpp"
#include "gui/render/LCD16bpp.hpp"
#include "gui/text/FontManager.hpp"
#include "gui/text/Texts.hpp"
#include "gui/text/TypedText.hpp"

namespace harness {

bool Finger::sampleTouch(int32_t& x, int32_t& y)
{
    if (isDown) {
        x = fx;
        y = fy;
    }
    return isDown;
}

namespace {
// The heap's constructor is kept from everyone but derived classes: the board has exactly one, built
// by getInstance(); the harness builds its own so that each run starts fresh.
struct HarnessHeap : FrontendHeap {
    HarnessHeap() : FrontendHeap() {}
};

// The tables must be registered before the application exists: its constructor selects the language,
// and the screen asks bitmaps and fonts for sizes.
bool registerTables(gui::Texts& texts, ApplicationFontProvider& fonts)
{
    gui::Bitmap::registerBitmapDatabase(BitmapDatabase::getInstance(), BitmapDatabase::getInstanceSize(), nullptr, 0, 0);
    gui::TypedText::registerTexts(&texts);
    gui::Texts::setLanguage(0);
    gui::FontManager::setFontProvider(&fonts);
    return true;
}
} // namespace

struct Harness::Parts {
    explicit Parts(gui::TouchController& touch) : hal(dma, lcd, touch, WIDTH, HEIGHT) {}

    gui::testing::SoftwareDMA dma;
    gui::LCD16bpp lcd;
    gui::testing::TestHAL hal;
    gui::Texts texts;
    ApplicationFontProvider fonts;
    bool registered = registerTables(texts, fonts);
    HarnessHeap heap;
};

Harness::Harness() : parts(std::make_unique<Parts>(touch))
{
    gui::testing::TestHAL& hal = parts->hal;
    // The board's set-up: the application listens to the frame loop, areas are painted behind the scan
    // line, and the blit engine runs only while the display is outside its visible area.
    hal.initialize();
    hal.registerEventListener(parts->heap.app);
    hal.setFrameRefreshStrategy(gui::HAL::REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL);
    hal.lockDMAToFrontPorch(true);
    parts->dma.setAutoRun(true);
}

Harness::~Harness()
{
    // The application goes before the HAL, as the tables' users go before the tables.
    parts.reset();
    gui::Bitmap::resetForTest();
}

const FrameStats& Harness::frame()
{
    gui::testing::resetWaitCounters();
    const std::vector<uint16_t> before = snapshot();
    const size_t opsBefore = parts->dma.completed().size();

    parts->hal.runFrame();

    stats = FrameStats();
    const std::vector<gui::BlitOp>& ops = parts->dma.completed();
    for (size_t i = opsBefore; i < ops.size(); i++) {
        stats.blitOps++;
        stats.blitPixels += static_cast<uint64_t>(ops[i].nSteps) * ops[i].nLoops;
    }
    const gui::Vector<gui::Rect, 8>& areas = parts->heap.app.getCachedDirtyAreas();
    for (uint16_t i = 0; i < areas.size(); i++) {
        stats.dirtyAreas++;
        stats.dirtyPixels += static_cast<uint64_t>(areas[i].width) * static_cast<uint64_t>(areas[i].height);
    }
    const uint16_t* now = pixels();
    for (size_t i = 0; i < before.size(); i++) {
        stats.changedPixels += before[i] != now[i] ? 1 : 0;
    }
    return stats;
}

void Harness::frames(int n)
{
    for (int i = 0; i < n; i++) {
        frame();
    }
}

const uint16_t* Harness::pixels() const
{
    return parts->hal.frameBufferStart();
}

std::vector<uint16_t> Harness::snapshot() const
{
    const uint16_t* p = pixels();
    return std::vector<uint16_t>(p, p + static_cast<size_t>(WIDTH) * HEIGHT);
}

std::vector<uint16_t> Harness::fullRepaint(uint16_t poison)
{
    const std::vector<uint16_t> saved = snapshot();
    uint16_t* fb = parts->hal.frameBufferStart();
    std::fill(fb, fb + saved.size(), poison);

    gui::testing::resetWaitCounters();
    // Outside a frame the collection is closed, so this paints at once.
    parts->heap.app.draw();
    parts->hal.flushDMA();

    std::vector<uint16_t> result = snapshot();
    std::copy(saved.begin(), saved.end(), fb);
    return result;
}

screenView* Harness::view() const
{
    return static_cast<screenView*>(gui::Application::getCurrentScreen());
}

FrontendApplication& Harness::application()
{
    return parts->heap.app;
}

FrontendHeap& Harness::heap()
{
    return parts->heap;
}

} // namespace harness
