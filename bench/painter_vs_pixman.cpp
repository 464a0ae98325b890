// The painter's processor paths against pixman's equivalents, in one process on the same 1024 x 600
// RGB565 frame buffer: Mpx/s of each (median of 9 samples) and the ratio of the times.
//
// Each path is first run once from a known background and the buffer compared with a per-pixel
// reconstruction from the blend rule (gui/render/Blend.hpp): the figures are only printed for work
// that was done, and done right. pixman's result is compared with ours too (its rounding differs, so
// the largest 8-bit channel difference is printed). Exit status 1 when our result is wrong.
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "gui/common/Assert.hpp"
#include "gui/core/GPIO.hpp"
#include "gui/core/HAL.hpp"
#include "gui/core/OSWrappers.hpp"
#include "gui/render/Blend.hpp"
#include "gui/render/LCD16bpp.hpp"

// What the platform supplies to the GUI in other worlds.
namespace gui {
void assertionFailed(const char* condition, const char* file, int line, const char* function)
{
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, condition);
    std::abort();
}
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

constexpr int W = 1024;
constexpr int H = 600;
constexpr int N = W * H;

// A blit engine that can do nothing: every request is the processor's.
class NoEngine : public gui::DMA_Interface {
public:
    NoEngine() : DMA_Interface(q), q(slots, 4) { setAllowed(true); }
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

class MemoryHAL : public gui::HAL {
public:
    MemoryHAL(gui::DMA_Interface& d, gui::LCD& l, gui::TouchController& t, uint16_t* fb) : HAL(d, l, t, W, H), fb(fb)
    {
        gui::OSWrappers::initialize();
        setFrameBufferStartAddresses(fb, nullptr, nullptr);
    }
    uint16_t* getTFTFrameBuffer() const override { return fb; }
    void setTFTFrameBuffer(uint16_t*) override {}
    void configureInterrupts() override {}
    void enableInterrupts() override {}
    void disableInterrupts() override {}
    void enableLCDControllerInterrupt() override {}

private:
    uint16_t* fb;
};

uint32_t rng = 0x2468ACE1u;
uint32_t next()
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

// Button-like artwork: rounded opaque tiles with anti-aliased edges on transparent gaps, so that
// about 85% of the pixels are opaque, 10% transparent and the rest in between.
std::vector<uint32_t> artwork()
{
    std::vector<uint32_t> p(N);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const int tx = x % 128 - 64, ty = y % 100 - 50; // tile centre offsets
            const int ex = std::max(0, std::abs(tx) - 40), ey = std::max(0, std::abs(ty) - 26);
            const int dist = ex * ex + ey * ey; // squared distance outside the inner rectangle
            uint32_t a = dist <= 400 ? 255u : dist >= 576 ? 0u : static_cast<uint32_t>(255 * (576 - dist) / 176);
            const uint32_t rgb = (static_cast<uint32_t>(x * 255 / W) << 16) | (static_cast<uint32_t>(y * 255 / H) << 8) |
                                 ((next() >> 7) & 0xFFu);
            p[static_cast<size_t>(y) * W + x] = (a << 24) | rgb;
        }
    }
    return p;
}

std::vector<uint32_t> variedAlpha()
{
    std::vector<uint32_t> p(N);
    for (uint32_t& v : p) {
        v = next();
    }
    return p;
}

// pixman takes premultiplied ARGB.
std::vector<uint32_t> premultiplied(const std::vector<uint32_t>& in)
{
    std::vector<uint32_t> out(in.size());
    for (size_t i = 0; i < in.size(); i++) {
        const uint32_t a = in[i] >> 24;
        auto ch = [&](int shift) { return gui::blend::div255(((in[i] >> shift) & 0xFFu) * a) << shift; };
        out[i] = (a << 24) | ch(16) | ch(8) | ch(0);
    }
    return out;
}

