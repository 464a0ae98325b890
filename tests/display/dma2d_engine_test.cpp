// The DMA2D pixel pipeline on its own: register decoding, pixel formats, blending, offsets and the
// refusals, with hand-computed pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FakeBusMemory.hpp"
#include "dma2d_engine.hpp"

using namespace twin::dma2d;
using display_test::FakeBusMemory;

namespace {

// Both bases are word aligned, so the refusal cases can break one alignment rule at a time by
// adding 1 or 2.
constexpr uint32_t kSrc = 0x08001000;
constexpr uint32_t kDst = 0xD0000000;

uint32_t modeBits(Mode m) { return uint32_t(m) << CR_MODE_SHIFT; }
// The alpha is widened to unsigned before the shift, so a value of 128 or more cannot land in the
// sign bit of a promoted int.
uint32_t layerBits(uint32_t cm, uint32_t am = AM_NO_MODIF, uint8_t alpha = 0)
{
    return cm | (am << PFCCR_AM_SHIFT) | (uint32_t(alpha) << PFCCR_ALPHA_SHIFT);
}
// Pixels per line go in the upper half and the line count in the lower: nlr(3, 2) is 0x00030002.
// Nothing is masked, so a line count above 0xFFFF would spill into the pixel count.
uint32_t nlr(uint32_t pixels, uint32_t lines) { return (pixels << 16) | lines; }

// The index counts pixels, not bytes. Building the value from bytes, low one first, keeps the
// host's byte order out of the result: bytes 0x00, 0xF8 read as 0xF800.
uint16_t pix16(const std::vector<uint8_t>& m, size_t i) { return uint16_t(m[2 * i] | (m[2 * i + 1] << 8)); }
void put16(std::vector<uint8_t>& m, size_t i, uint16_t v)
{
    m[2 * i] = uint8_t(v);
    m[2 * i + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& m, size_t i, uint32_t v)
{
    for (int b = 0; b < 4; ++b) {
        m[4 * i + b] = uint8_t(v >> (8 * b));
    }
}

// Gives back the first status that is not Ok. If prepare refuses the registers no line runs; if a
// line fails, the later ones are skipped but what earlier lines wrote stays in `mem`.
Transfer::Status runAll(const Registers& regs, FakeBusMemory& mem)
{
    Transfer t;
    auto s = t.prepare(regs);
    for (uint32_t l = 0; s == Transfer::Status::Ok && l < t.lines(); ++l) {
        s = t.runLine(mem, l);
    }
    return s;
}

// One foreground pixel blended over one RGB565 destination pixel, in place.
uint16_t blendOne(uint32_t fgCm, uint32_t fgRaw, uint32_t am, uint8_t alpha, uint16_t dst, uint32_t colr = 0)
{
    FakeBusMemory mem;
    auto& src = mem.region(kSrc, 4);
    // All four bytes are stored whatever the format, low byte first, so a narrower format finds
    // its pixel in the low bits of `fgRaw`: for A4 the raw value 0x08 puts nibble 8 at pixel 0.
    for (int b = 0; b < 4; ++b) {
        src[b] = uint8_t(fgRaw >> (8 * b));
    }
    put16(mem.region(kDst, 2), 0, dst);
    Registers r;
    r[CR] = modeBits(Mode::M2M_BLEND);
    r[FGMAR] = kSrc;
    r[FGPFCCR] = layerBits(fgCm, am, alpha);
    r[FGCOLR] = colr;
    // Background and output share one address, so the old pixel has to be read before the result
    // replaces it.
    r[BGMAR] = kDst;
    r[BGPFCCR] = layerBits(CM_RGB565);
    r[OMAR] = kDst;
    r[OPFCCR] = CM_RGB565;
    r[NLR] = nlr(1, 1);
    // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning void.
    EXPECT_EQ(runAll(r, mem), Transfer::Status::Ok);
    return pix16(mem.at(kDst), 0);
}

} // namespace

// The rows fill this by position, so the field order matters. `colr` counts for the alpha-only
// formats A8 and A4, which carry no colour of their own; `alpha` has no effect under AM_NO_MODIF,
// where the rows pass 0 and an opaque pixel still replaces the destination.
struct BlendCase {
    const char* what;
    uint32_t fgCm;
    uint32_t fgRaw;
    uint32_t alphaMode;
    uint8_t alpha;
    uint16_t dst;
    uint32_t colr;
    uint16_t expected;
};

class Dma2dBlend : public testing::TestWithParam<BlendCase> {};

TEST_P(Dma2dBlend, GivesThePaintersPixel)
{
    const auto& c = GetParam();
    EXPECT_EQ(blendOne(c.fgCm, c.fgRaw, c.alphaMode, c.alpha, c.dst, c.colr), c.expected) << c.what;
}

// RGB565 widens with its low bits zero, so white is F8 FC F8. At alpha 128 red gives 248 x 128 /
// 255 = 124, narrowed to 15, and green 252 x 128 / 255 = 126, narrowed to 31: 0x7BEF. An ARGB8888
// white is a full 255 and gives 128 in each channel, hence 0x8410. An A4 nibble is scaled by 17,
// so 8 becomes alpha 136 and 15 becomes 255.
INSTANTIATE_TEST_SUITE_P(
    HandComputed, Dma2dBlend,
    testing::Values(
        BlendCase{"white 565 over black at 128", CM_RGB565, 0xFFFF, AM_REPLACE, 128, 0x0000, 0, 0x7BEF},
        BlendCase{"black 565 over white at 128", CM_RGB565, 0x0000, AM_REPLACE, 128, 0xFFFF, 0, 0x7BEF},
        BlendCase{"opaque argb pixel converted", CM_ARGB8888, 0xFF108CB8, AM_NO_MODIF, 0, 0x1234, 0, 0x1477},
        BlendCase{"half-alpha argb pixel over black", CM_ARGB8888, 0x80FFFFFF, AM_NO_MODIF, 0, 0x0000, 0, 0x8410},
        BlendCase{"opaque argb pixel combined with 128", CM_ARGB8888, 0xFFFFFFFF, AM_COMBINE, 128, 0x0000, 0, 0x8410},
        BlendCase{"transparent argb pixel leaves dst", CM_ARGB8888, 0x00FFFFFF, AM_NO_MODIF, 0, 0x1234, 0, 0x1234},
        BlendCase{"A8 full coverage gives the colour", CM_A8, 0xFF, AM_NO_MODIF, 0, 0x0000, 0xF8FCF8, 0xFFFF},
        BlendCase{"A4 nibble 8 blends at 136", CM_A4, 0x08, AM_NO_MODIF, 0, 0x0000, 0xF8FCF8, 0x8430},
        BlendCase{"A4 nibble 15 at global 128", CM_A4, 0x0F, AM_COMBINE, 128, 0x0000, 0xF8FCF8, 0x7BEF},
        BlendCase{"RGB888 source over white at 64", CM_RGB888, 0x0000FF, AM_REPLACE, 64, 0xFFFF, 0, 0xBDFF}));

TEST(Dma2dPixels, GlobalAlphaZeroKeepsAndFullReproducesEveryChannelValue)
{
    // The step is 1057, which gives 63 sources from 0x0000 to 0xFFFE instead of all 65536, as each
    // one costs two complete transfers.
    for (uint32_t v = 0; v < 0x10000; v += 0x0421) {
        const uint16_t src = uint16_t(v);
        // The complement differs from the source in every bit, so any trace of the wrong operand
        // at alpha 0 or 255 changes the result.
        const uint16_t dst = uint16_t(~v);
        EXPECT_EQ(blendOne(CM_RGB565, src, AM_REPLACE, 0, dst), dst);
        EXPECT_EQ(blendOne(CM_RGB565, src, AM_REPLACE, 255, dst), src);
    }
}

TEST(Dma2dPixels, WideningAndNarrowingRoundTripEveryRgb565Value)
{
    for (uint32_t v = 0; v < 0x10000; ++v) {
        // ASSERT stops at the first mismatch; a broken conversion would otherwise report up to
        // 65536 failures.
        ASSERT_EQ(narrow(CM_RGB565, widen(CM_RGB565, v, 0)), v);
    }
}

TEST(Dma2dTransfer, RegisterFillHonoursTheOutputOffset)
{
    FakeBusMemory mem;
    auto& fb = mem.region(kDst, 5 * 3 * 2);
    // The marker colour differs from the fill and from zero, so a pixel written outside the
    // rectangle shows up.
    for (size_t i = 0; i < 15; ++i) {
        put16(fb, i, 0x1111);
    }
    Registers r;
    r[CR] = modeBits(Mode::R2M);
    r[OPFCCR] = CM_RGB565;
    r[OCOLR] = 0xF800;
    r[OMAR] = kDst + 2 * (5 + 1); // x 1, y 1
    // Three pixels written and two skipped make the 5-pixel pitch: the first line starts at pixel
    // 6, the second at pixel 11.
    r[OOR] = 2;
    r[NLR] = nlr(3, 2);
    ASSERT_EQ(runAll(r, mem), Transfer::Status::Ok);
    const uint16_t expected[15] = {0x1111, 0x1111, 0x1111, 0x1111, 0x1111, //
                                   0x1111, 0xF800, 0xF800, 0xF800, 0x1111, //
                                   0x1111, 0xF800, 0xF800, 0xF800, 0x1111};
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(pix16(fb, i), expected[i]) << "pixel " << i;
    }
}

