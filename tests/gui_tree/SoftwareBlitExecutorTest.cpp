/*
 * Checks a blit executor in software, mostly against pixels worked out by hand. A fixture places a
 * small destination in a guarded buffer and prepares an operation; the tests add source, format
 * and colour, run it and read back single pixels. Tables cover blended fills, ARGB copies and
 * glyph masks. The last group works on its own buffers: it runs one operation under two ways of
 * widening the constant colour and compares the results with each other instead of with fixed
 * values.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "SoftwareBlitExecutor.hpp"
#include "gui/render/Bitmap.hpp"

namespace {

using gui::BlitOp;
using gui::Bitmap;
using gui::testing::executeBlitOp;

// A 6 x 4 destination inside a 10-pixel-wide buffer whose other pixels must stay untouched.
class Executor : public ::testing::Test {
protected:
    static constexpr uint16_t STRIDE = 10;
    static constexpr uint16_t GUARD = 0x5A5A;

    Executor() : fb(STRIDE * 6, GUARD) {}

    // Starts from an RGB565 to RGB565 operation; tests then set source and colour. Keep w within 6
    // and h within 4, or the block runs into the guard border.
    BlitOp op(uint32_t operation, uint16_t w, uint16_t h, uint8_t alpha = 255)
    {
        BlitOp o;
        o.operation = operation;
        o.pDst = &fb[1 * STRIDE + 2]; // starts at (2, 1)
        o.nSteps = w;
        o.nLoops = h;
        o.dstLoopStride = STRIDE;
        o.alpha = alpha;
        o.srcFormat = Bitmap::RGB565;
        o.dstFormat = Bitmap::RGB565;
        return o;
    }
    uint16_t at(int x, int y) const { return fb[y * STRIDE + x]; }
    // Overwrites the whole 6 x 4 destination, so expectOnlyBlockTouched cannot be used after it
    // with a smaller block: the rest of the destination no longer holds GUARD.
    void setDst(uint16_t v)
    {
        for (int y = 1; y < 5; ++y) {
            for (int x = 2; x < 8; ++x) {
                fb[y * STRIDE + x] = v;
            }
        }
    }
    // Every pixel outside the w x h block at (2, 1) still holds the guard.
    void expectOnlyBlockTouched(int w, int h)
    {
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < STRIDE; ++x) {
                const bool inside = x >= 2 && x < 2 + w && y >= 1 && y < 1 + h;
                if (!inside) {
                    EXPECT_EQ(at(x, y), GUARD) << x << "," << y;
                }
            }
        }
    }

    std::vector<uint16_t> fb;
};

TEST_F(Executor, OpaqueFillCoversExactlyTheRectangle)
{
    BlitOp o = op(gui::BLIT_OP_FILL, 3, 2);
    o.color = 0xF800;
    ASSERT_TRUE(executeBlitOp(o));
    EXPECT_EQ(at(2, 1), 0xF800);
    EXPECT_EQ(at(4, 2), 0xF800);
    expectOnlyBlockTouched(3, 2);
}

// Blends checked against pixels worked out by hand with the painter's rule.
struct FillCase {
    uint16_t dst;
    uint16_t color;
    uint8_t alpha;
    uint16_t expected;
};

class BlendedFill : public Executor, public ::testing::WithParamInterface<FillCase> {};

TEST_P(BlendedFill, MatchesHandComputedPixel)
{
    const FillCase& c = GetParam();
    setDst(c.dst);
    BlitOp o = op(gui::BLIT_OP_FILL_WITH_ALPHA, 2, 2, c.alpha);
    o.color = c.color;
    ASSERT_TRUE(executeBlitOp(o));
    EXPECT_EQ(at(3, 2), c.expected);
    EXPECT_EQ(at(4, 2), c.dst); // outside the 2 x 2 fill
}

// For white, the 5-bit 31 is shifted to 248; at alpha 128 about 124 remains, and 124 >> 3 is 15.
// Green goes from 252 to 126 to 31, together 0x7BEF. At alpha 136 about 132 and 134 remain, which
// give 16 and 33, hence 0x8430.
INSTANTIATE_TEST_SUITE_P(Cases, BlendedFill,
                         ::testing::Values(FillCase{0x0000, 0xFFFF, 128, 0x7BEF}, // white over black
                                           FillCase{0xFFFF, 0x0000, 128, 0x7BEF}, // black over white
                                           FillCase{0x0000, 0x8410, 128, 0x4208},
                                           FillCase{0x1234, 0xFFFF, 0, 0x1234},   // alpha 0 keeps
                                           FillCase{0x1234, 0xABCD, 255, 0xABCD}, // alpha 255 reproduces
                                           FillCase{0x0000, 0xFFFF, 136, 0x8430}));

TEST_F(Executor, Rgb565CopyHonoursBothStrides)
{
    // The 9s pad each source row to the stride of 5. If the rows were read by width instead, the
    // second one would begin with a 9 rather than a 4.
    const uint16_t src[3 * 5] = {1, 2, 3, 9, 9, 4, 5, 6, 9, 9, 7, 8, 10, 9, 9};
    BlitOp o = op(gui::BLIT_OP_COPY, 3, 3);
    o.pSrc = src;
    o.srcLoopStride = 5;
    ASSERT_TRUE(executeBlitOp(o));
    EXPECT_EQ(at(2, 1), 1);
    EXPECT_EQ(at(4, 1), 3);
    EXPECT_EQ(at(2, 2), 4);
    EXPECT_EQ(at(4, 3), 10);
    expectOnlyBlockTouched(3, 3);
}

TEST_F(Executor, Rgb565CopyWithGlobalAlpha)
{
    setDst(0x0000);
    const uint16_t src[2] = {0xFFFF, 0xF800};
    BlitOp o = op(gui::BLIT_OP_COPY_WITH_ALPHA, 2, 1, 128);
    o.pSrc = src;
    o.srcLoopStride = 2;
    ASSERT_TRUE(executeBlitOp(o));
    EXPECT_EQ(at(2, 1), 0x7BEF);
    EXPECT_EQ(at(3, 1), 0x7800); // red 248 * 128 -> 124 -> 15
}

struct ArgbCase {
    uint32_t pixel;
    uint16_t dst;
    uint8_t globalAlpha;
    uint16_t expected;
};

class ArgbCopy : public Executor, public ::testing::WithParamInterface<ArgbCase> {};

TEST_P(ArgbCopy, PerPixelAlphaRule)
{
    const ArgbCase& c = GetParam();
    setDst(c.dst);
    const uint32_t src[1] = {c.pixel};
    // A global alpha of 255 picks the operation without global alpha, so the table covers both
    // operations.
    BlitOp o = op(c.globalAlpha == 255 ? gui::BLIT_OP_COPY_ARGB8888 : gui::BLIT_OP_COPY_ARGB8888_WITH_ALPHA, 1, 1,
                  c.globalAlpha);
    o.pSrc = reinterpret_cast<const uint16_t*>(src);
    o.srcLoopStride = 1;
    o.srcFormat = Bitmap::ARGB8888;
    ASSERT_TRUE(executeBlitOp(o));
    EXPECT_EQ(at(2, 1), c.expected);
}

// Here the channels are already 8 bits wide, so white is 255 and half of it is 128, giving 0x8410
// where RGB565 white gave 0x7BEF. In the last case the two alphas multiply: 128 * 128 / 255 is
// about 64, and 64 >> 3 = 8 with 64 >> 2 = 16 makes 0x4208.
INSTANTIATE_TEST_SUITE_P(Cases, ArgbCopy,
                         ::testing::Values(ArgbCase{0xFF108CB8, 0x0000, 255, 0x1477},
                                           ArgbCase{0x80FFFFFF, 0x0000, 255, 0x8410},
                                           ArgbCase{0xFFFFFFFF, 0x0000, 128, 0x8410},
                                           ArgbCase{0x00FFFFFF, 0x1234, 255, 0x1234}, // transparent
                                           ArgbCase{0x80FFFFFF, 0x0000, 128, 0x4208}));

TEST_F(Executor, Rgb888AndL8Sources)
{
    setDst(0x0000);
    const uint8_t rgb888[2 * 3] = {0xB8, 0x8C, 0x10, 0xFF, 0xFF, 0xFF}; // blue, green, red
    BlitOp o = op(gui::BLIT_OP_COPY, 2, 1);
    o.pSrc = reinterpret_cast<const uint16_t*>(rgb888);
    o.srcLoopStride = 2;
    o.srcFormat = Bitmap::RGB888;
    ASSERT_TRUE(executeBlitOp(o));
    // The same colour as in the first ArgbCopy case: red 0x10 >> 3 = 2, green 0x8C >> 2 = 35 and
    // blue 0xB8 >> 3 = 23 pack to 0x1477.
    EXPECT_EQ(at(2, 1), 0x1477);
    EXPECT_EQ(at(3, 1), 0xFFFF);

    // The entries begin at byte 4, after a header whose first byte names their format. They go in
    // with memcpy since the table is a byte array, and alignas(4) puts them on a boundary fit for
    // 16-bit and 32-bit reads.
    alignas(4) uint8_t clut565[4 + 2 * 2] = {Bitmap::CLUT_FORMAT_L8_RGB565, 0, 2, 0};
    const uint16_t entries[2] = {0xF800, 0x001F};
    std::memcpy(clut565 + 4, entries, sizeof entries);
    const uint8_t indices[2] = {1, 0};
    o = op(gui::BLIT_OP_COPY, 2, 1);
    o.pSrc = reinterpret_cast<const uint16_t*>(indices);
    o.pClut = clut565;
    o.srcLoopStride = 2;
    o.srcFormat = Bitmap::L8;
    ASSERT_TRUE(executeBlitOp(o));
    EXPECT_EQ(at(2, 1), 0x001F);
    EXPECT_EQ(at(3, 1), 0xF800);

    alignas(4) uint8_t clutArgb[4 + 4] = {Bitmap::CLUT_FORMAT_L8_ARGB8888, 0, 1, 0};
    const uint32_t argb = 0x80FFFFFF;
    std::memcpy(clutArgb + 4, &argb, sizeof argb);
    const uint8_t zero[1] = {0};
    // The previous copy left 0x001F at (2,1); the blend below needs black there.
    setDst(0x0000);
    o = op(gui::BLIT_OP_COPY_WITH_ALPHA, 1, 1, 255);
    o.pSrc = reinterpret_cast<const uint16_t*>(zero);
    o.pClut = clutArgb;
    o.srcLoopStride = 1;
    o.srcFormat = Bitmap::L8;
    ASSERT_TRUE(executeBlitOp(o));
    EXPECT_EQ(at(2, 1), 0x8410);
}

// A4 masks: two pixels per byte, the first in the low nibble.
struct MaskCase {
    uint8_t value; // 4-bit pixel value
    uint8_t alpha;
    uint16_t expected; // white glyph over black
};

class A4Glyph : public Executor, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(A4Glyph, OpacityFromValueAndAlpha)
{
    const MaskCase& c = GetParam();
    setDst(0x0000);
    // A stride of 2 pixels is one byte per row, so the shift by 4 puts the value in the second
    // pixel of row 0, and the second byte is row 1.
    const uint8_t mask[2] = {static_cast<uint8_t>(c.value << 4), 0x00}; // second pixel of row 0 only
    BlitOp o = op(gui::BLIT_OP_COPY_A4, 2, 2, c.alpha);
    o.pSrc = reinterpret_cast<const uint16_t*>(mask);
    o.srcLoopStride = 2;
    o.color = 0xFFFF;
    ASSERT_TRUE(executeBlitOp(o));
    EXPECT_EQ(at(2, 1), 0x0000);
    EXPECT_EQ(at(3, 1), c.expected);
    EXPECT_EQ(at(2, 2), 0x0000);
}

// A 4-bit value is spread to 8 bits by a factor of 17: 15 becomes 255 and 8 becomes 136, the same
// opacity as the fill at alpha 136 and hence the same 0x8430.
INSTANTIATE_TEST_SUITE_P(Cases, A4Glyph,
                         ::testing::Values(MaskCase{15, 255, 0xFFFF}, MaskCase{8, 255, 0x8430},
                                           MaskCase{15, 128, 0x7BEF}, MaskCase{0, 255, 0x0000}));

TEST_F(Executor, A4RowsFollowSourceStrideAndA8UsesBytes)
{
    setDst(0x0000);
    // 3 pixels wide, stride 4 (two bytes per row): row 0 = 15, 0, 15; row 1 = 0, 15, 0.
    const uint8_t mask[4] = {0x0F, 0x0F, 0xF0, 0x00};
    BlitOp o = op(gui::BLIT_OP_COPY_A4, 3, 2);
    o.pSrc = reinterpret_cast<const uint16_t*>(mask);
    // The fourth nibble of each row is padding. If rows were read by width, row 1 would start at
    // that nibble and read 0, 0, 15, and the check at (3,2) would fail.
    o.srcLoopStride = 4;
    o.color = 0x07E0;
    ASSERT_TRUE(executeBlitOp(o));
    EXPECT_EQ(at(2, 1), 0x07E0);
    EXPECT_EQ(at(3, 1), 0x0000);
    EXPECT_EQ(at(4, 1), 0x07E0);
    EXPECT_EQ(at(2, 2), 0x0000);
    EXPECT_EQ(at(3, 2), 0x07E0);

    setDst(0x0000);
    const uint8_t a8[2] = {136, 255};
    o = op(gui::BLIT_OP_COPY_A8, 2, 1);
    o.pSrc = reinterpret_cast<const uint16_t*>(a8);
    o.srcLoopStride = 2;
    o.color = 0xFFFF;
    ASSERT_TRUE(executeBlitOp(o));
    EXPECT_EQ(at(2, 1), 0x8430);
    EXPECT_EQ(at(3, 1), 0xFFFF);
}

TEST_F(Executor, RejectsWhatTheEngineCannotDo)
{
    const uint16_t src[1] = {0};
    BlitOp o = op(gui::BLIT_OP_COPY_WITH_TRANSPARENT_PIXELS, 1, 1);
    o.pSrc = src;
    o.srcLoopStride = 1;
    EXPECT_FALSE(executeBlitOp(o));
    o.operation = 0;
    EXPECT_FALSE(executeBlitOp(o));
    o.operation = gui::BLIT_OP_COPY;
    o.dstFormat = Bitmap::RGB888;
    EXPECT_FALSE(executeBlitOp(o));
    // Put back before the source format is changed, so that the last refusal can only come from
    // the source format.
    o.dstFormat = Bitmap::RGB565;
    o.srcFormat = Bitmap::A4;
    EXPECT_FALSE(executeBlitOp(o));
    // A refused operation must not write: with an empty block every pixel of the buffer has to
    // hold GUARD.
    expectOnlyBlockTouched(0, 0);
}

// The constant colour of a fill or a glyph widened by the painter's shift or by the engine's full-range
// rule. Both give the same pixels for opaque fills, for black and for colours whose full-range channels
// have zero low bits (red and blue at most 4, green at most 20); other colours may come out up to one
// step of the 5/6-bit channel apart. Each row of the block has its own destination, each column its own
// mask value.
struct WideningCase {
    const char* what;
    uint32_t operation;
    uint16_t color;
    uint8_t alpha;
    bool identical;
};

// GoogleTest finds this function through the argument's namespace and prints the text of the case
// instead of the raw bytes of the struct.
void PrintTo(const WideningCase& c, std::ostream* os) { *os << c.what; }

class ExecutorWidening : public ::testing::TestWithParam<WideningCase> {};

TEST_P(ExecutorWidening, RulesAgreeOrDifferByOneStep)
{
    const WideningCase& c = GetParam();
    constexpr uint16_t W = 16, H = 40;
    std::vector<uint8_t> mask(W * H);
    for (size_t i = 0; i < mask.size(); ++i) {
        // A8: 0, 17, ..., 255 along a row; A4: two nibbles per byte, 0 to 15 along a row.
        mask[i] = c.operation == gui::BLIT_OP_COPY_A4 ? uint8_t((2 * i) % W | (((2 * i + 1) % W) << 4))
                                                      : uint8_t((i % W) * 17);
    }
    std::vector<uint16_t> before(W * H);
    uint32_t seed = 7;
    for (uint16_t row = 0; row < H; ++row) {
        seed = seed * 1664525u + 1013904223u;
        // Black and white give the extremes; the other rows come from a generator with a fixed
        // seed, so a failure repeats. The shift skips the lowest bits, which repeat after short
        // cycles in a generator of this kind.
        const uint16_t d = row == 0 ? 0x0000 : row == 1 ? 0xFFFF : uint16_t(seed >> 12);
        for (uint16_t col = 0; col < W; ++col) {
            before[row * W + col] = d;
        }
    }
    auto run = [&](gui::testing::ConstantColourWidening widening) {
        // Each run blends over its own copy of before, so no run sees the result of another.
        std::vector<uint16_t> out = before;
        BlitOp o;
        o.operation = c.operation;
        o.pSrc = reinterpret_cast<const uint16_t*>(mask.data());
        o.pDst = out.data();
        o.nSteps = W;
        o.nLoops = H;
        o.srcLoopStride = W;
        o.dstLoopStride = W;
        o.color = c.color;
        o.alpha = c.alpha;
        o.srcFormat = Bitmap::RGB565;
        o.dstFormat = Bitmap::RGB565;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value, which this
        // lambda cannot do.
        EXPECT_TRUE(executeBlitOp(o, widening));
        return out;
    };
    const auto painter = run(gui::testing::ConstantColourWidening::PainterShift);
    const auto engine = run(gui::testing::ConstantColourWidening::EngineFullRange);
    EXPECT_EQ(run(gui::testing::ConstantColourWidening{}), painter) << "the painter's shift is the default";
    int differing = 0;
    for (size_t i = 0; i < painter.size(); ++i) {
        const int p = painter[i], e = engine[i];
        differing += p != e;
        // White through an A4 value of 8 over black shows such a step: 248 * 136 / 255 is about
        // 132, red 16, while 255 * 136 / 255 is 136, red 17.
        EXPECT_LE(std::abs((e >> 11) - (p >> 11)), 1) << c.what << " red at " << i;
        EXPECT_LE(std::abs(((e >> 5) & 0x3F) - ((p >> 5) & 0x3F)), 1) << c.what << " green at " << i;
        EXPECT_LE(std::abs((e & 0x1F) - (p & 0x1F)), 1) << c.what << " blue at " << i;
    }
    if (c.identical) {
        EXPECT_EQ(differing, 0) << c.what;
    } else {
        // Without this check a widening argument that had no effect would go unnoticed.
        EXPECT_GT(differing, 0) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ExecutorWidening,
    ::testing::Values(WideningCase{"opaque fill", gui::BLIT_OP_FILL, 0x8410, 255, true},
                      WideningCase{"opaque fill of white", gui::BLIT_OP_FILL, 0xFFFF, 255, true},
                      WideningCase{"black fill at alpha 128", gui::BLIT_OP_FILL_WITH_ALPHA, 0x0000, 128, true},
                      WideningCase{"black A4 glyph", gui::BLIT_OP_COPY_A4, 0x0000, 255, true},
                      WideningCase{"black A8 glyph at alpha 60", gui::BLIT_OP_COPY_A8, 0x0000, 60, true},
                      WideningCase{"zero low bits fill at alpha 128", gui::BLIT_OP_FILL_WITH_ALPHA, 0x2284, 128, true},
                      WideningCase{"zero low bits A4 glyph", gui::BLIT_OP_COPY_A4, 0x2104, 255, true},
                      WideningCase{"grey fill at alpha 128", gui::BLIT_OP_FILL_WITH_ALPHA, 0x8410, 128, false},
                      WideningCase{"magenta fill at alpha 60", gui::BLIT_OP_FILL_WITH_ALPHA, 0xF81F, 60, false},
                      WideningCase{"white A4 glyph", gui::BLIT_OP_COPY_A4, 0xFFFF, 255, false},
                      WideningCase{"green A8 glyph at alpha 200", gui::BLIT_OP_COPY_A8, 0x07E0, 200, false}),
    [](const ::testing::TestParamInfo<WideningCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            // GoogleTest accepts no spaces in these names, so "black A4 glyph" becomes
            // "black_A4_glyph". The cast is needed because isalnum is undefined for negative char
            // values.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

} // namespace
