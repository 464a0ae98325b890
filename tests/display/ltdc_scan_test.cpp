// The LTDC's timing and line composition on their own.
#include <gtest/gtest.h>

#include "FakeBusMemory.hpp"
#include "ltdc_scan.hpp"

using namespace twin::ltdc;
using display_test::FakeBusMemory;

namespace {

// The panel's timing as the board programs it: sync 30/10, back porch 46/23, active 1024 x 600,
// front porch 6/22, accumulated and minus one as the registers take them.
Timing boardTiming()
{
    return Timing::decode((29u << 16) | 9, (75u << 16) | 32, (1099u << 16) | 632, (1105u << 16) | 654);
}

uint32_t layerRegs[kLayerSize / 4];

// A full-screen layer block for `format` at `address`, pitch in bytes.
Layer fullLayer(uint32_t format, uint32_t address, uint32_t bpp, uint8_t constAlpha, uint32_t bf1 = 4, uint32_t bf2 = 5)
{
    const Timing t = boardTiming();
    std::fill(std::begin(layerRegs), std::end(layerRegs), 0);
    layerRegs[LCR / 4] = LCR_LEN;
    layerRegs[WHPCR / 4] = ((1024 + t.ahbp) << 16) | (t.ahbp + 1);
    layerRegs[WVPCR / 4] = ((600 + t.avbp) << 16) | (t.avbp + 1);
    layerRegs[PFCR / 4] = format;
    layerRegs[CACR / 4] = constAlpha;
    layerRegs[BFCR / 4] = (bf1 << 8) | bf2;
    layerRegs[CFBAR / 4] = address;
    layerRegs[CFBLR / 4] = ((1024 * bpp) << 16) | (1024 * bpp + 7);
    layerRegs[CFBLNR / 4] = 600;
    return Layer::decode(layerRegs);
}

} // namespace

TEST(LtdcTiming, BoardRegistersGiveThePanelGeometryAndRefreshRate)
{
    const Timing t = boardTiming();
    EXPECT_EQ(t.clocksPerLine(), 1106u);
    EXPECT_EQ(t.linesPerFrame(), 655u);
    EXPECT_EQ(t.activeWidth(), 1024u);
    EXPECT_EQ(t.activeHeight(), 600u);
    EXPECT_EQ(t.firstVisibleLine(), 33u);
    EXPECT_FALSE(t.visible(32));
    EXPECT_TRUE(t.visible(33));
    EXPECT_TRUE(t.visible(632));
    EXPECT_FALSE(t.visible(633));
    EXPECT_NEAR(t.refreshHz(22e6), 30.37, 0.01);
}

TEST(LtdcTiming, BeamPositionFollowsThePixelClockCount)
{
    const Timing t = boardTiming();
    const uint64_t frame = 1106ull * 655;
    struct Case {
        uint64_t clocks;
        uint32_t line, pixel;
        uint64_t frames;
    } cases[] = {{0, 0, 0, 0}, {1105, 0, 1105, 0}, {1106, 1, 0, 0}, {31 * 1106 + 5, 31, 5, 0},
                 {frame - 1, 654, 1105, 0}, {frame, 0, 0, 1}, {3 * frame + 631 * 1106, 631, 0, 3}};
    for (const auto& c : cases) {
        const Beam b = beamAt(t, c.clocks);
        EXPECT_EQ(b.line, c.line) << c.clocks;
        EXPECT_EQ(b.pixel, c.pixel) << c.clocks;
        EXPECT_EQ(b.frame, c.frames) << c.clocks;
    }
}

TEST(LtdcCompose, OpaqueRgb565LayerShowsMemoryWidenedToFullRange)
{
    FakeBusMemory mem;
    auto& fb = mem.region(0xD0000000, 1024 * 600 * 2);
    // Row 1: red at x 0, white at x 1, mid grey 0x8410 at x 1023.
    const size_t row1 = 1024;
    auto put = [&](size_t i, uint16_t v) { fb[2 * i] = uint8_t(v); fb[2 * i + 1] = uint8_t(v >> 8); };
    put(row1 + 0, 0xF800);
    put(row1 + 1, 0xFFFF);
    put(row1 + 1023, 0x8410);
    const Timing t = boardTiming();
    const Layer layers[2] = {fullLayer(PF_RGB565, 0xD0000000, 2, 255), Layer{}};
    std::vector<uint32_t> line(1024);
    bool err = false;
    composeLine(t, 0x123456, layers, 2, t.firstVisibleLine() + 1, mem, line.data(), err);
    EXPECT_FALSE(err);
    EXPECT_EQ(line[0], 0xFF0000u);
    EXPECT_EQ(line[1], 0xFFFFFFu);
    EXPECT_EQ(line[2], 0x000000u);
    EXPECT_EQ(line[1023], 0x848284u);
}