TEST(Dma2dTransfer, PlainCopyUsesSourceAndOutputOffsetsInPixelsOrBytes)
{
    for (bool bytes : {false, true}) {
        FakeBusMemory mem;
        auto& src = mem.region(kSrc, 4 * 2 * 2); // 4 wide, 2 lines
        for (size_t i = 0; i < 8; ++i) {
            put16(src, i, uint16_t(0x100 + i));
        }
        auto& fb = mem.region(kDst, 6 * 2 * 2);
        Registers r;
        // With CR_LOM set the offsets count bytes, so they are doubled below for 2-byte pixels and
        // both passes must move the same data.
        r[CR] = modeBits(Mode::M2M) | (bytes ? CR_LOM : 0);
        r[FGMAR] = kSrc + 2;
        r[FGOR] = bytes ? 4 : 2;
        r[FGPFCCR] = CM_RGB565;
        r[OMAR] = kDst;
        // The output pitch is 2 + 4 = 6 pixels, so the second line lands at pixel 6 and pixel 2
        // stays in the untouched gap.
        r[OOR] = bytes ? 8 : 4;
        r[NLR] = nlr(2, 2);
        ASSERT_EQ(runAll(r, mem), Transfer::Status::Ok);
        EXPECT_EQ(pix16(fb, 0), 0x101);
        EXPECT_EQ(pix16(fb, 1), 0x102);
        EXPECT_EQ(pix16(fb, 2), 0);
        EXPECT_EQ(pix16(fb, 6), 0x105);
        EXPECT_EQ(pix16(fb, 7), 0x106);
    }
}