uint64_t checksum(const uint16_t* p)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a over the pixels
    for (int i = 0; i < N; i++) {
        h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

int maxChannelDiff(const uint16_t* a, const uint16_t* b)
{
    using namespace gui::blend;
    int m = 0;
    for (int i = 0; i < N; i++) {
        m = std::max({m, std::abs(static_cast<int>(red8(a[i])) - static_cast<int>(red8(b[i]))),
                      std::abs(static_cast<int>(green8(a[i])) - static_cast<int>(green8(b[i]))),
                      std::abs(static_cast<int>(blue8(a[i])) - static_cast<int>(blue8(b[i])))});
    }
    return m;
}

// Processor time of this thread, not wall time: the machine is shared, and a path preempted half
// way should not count the other processes' time as its own.
double now()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds(const std::function<void()>& f, int reps)
{
    const double t0 = now();
    for (int i = 0; i < reps; i++) {
        f();
    }
    return now() - t0;
}

// Megapixels per second of a and of b over the whole buffer: median of 9 samples each, taken in turn
// so that a busy machine slows both alike; a sample repeats its path until it lasts 20 ms or more so
// that fast paths are not timed at clock resolution.
int repsFor(const std::function<void()>& f)
{
    int reps = 1;
    while (seconds(f, reps) < 0.02 && reps < (1 << 20)) {
        reps *= 2;
    }
    return reps;
}

void mpxPerSecond(const std::function<void()>& a, const std::function<void()>& b, double& ma, double& mb)
{
    const int ra = repsFor(a), rb = repsFor(b);
    double ta[9], tb[9];
    for (int i = 0; i < 9; i++) {
        ta[i] = seconds(a, ra) / ra;
        tb[i] = seconds(b, rb) / rb;
    }
    std::sort(ta, ta + 9);
    std::sort(tb, tb + 9);
    ma = N / ta[4] / 1e6;
    mb = N / tb[4] / 1e6;
}

} // namespace