TEST(LtdcCompose, BackgroundShowsWhereNoLayerIsAndTranslucentLayersMix)
{
    FakeBusMemory mem;
    auto& top = mem.region(0xD0200000, 1024 * 600 * 4);
    // ARGB8888 layer: pixel 0 transparent, pixel 1 opaque white, pixel 2 half white.
    const uint32_t px[3] = {0x00FFFFFF, 0xFFFFFFFF, 0x80FFFFFF};
    for (int i = 0; i < 3; ++i) {
        for (int b = 0; b < 4; ++b) {
            top[4 * i + b] = uint8_t(px[i] >> (8 * b));
        }
    }
    const Timing t = boardTiming();
    Layer layers[2] = {Layer{}, fullLayer(PF_ARGB8888, 0xD0200000, 4, 255, 6, 7)};
    std::vector<uint32_t> line(1024);
    bool err = false;
    composeLine(t, 0x000000, layers, 2, t.firstVisibleLine(), mem, line.data(), err);
    EXPECT_EQ(line[0], 0x000000u);
    EXPECT_EQ(line[1], 0xFFFFFFu);
    EXPECT_EQ(line[2], 0x808080u);

    layers[1].enabled = false;
    composeLine(t, 0x00FF00, layers, 2, t.firstVisibleLine(), mem, line.data(), err);
    EXPECT_EQ(line[1], 0x00FF00u);
}

TEST(LtdcCompose, UnreadableFrameBufferShowsTheDefaultColourAndReportsIt)
{
    FakeBusMemory mem; // nothing mapped
    const Timing t = boardTiming();
    Layer layers[2] = {fullLayer(PF_RGB565, 0xD0000000, 2, 255), Layer{}};
    layers[0].defaultColor = 0xFF0000FF;
    std::vector<uint32_t> line(1024);
    bool err = false;
    composeLine(t, 0, layers, 2, t.firstVisibleLine(), mem, line.data(), err);
    EXPECT_TRUE(err);
    EXPECT_EQ(line[10], 0x0000FFu);
}

// Formats without alpha at a constant alpha of 255 cover the background under either pair of blending
// factors; past the end of the layer's line data the default colour still mixes by its own alpha, and
// a constant alpha below 255 mixes the pixels again.
TEST(LtdcCompose, OpaqueFormatsCoverWhatIsBelowUpToTheirLineDataOnly)
{
    const struct {
        uint32_t format, bpp;
        uint8_t bytes[3];
        uint32_t shown;
    } formats[] = {
        {PF_RGB565, 2, {0x00, 0xF8}, 0xFF0000u},
        {PF_RGB888, 3, {0x56, 0x34, 0x12}, 0x123456u},
        {PF_L8, 1, {0x80}, 0x808080u},
    };
    const uint32_t factors[2][2] = {{4, 5}, {6, 7}};
    const Timing t = boardTiming();
    for (const auto& f : formats) {
        for (const auto& bf : factors) {
            FakeBusMemory mem;
            auto& fb = mem.region(0xD0000000, 1024 * 600 * 3);
            for (uint32_t i = 0; i < 2 * f.bpp; ++i) {
                fb[i] = f.bytes[i % f.bpp];
            }
            Layer layers[2] = {fullLayer(f.format, 0xD0000000, f.bpp, 255, bf[0], bf[1]), Layer{}};
            layers[0].lineBytes = 2 * f.bpp; // two pixels of data, then the default colour
            layers[0].defaultColor = 0x80FFFFFFu;
            std::vector<uint32_t> line(1024);
            bool err = false;
            composeLine(t, 0x000000, layers, 2, t.firstVisibleLine(), mem, line.data(), err);
            EXPECT_FALSE(err);
            EXPECT_EQ(line[0], f.shown) << f.format;
            EXPECT_EQ(line[1], f.shown) << f.format;
            // Half-alpha white over black: with the pixel-alpha factors 128/127, else 255/0.
            EXPECT_EQ(line[2], bf[0] == 6 ? 0x808080u : 0xFFFFFFu) << f.format;

            layers[0].constAlpha = 51; // a fifth of the pixel over the background
            composeLine(t, 0x0000FF, layers, 2, t.firstVisibleLine(), mem, line.data(), err);
            const auto fifth = [](uint32_t top, uint32_t below) {
                uint32_t out = 0;
                for (int s = 0; s <= 16; s += 8) {
                    out |= ((((top >> s) & 0xFF) * 51 + ((below >> s) & 0xFF) * 204 + 127) / 255) << s;
                }
                return out;
            };
            EXPECT_EQ(line[0], fifth(f.shown, 0x0000FF)) << f.format;
        }
    }
}