TEST(Dma2dTransfer, A4ReadsTheLowNibbleFirstAndContinuesAcrossLines)
{
    // 3 pixels per line, no offset: line 1 starts in the middle of byte 1.
    FakeBusMemory mem;
    auto& src = mem.region(kSrc, 4);
    src[0] = 0xF0; // pixel 0 = 0, pixel 1 = 15
    src[1] = 0x0F; // pixel 2 = 15, pixel 3 (line 1, x 0) = 0
    src[2] = 0xF0; // line 1: x 1 = 0, x 2 = 15
    auto& fb = mem.region(kDst, 6 * 2);
    Registers r;
    r[CR] = modeBits(Mode::M2M_BLEND);
    r[FGMAR] = kSrc;
    r[FGPFCCR] = layerBits(CM_A4);
    r[FGCOLR] = 0xF8FCF8;
    r[BGMAR] = kDst;
    r[BGPFCCR] = CM_RGB565;
    r[OMAR] = kDst;
    r[OPFCCR] = CM_RGB565;
    r[NLR] = nlr(3, 2);
    ASSERT_EQ(runAll(r, mem), Transfer::Status::Ok);
    const uint16_t expected[6] = {0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(pix16(fb, i), expected[i]) << "pixel " << i;
    }
}

TEST(Dma2dTransfer, BlendOverTranslucentBackgroundKeepsTheUnionOfAlphas)
{
    FakeBusMemory mem;
    put32(mem.region(kSrc, 4), 0, 0x80FF0000);
    put32(mem.region(kDst, 4), 0, 0x800000FF);
    Registers r;
    r[CR] = modeBits(Mode::M2M_BLEND);
    r[FGMAR] = kSrc;
    r[FGPFCCR] = CM_ARGB8888;
    r[BGMAR] = kDst;
    r[BGPFCCR] = CM_ARGB8888;
    r[OMAR] = kDst;
    r[OPFCCR] = CM_ARGB8888;
    r[NLR] = nlr(1, 1);
    ASSERT_EQ(runAll(r, mem), Transfer::Status::Ok);
    const auto& out = mem.at(kDst);
    const uint32_t c = uint32_t(out[0]) | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24;
    EXPECT_EQ(c >> 24, 128u + 63u);       // 128 + 128 x 127 / 255, rounded down
    // Foreground and background weigh 128 to 63 here, so red must exceed blue. Only the order is
    // checked, which leaves the rounding of the division open.
    EXPECT_GT((c >> 16) & 0xFF, c & 0xFF); // the foreground dominates
}