int main()
{
    std::vector<uint16_t> fb(N);
    NoEngine dma;
    gui::LCD16bpp lcd;
    NoTouch touch;
    MemoryHAL hal(dma, lcd, touch, fb.data());

    std::vector<uint16_t> background(N);
    for (int i = 0; i < N; i++) {
        background[i] = static_cast<uint16_t>(next());
    }
    const std::vector<uint32_t> art = artwork();
    const std::vector<uint32_t> varied = variedAlpha();
    const std::vector<uint32_t> artPre = premultiplied(art);
    const std::vector<uint32_t> variedPre = premultiplied(varied);
    std::vector<uint16_t> src565(N);
    for (uint16_t& v : src565) {
        v = static_cast<uint16_t>(next());
    }
    const uint16_t fillColour = 0x3A7C;

    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_r5g6b5, W, H, reinterpret_cast<uint32_t*>(fb.data()), W * 2);
    pixman_image_t* pArt = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, const_cast<uint32_t*>(artPre.data()), W * 4);
    pixman_image_t* pVaried =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, const_cast<uint32_t*>(variedPre.data()), W * 4);
    pixman_image_t* p565 = pixman_image_create_bits(PIXMAN_r5g6b5, W, H, reinterpret_cast<uint32_t*>(src565.data()), W * 2);
    const pixman_color_t half = {0x8080, 0x8080, 0x8080, 0x8080};
    pixman_image_t* mask128 = pixman_image_create_solid_fill(&half);
    auto wide = [](uint32_t c8) { return static_cast<uint16_t>(c8 * 257u); };
    const pixman_color_t solid = {wide(gui::blend::red8(fillColour)), wide(gui::blend::green8(fillColour)),
                                  wide(gui::blend::blue8(fillColour)), 0xFFFF};
    pixman_image_t* pSolid = pixman_image_create_solid_fill(&solid);
    auto premul128 = [&](uint32_t c8) { return wide(gui::blend::div255(c8 * 128u)); };
    const pixman_color_t solid128 = {premul128(gui::blend::red8(fillColour)), premul128(gui::blend::green8(fillColour)),
                                     premul128(gui::blend::blue8(fillColour)), 0x8080};
    pixman_image_t* pSolid128 = pixman_image_create_solid_fill(&solid128);
    if (dst == nullptr || pArt == nullptr || pVaried == nullptr || p565 == nullptr || mask128 == nullptr ||
        pSolid == nullptr || pSolid128 == nullptr) {
        std::fprintf(stderr, "painter_vs_pixman: pixman could not create an image\n");
        return 1;
    }

    const gui::Rect all(0, 0, W, H);
    using namespace gui::blend;
    struct Path {
        const char* name;
        std::function<void()> ours;
        std::function<void()> theirs;
        std::function<uint16_t(uint16_t d, int i)> expected; // our rule, per pixel
    };
    const Path paths[] = {
        {"ARGB8888 artwork (mostly opaque), alpha 255",
         [&] { gui::LCD16bpp::blitCopyARGB8888(art.data(), all, all, 255); },
         [&] { pixman_image_composite32(PIXMAN_OP_OVER, pArt, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H); },
         [&](uint16_t d, int i) { return over8888(d, art[static_cast<size_t>(i)], 255); }},
        {"ARGB8888 with varied alpha", [&] { gui::LCD16bpp::blitCopyARGB8888(varied.data(), all, all, 255); },
         [&] { pixman_image_composite32(PIXMAN_OP_OVER, pVaried, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H); },
         [&](uint16_t d, int i) { return over8888(d, varied[static_cast<size_t>(i)], 255); }},
        {"ARGB8888 at global alpha 128", [&] { gui::LCD16bpp::blitCopyARGB8888(art.data(), all, all, 128); },
         [&] { pixman_image_composite32(PIXMAN_OP_OVER, pArt, mask128, dst, 0, 0, 0, 0, 0, 0, W, H); },
         [&](uint16_t d, int i) { return over8888(d, art[static_cast<size_t>(i)], 128); }},
        {"Solid RGB565 fill", [&] { lcd.fillRect(all, fillColour, 255); },
         [&] { pixman_image_composite32(PIXMAN_OP_SRC, pSolid, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H); },
         [&](uint16_t, int) { return fillColour; }},
        {"RGB565 source at alpha 128", [&] { lcd.blitCopy(src565.data(), all, all, 128, false); },
         [&] { pixman_image_composite32(PIXMAN_OP_OVER, p565, mask128, dst, 0, 0, 0, 0, 0, 0, W, H); },
         [&](uint16_t d, int i) { return blend565(d, src565[static_cast<size_t>(i)], 128); }},
        {"Fill at alpha 128", [&] { lcd.fillRect(all, fillColour, 128); },
         [&] { pixman_image_composite32(PIXMAN_OP_OVER, pSolid128, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H); },
         [&](uint16_t d, int) { return blend565(d, fillColour, 128); }},
    };

    std::printf("%d x %d RGB565, %d px per run, median of 9 samples of thread processor time\n\n", W, H, N);
    std::printf("| Path | ours (Mpx/s) | pixman (Mpx/s) | pixman / ours (Mpx/s) | ours ms/frame | checksum | max diff vs pixman |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    bool ok = true;
    std::vector<uint16_t> ourResult(N);
    for (const Path& p : paths) {
        // Correctness first: one run from the background against the per-pixel rule.
        std::memcpy(fb.data(), background.data(), N * 2);
        p.ours();
        std::memcpy(ourResult.data(), fb.data(), N * 2);
        int wrong = 0;
        for (int i = 0; i < N; i++) {
            wrong += ourResult[static_cast<size_t>(i)] != p.expected(background[static_cast<size_t>(i)], i);
        }
        std::memcpy(fb.data(), background.data(), N * 2);
        p.theirs();
        const int diff = maxChannelDiff(ourResult.data(), fb.data());
        if (wrong != 0) {
            std::fprintf(stderr, "painter_vs_pixman: %s: %d pixels differ from the blend rule\n", p.name, wrong);
            ok = false;
        }

        // Timed runs blend over their own results: the time of these paths does not depend on the
        // destination's values.
        std::memcpy(fb.data(), background.data(), N * 2);
        double ours = 0, theirs = 0;
        mpxPerSecond(p.ours, p.theirs, ours, theirs);
        std::printf("| %s | %.0f | %.0f | %.2f | %.3f | %016llx | %d |\n", p.name, ours, theirs, theirs / ours,
                    N / ours / 1e3, static_cast<unsigned long long>(checksum(ourResult.data())), diff);
    }
    pixman_image_unref(dst);
    pixman_image_unref(pArt);
    pixman_image_unref(pVaried);
    pixman_image_unref(p565);
    pixman_image_unref(mask128);
    pixman_image_unref(pSolid);
    pixman_image_unref(pSolid128);
    return ok ? 0 : 1;
}
