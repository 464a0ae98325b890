// Speed of the painter's processor paths, in pixels per second: ARGB8888 blending (the button artwork),
// filling with alpha, and blending anti-aliased 4-bit glyphs. The blit engine offers nothing here, so
// every request runs on the processor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BitmapDatabase.hpp"
#include "gui/common/Assert.hpp"
#include "gui/core/GPIO.hpp"
#include "gui/core/HAL.hpp"
#include "gui/core/OSWrappers.hpp"
#include "gui/render/LCD16bpp.hpp"
#include "gui/text/Font.hpp"

// What the platform supplies to the GUI in other worlds.
namespace gui {
// A failed assertion ends the process, so a run that broke one reports no further figures.
void assertionFailed(const char* condition, const char* file, int line, const char* function)
{
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, condition);
    std::abort();
}
// Both return at once, so no time spent in them can enter the measurements.
void OSWrappers::waitHint() {}
void OSWrappers::taskDelay(uint16_t) {}
void GPIO::init() {}
void GPIO::set(GPIO_ID) {}
void GPIO::clear(GPIO_ID) {}
void GPIO::toggle(GPIO_ID) {}
bool GPIO::get(GPIO_ID)
{
    return false;
}
} // namespace gui

namespace {

// A blit engine that can do nothing: every request is the processor's.
class NoEngine : public gui::DMA_Interface {
public:
    // The base constructor runs before q exists, so it can be handed the reference but must not
    // use the queue yet. slots is declared before q and is therefore built before the queue
    // receives it; keep that order.
    NoEngine() : DMA_Interface(q), q(slots, 4) { setAllowed(true); }
    // An empty capability mask: no operation is offered to the painter.
    gui::BlitOperations getBlitCaps() override { return static_cast<gui::BlitOperations>(0); }
    void signalDMAInterrupt() override {}

protected:
    void setupDataCopy(const gui::BlitOp&) override {}
    void setupDataFill(const gui::BlitOp&) override {}

private:
    gui::BlitOp slots[4];
    gui::LockFreeDMA_Queue q;
};

class NoTouch : public gui::TouchController {
public:
    void init() override {}
    bool sampleTouch(int32_t&, int32_t&) override { return false; }
};

// The frame buffer is an ordinary vector owned by this object, so the painter's output goes to
// memory and no display is involved.
class MemoryHAL : public gui::HAL {
public:
    MemoryHAL(gui::DMA_Interface& d, gui::LCD& l, gui::TouchController& t)
        : HAL(d, l, t, 1024, 600), pixels(1024 * 600, 0x6219)
    {
        gui::OSWrappers::initialize();
        setFrameBufferStartAddresses(pixels.data(), nullptr, nullptr);
    }
    // The method is const but callers need a writable buffer, hence the cast; the vector itself is
    // not a const object.
    uint16_t* getTFTFrameBuffer() const override { return const_cast<uint16_t*>(pixels.data()); }
    void setTFTFrameBuffer(uint16_t*) override {}
    void configureInterrupts() override {}
    void enableInterrupts() override {}
    void disableInterrupts() override {}
    void enableLCDControllerInterrupt() override {}

private:
    std::vector<uint16_t> pixels;
};

// hal holds on to the three members above it, so they must stay declared before it: members are
// built in declaration order and destroyed in reverse.
struct Bench {
    NoEngine dma;
    gui::LCD16bpp lcd;
    NoTouch touch;
    MemoryHAL hal{dma, lcd, touch};
    Bench()
    {
        gui::Bitmap::registerBitmapDatabase(BitmapDatabase::getInstance(), BitmapDatabase::getInstanceSize());
    }
};

// Built on the first call and shared by the benchmarks, so each one draws over what earlier ones
// left in the buffer.
Bench& bench()
{
    static Bench b;
    return b;
}

void Argb8888Blend(benchmark::State& state)
{
    // Comes before the Bitmap below, because the first call registers the database that its id
    // refers to.
    Bench& b = bench();
    const uint8_t alpha = static_cast<uint8_t>(state.range(0));
    const gui::Bitmap button(BITMAP_BLUE_BUTTONS_ROUND_LARGE_ID);
    const gui::Rect part(0, 0, static_cast<int16_t>(button.getWidth()), static_cast<int16_t>(button.getHeight()));
    for (auto _ : state) {
        b.lcd.drawPartialBitmap(button, 300, 400, part, alpha);
        // Makes the compiler treat the pixels as read by someone, so that the drawing cannot be
        // optimised away.
        benchmark::ClobberMemory();
    }
    // One item is one pixel, which turns the reported items per second into pixels per second.
    state.SetItemsProcessed(state.iterations() * part.width * part.height);
}
BENCHMARK(Argb8888Blend)->Arg(255)->Arg(128);

void AlphaFill(benchmark::State& state)
{
    Bench& b = bench();
    const gui::Rect r(100, 100, 400, 200);
    for (auto _ : state) {
        b.lcd.fillRect(r, 0xFFFF, static_cast<uint8_t>(state.range(0)));
        benchmark::ClobberMemory();
    }
    // 400 x 200 gives 80000 pixels per iteration.
    state.SetItemsProcessed(state.iterations() * r.width * r.height);
}
BENCHMARK(AlphaFill)->Arg(128)->Arg(255);

// A 40-pixel-font-sized glyph: about half its pixels empty, a quarter fully covered, the rest edges.
void GlyphBlend(benchmark::State& state)
{
    Bench& b = bench();
    // Two pixels share a byte and an odd width rounds up: 28 pixels take 14 bytes, so the glyph
    // has 14 x 30 = 420 bytes.
    const int w = 28, h = 30, rowBytes = (w + 1) / 2;
    std::vector<uint8_t> data(static_cast<size_t>(rowBytes) * h);
    uint32_t s = 12345;
    for (uint8_t& byte : data) {
        uint8_t v = 0;
        for (int n = 0; n < 2; n++) {
            // A fixed seed and unsigned wrap-around give the same glyph on every run, which keeps
            // results comparable.
            s = s * 1103515245u + 12345u;
            const uint32_t k = (s >> 16) % 8;
            // k runs from 0 to 7: 0 to 3 give an empty pixel, 4 and 5 full coverage 15, 6 and 7 a
            // value from 0 to 14. The first pixel goes into the low four bits, the second into the
            // high four.
            v |= static_cast<uint8_t>((k < 4 ? 0 : k < 6 ? 15 : (s >> 8) % 15) << (4 * n));
        }
        byte = v;
    }
    gui::GlyphNode g{};
    g._width = w;
    g._height = h;
    g._top = h;
    g._advance = w + 2;
    const gui::Rect area(200, 200, 400, 60);
    const uint8_t alpha = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        b.lcd.drawGlyph(nullptr, area, 10, 5, 0, 0, gui::Rect(0, 0, 400, 60), &g, data.data(), 1, 0x0000, 4, alpha,
                        gui::TEXT_ROTATE_0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(GlyphBlend)->Arg(255)->Arg(128);

} // namespace

BENCHMARK_MAIN();