// `edit` is a plain function pointer, so the lambdas in the table must capture nothing.
struct RefusalCase {
    const char* what;
    void (*edit)(Registers&);
};

class Dma2dRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Dma2dRefusal, IsAConfigurationError)
{
    Registers r;
    r[CR] = modeBits(Mode::M2M_BLEND);
    r[FGMAR] = kSrc;
    r[FGPFCCR] = CM_ARGB8888;
    r[BGMAR] = kDst;
    r[BGPFCCR] = CM_RGB565;
    r[OMAR] = kDst;
    r[OPFCCR] = CM_RGB565;
    r[NLR] = nlr(4, 4);
    Transfer t;
    // Without this check a baseline that was itself refused would let every case pass for the
    // wrong reason. The same Transfer is then prepared again, so the earlier Ok must not carry
    // over.
    ASSERT_EQ(t.prepare(r), Transfer::Status::Ok) << "baseline";
    GetParam().edit(r);
    EXPECT_EQ(t.prepare(r), Transfer::Status::ConfigError) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    BadRegisters, Dma2dRefusal,
    testing::Values(RefusalCase{"reserved mode", [](Registers& r) { r[CR] = 6u << CR_MODE_SHIFT; }},
                    RefusalCase{"no lines", [](Registers& r) { r[NLR] = nlr(4, 0); }},
                    RefusalCase{"no pixels", [](Registers& r) { r[NLR] = nlr(0, 4); }},
                    RefusalCase{"output mode 5", [](Registers& r) { r[OPFCCR] = 5; }},
                    RefusalCase{"background YCbCr", [](Registers& r) { r[BGPFCCR] = CM_YCBCR; }},
                    RefusalCase{"reserved alpha mode", [](Registers& r) { r[FGPFCCR] |= 3u << PFCCR_AM_SHIFT; }},
                    RefusalCase{"ARGB8888 source not word aligned", [](Registers& r) { r[FGMAR] = kSrc + 2; }},
                    RefusalCase{"RGB565 output on an odd address", [](Registers& r) { r[OMAR] = kDst + 1; }}));

