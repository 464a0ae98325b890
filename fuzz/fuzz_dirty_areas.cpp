// The GUI's dirty-area merge (Application::draw during a frame, Application::invalidateArea) and the
// painting at the frame's end, on arbitrary sequences of invalidated rectangles (any position and size
// whose edges a Rect can hold, on or off the display), redraw requests and frame ends. Invariants:
//   - during a frame: at most 8 areas, none empty, all on the display, and their union covers every
//     rectangle invalidated since the frame began (clipped to the display);
//   - at the frame's end the painted rectangles lie on the display and cover this frame's invalidated
//     rectangles, a redraw request, and (double buffering) the previous frame's areas.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCheck.hpp"
#include "RecordingLCD.hpp"
#include "ScriptedTouchController.hpp"
#include "SoftwareDMA.hpp"
#include "TestHAL.hpp"
#include "gui/core/Application.hpp"
#include "gui/tree/Screen.hpp"

using gui::Rect;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 600;

class FuzzApplication : public gui::Application {
public:
    FuzzApplication() { instance = this; }
    ~FuzzApplication() override { currentScreen = nullptr; }
    void setScreen(gui::Screen* s) { currentScreen = s; }
    const gui::Vector<Rect, 8>& dirty() const { return cachedDirtyAreas; }
    void reset()
    {
        cachedDirtyAreas.clear();
        lastRects.clear();
        redraw = Rect();
    }
};

class PaintedScreen : public gui::Screen {
public:
    void draw(Rect& rect) override { painted.push_back(rect); }
    std::vector<Rect> painted;
};

struct Box {
    int32_t x0, y0, x1, y1; // half-open
};

// True when the union of `cover` contains `r` (by cutting r around each covering box in turn).
bool covered(const Box& r, const std::vector<Box>& cover, size_t from = 0)
{
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return true;
    for (size_t i = from; i < cover.size(); ++i) {
        const Box& c = cover[i];
        if (c.x0 >= r.x1 || c.x1 <= r.x0 || c.y0 >= r.y1 || c.y1 <= r.y0) continue;
        // The parts of r outside c: above, below, left, right; each must be covered by the rest.
        const Box parts[4] = {{r.x0, r.y0, r.x1, c.y0 > r.y0 ? c.y0 : r.y0},
                              {r.x0, c.y1 < r.y1 ? c.y1 : r.y1, r.x1, r.y1},
                              {r.x0, c.y0 > r.y0 ? c.y0 : r.y0, c.x0 > r.x0 ? c.x0 : r.x0, c.y1 < r.y1 ? c.y1 : r.y1},
                              {c.x1 < r.x1 ? c.x1 : r.x1, c.y0 > r.y0 ? c.y0 : r.y0, r.x1, c.y1 < r.y1 ? c.y1 : r.y1}};
        for (const Box& p : parts) {
            if (!covered(p, cover, i + 1)) return false;
        }
        return true;
    }
    return false;
}

Box boxOf(const Rect& r) { return {r.x, r.y, int32_t(r.x) + r.width, int32_t(r.y) + r.height}; }

// The rectangle clipped to the display, computed in 32 bits.
Box onDisplay(const Box& b)
{
    Box c{b.x0 > 0 ? b.x0 : 0, b.y0 > 0 ? b.y0 : 0, b.x1 < kWidth ? b.x1 : kWidth, b.y1 < kHeight ? b.y1 : kHeight};
    if (c.x0 >= c.x1 || c.y0 >= c.y1) return {0, 0, 0, 0};
    return c;
}

bool onTheDisplay(const Rect& r)
{
    return !r.isEmpty() && r.x >= 0 && r.y >= 0 && int32_t(r.x) + r.width <= kWidth && int32_t(r.y) + r.height <= kHeight;
}

struct World {
    gui::testing::SoftwareDMA dma;
    gui::testing::RecordingLCD lcd;
    gui::testing::ScriptedTouchController touch;
    gui::testing::TestHAL hal{dma, lcd, touch, kWidth, kHeight};
    FuzzApplication app;
    PaintedScreen screen;
    World() { app.setScreen(&screen); }
};