TEST(Dma2dTransfer, UnmappedOutputIsABusErrorAndWritesNothing)
{
    FakeBusMemory mem;
    auto& fb = mem.region(kDst, 8);
    Registers r;
    r[CR] = modeBits(Mode::R2M);
    r[OPFCCR] = CM_RGB565;
    r[OCOLR] = 0xFFFF;
    r[OMAR] = kDst + 4; // second pixel line runs past the region
    r[OOR] = 0;
    r[NLR] = nlr(2, 2);
    EXPECT_EQ(runAll(r, mem), Transfer::Status::BusError);
    // Pixel 0 lies before the output address, so it keeps its initial zero.
    EXPECT_EQ(pix16(fb, 0), 0);
    EXPECT_EQ(pix16(fb, 2), 0xFFFF); // the first line went out before the fault
}

// What each line puts on the bus, which the SDRAM's time is computed from: every input the mode reads,
// then the output, with the line offsets and the 4-bit formats' half bytes.
TEST(Dma2dTransfer, LineStreamsAreWhatTheModeMoves)
{
    struct Case {
        const char* name;
        Mode mode;
        uint32_t fgCm, fgOffset, outOffset;
        uint32_t line;
        std::vector<Transfer::Stream> expected;
    };
    // Set apart from the output so that swapped background and output streams cannot compare
    // equal. No memory is needed behind these addresses, since the streams are worked out without
    // running a line.
    constexpr uint32_t kBg = kDst + 0x100;
    const Case cases[] = {
        {"fill", Mode::R2M, CM_RGB565, 0, 924, 2, {{kDst + 2 * 2048, 200, 16, true}}},
        {"copy", Mode::M2M, CM_RGB565, 0, 924, 1, {{kSrc + 200, 200, 16, false}, {kDst + 2048, 200, 16, true}}},
        {"copy with offsets", Mode::M2M, CM_RGB565, 4, 0, 3, {{kSrc + 3 * 208, 200, 16, false}, {kDst + 600, 200, 16, true}}},
        {"A4 blend, odd line", Mode::M2M_BLEND, CM_A4, 1, 924, 1,
         {{kSrc + 50, 51, 4, false}, {kBg + 2048, 200, 16, false}, {kDst + 2048, 200, 16, true}}},
        {"A4 blend, line 2", Mode::M2M_BLEND, CM_A4, 1, 924, 2,
         {{kSrc + 101, 50, 4, false}, {kBg + 4096, 200, 16, false}, {kDst + 4096, 200, 16, true}}},
        {"fixed foreground", Mode::BLEND_FIXED_FG, CM_RGB565, 0, 924, 0, {{kBg, 200, 16, false}, {kDst, 200, 16, true}}},
    };
    for (const Case& c : cases) {
        Registers r;
        r[CR] = modeBits(c.mode);
        r[FGMAR] = kSrc;
        r[FGOR] = c.fgOffset;
        r[FGPFCCR] = c.fgCm;
        r[BGMAR] = kBg;
        r[BGOR] = 924;
        r[BGPFCCR] = CM_RGB565;
        r[OPFCCR] = CM_RGB565;
        r[OMAR] = kDst;
        r[OOR] = c.outOffset;
        r[NLR] = nlr(100, 4);
        Transfer t;
        ASSERT_EQ(t.prepare(r), Transfer::Status::Ok) << c.name;
        // Three entries cover the fullest case: foreground, background and output.
        Transfer::Stream got[3];
        const uint32_t n = t.lineStreams(c.line, got);
        // Must be fatal, because the loop below indexes `expected` up to `n`.
        ASSERT_EQ(n, c.expected.size()) << c.name;
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(got[i].address, c.expected[i].address) << c.name << " stream " << i;
            EXPECT_EQ(got[i].bytes, c.expected[i].bytes) << c.name << " stream " << i;
            EXPECT_EQ(got[i].bits, c.expected[i].bits) << c.name << " stream " << i;
            EXPECT_EQ(got[i].write, c.expected[i].write) << c.name << " stream " << i;
        }
    }
}