// Any rectangle whose right and bottom edges an int16_t holds.
Rect anyRect(FuzzedDataProvider& data)
{
    if (data.ConsumeBool()) {
        const int16_t x = data.ConsumeIntegralInRange<int16_t>(-100, kWidth + 100);
        const int16_t y = data.ConsumeIntegralInRange<int16_t>(-100, kHeight + 100);
        const int16_t w = data.ConsumeIntegralInRange<int16_t>(-2, kWidth + 200);
        const int16_t h = data.ConsumeIntegralInRange<int16_t>(-2, kHeight + 200);
        return Rect(x, y, w, h);
    }
    const int16_t x = data.ConsumeIntegral<int16_t>();
    const int16_t y = data.ConsumeIntegral<int16_t>();
    const int16_t w = data.ConsumeIntegralInRange<int16_t>(-1, int16_t(INT16_MAX - (x > 0 ? x : 0)));
    const int16_t h = data.ConsumeIntegralInRange<int16_t>(-1, int16_t(INT16_MAX - (y > 0 ? y : 0)));
    return Rect(x, y, w, h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static World* world = new World; // one frame buffer for every input
    World& w = *world;
    FuzzedDataProvider data(bytes, size);
    w.app.reset();
    gui::HAL::USE_DOUBLE_BUFFERING = data.ConsumeBool();
    w.hal.setFrameRefreshStrategy(data.ConsumeBool() ? gui::HAL::REFRESH_STRATEGY_PARTIAL_FRAMEBUFFER
                                                     : gui::HAL::REFRESH_STRATEGY_DEFAULT);
    w.app.cacheDrawOperations(true);

    std::vector<Box> invalidated;     // this frame's, clipped
    std::vector<Box> previousAreas;   // the previous frame's merged areas
    bool redrawRequested = false;
    while (data.remaining_bytes() > 0) {
        const uint8_t op = data.ConsumeIntegralInRange<uint8_t>(0, 15);
        if (op < 12) {
            Rect r = anyRect(data);
            const Box clipped = onDisplay(boxOf(r));
            if (op < 10) {
                w.app.draw(r); // the path of every widget's invalidation; clips r
            } else {
                r = Rect(static_cast<int16_t>(clipped.x0), static_cast<int16_t>(clipped.y0),
                         static_cast<int16_t>(clipped.x1 - clipped.x0), static_cast<int16_t>(clipped.y1 - clipped.y0));
                w.app.invalidateArea(r);
            }
            invalidated.push_back(clipped);
        } else if (op == 12) {
            w.app.requestRedraw();
            redrawRequested = true;
        } else {
            // The frame ends: paint, then a new frame begins.
            std::vector<Box> areas;
            for (uint16_t i = 0; i < w.app.dirty().size(); ++i) areas.push_back(boxOf(w.app.dirty()[i]));
            w.screen.painted.clear();
            w.app.cacheDrawOperations(false);
            std::vector<Box> painted;
            for (const Rect& p : w.screen.painted) {
                FUZZ_CHECK(onTheDisplay(p), "painted (%d, %d, %d, %d) off the display", p.x, p.y, p.width, p.height);
                painted.push_back(boxOf(p));
            }
            for (const Box& b : invalidated) {
                FUZZ_CHECK(covered(b, painted), "invalidated [%d,%d)x[%d,%d) not painted", b.x0, b.x1, b.y0, b.y1);
            }
            if (redrawRequested) {
                FUZZ_CHECK(covered({0, 0, kWidth, kHeight}, painted), "redraw request not painted");
            }
            if (gui::HAL::USE_DOUBLE_BUFFERING && (!areas.empty() || redrawRequested)) {
                for (const Box& b : previousAreas) {
                    FUZZ_CHECK(covered(b, painted), "previous frame's [%d,%d)x[%d,%d) not painted", b.x0, b.x1, b.y0,
                               b.y1);
                }
            }
            // What this frame painted of its own is what the next one repaints into the other buffer.
            if (!areas.empty() || redrawRequested) {
                previousAreas = areas;
                if (redrawRequested) previousAreas.push_back({0, 0, kWidth, kHeight});
            }
            invalidated.clear();
            redrawRequested = false;
            w.app.cacheDrawOperations(true);
            continue;
        }
        const gui::Vector<Rect, 8>& dirty = w.app.dirty();
        FUZZ_CHECK(dirty.size() <= 8, "%u areas", unsigned(dirty.size()));
        std::vector<Box> areas;
        for (uint16_t i = 0; i < dirty.size(); ++i) {
            const Rect& a = dirty[i];
            FUZZ_CHECK(onTheDisplay(a), "area (%d, %d, %d, %d) off the display or empty", a.x, a.y, a.width, a.height);
            areas.push_back(boxOf(a));
        }
        for (const Box& b : invalidated) {
            FUZZ_CHECK(covered(b, areas), "invalidated [%d,%d)x[%d,%d) not covered by the areas", b.x0, b.x1, b.y0, b.y1);
        }
    }
    return 0;
}
