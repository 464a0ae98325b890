// The 16-bpp painter: colour conversion, the blending rule, and which requests go to the blit engine
// and which the processor draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Reference.hpp"
#include "RenderFixture.hpp"
#include "TestPictures.hpp"
#include "gui/render/Blend.hpp"

namespace render_test {
namespace {

using gui::Bitmap;
using gui::Rect;

// The largest sum the rule can form is 255 * (255 - a) + 255 * a = 255 * 255 = 65025, so the loop
// covers the whole domain. A div255 that is exact only up to a smaller bound would shift some
// blended channels by one.
TEST(Blend, ShiftDivisionIsExactForEverySumOfTheRule)
{
    for (uint32_t s = 0; s <= 255u * 255u; s++) {
        ASSERT_EQ(gui::blend::div255(s), s / 255) << s;
    }
}

// The bitmap database is static state in Bitmap, so it is reset on both sides of a test. Neither a
// table left by an earlier test nor one registered here can then reach another test.
class PainterTest : public RenderTest {
protected:
    PainterTest() { Bitmap::resetForTest(); }
    ~PainterTest() override { Bitmap::resetForTest(); }
};

TEST_F(PainterTest, ColourConversions)
{
    // 97 >> 3 = 12, 65 >> 2 = 16 and 207 >> 3 = 25 pack to 0x6000 | 0x0200 | 0x0019 = 0x6219.
    EXPECT_EQ(lcd.getColorFrom24BitRGB(97, 65, 207).color, 0x6219u);
    EXPECT_EQ(lcd.getColorFrom24BitRGB(255, 255, 255).color, 0xFFFFu);
    EXPECT_EQ(lcd.getColorFrom24BitRGB(7, 3, 7).color, 0u); // low bits dropped, not rounded
    // Unpacking shifts a channel back up and leaves its low bits zero: white reads 248, 252, 248
    // and not 255. In the same way 0x6219 returns 96, 64, 200 for the 97, 65, 207 it was packed
    // from.
    EXPECT_EQ(lcd.getRedColor(0xFFFF), 248);
    EXPECT_EQ(lcd.getGreenColor(0xFFFF), 252);
    EXPECT_EQ(lcd.getBlueColor(0xFFFF), 248);
    EXPECT_EQ(lcd.getRedColor(0x6219), 96);
    EXPECT_EQ(lcd.getGreenColor(0x6219), 64);
    EXPECT_EQ(lcd.getBlueColor(0x6219), 200);
    EXPECT_EQ(lcd.bitDepth(), 16);
    EXPECT_EQ(lcd.framebufferFormat(), Bitmap::RGB565);
    EXPECT_EQ(lcd.framebufferStride(), 2 * W);
}

TEST_F(PainterTest, StrideNeedsAnInitialisedHal)
{
    // The width is a static member of HAL, so the zero would outlive this test. It has to be put
    // back before the end for anything that later computes a stride.
    const uint16_t saved = gui::HAL::FRAME_BUFFER_WIDTH;
    gui::HAL::FRAME_BUFFER_WIDTH = 0;
    EXPECT_GUI_ASSERT(lcd.framebufferStride(), "HAL::FRAME_BUFFER_WIDTH > 0 && \"HAL has not been initialized yet\"");
    gui::HAL::FRAME_BUFFER_WIDTH = saved;
}

TEST_F(PainterTest, BlendExamples)
{
    // With no capabilities offered, the fills below are drawn by the processor and not queued.
    setCaps(0);
    struct Case {
        uint16_t dst;
        uint16_t colour;
        uint8_t alpha;
        uint16_t expected;
    };
    // Division truncates. White at 128 over black gives 31 * 128 / 255 = 15 for red and blue and
    // 63 * 128 / 255 = 31 for green, which is 0x7BEF. White under black keeps weight 127 and
    // truncates to the same 15 and 31. At alpha 255 the old pixel must leave no trace.
    const Case cases[] = {
        {0x0000, 0xFFFF, 128, 0x7BEF},
        {0xFFFF, 0x0000, 128, 0x7BEF},
        {0x1234, 0xFFFF, 255, 0xFFFF},
        {0xFFFF, 0x6219, 255, 0x6219},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alpha));
        fillWith(c.dst);
        lcd.fillRect(Rect(1, 1, 2, 2), c.colour, c.alpha);
        finish();
        // The fill covers x and y from 1 to 2, so these are its two opposite corners, and the next
        // two checks look at the pixels diagonally just outside them. An off-by-one in the
        // position or the size shows up in one of the four.
        EXPECT_EQ(px(1, 1), c.expected);
        EXPECT_EQ(px(2, 2), c.expected);
        EXPECT_EQ(px(0, 0), c.dst);
        EXPECT_EQ(px(3, 3), c.dst);
    }
}

TEST_F(PainterTest, ProcessorFillMatchesTheReferenceOnEveryPixel)
{
    setCaps(0);
    for (const uint8_t alpha : {1, 77, 128, 254}) {
        SCOPED_TRACE(static_cast<int>(alpha));
        // The alpha doubles as the noise seed, so each pass blends over a different background.
        fillNoise(alpha);
        // Blending overwrites its own input, so the expected values can only be computed from a
        // copy taken before the fill.
        const std::vector<uint16_t> before = snapshot();
        const Rect r(3, 2, 40, 25);
        lcd.fillRect(r, 0xA5C3, alpha);
        const std::vector<uint16_t> after = snapshot();
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const size_t i = static_cast<size_t>(y) * W + x;
                // Here intersect takes a point and tells whether it lies in the rectangle. Pixels
                // outside must equal the old frame, so the loop also catches writes beyond the
                // fill.
                const uint16_t expected = r.intersect(static_cast<int16_t>(x), static_cast<int16_t>(y))
                                              ? refBlend565(before[i], 0xA5C3, alpha)
                                              : before[i];
                ASSERT_EQ(after[i], expected) << x << "," << y;
            }
        }
    }
}

TEST_F(PainterTest, Argb8888Examples)
{
    setCaps(0);
    struct Case {
        uint32_t pixel;
        uint8_t alpha;
        uint16_t expected;
    };
    // An opaque pixel is only truncated to 565: 0x10 >> 3 = 2, 0x8C >> 2 = 35 and 0xB8 >> 3 = 23
    // give 0x1477. The two middle rows must agree, because an own alpha of 128 at global 255
    // weighs the same as an own alpha of 255 at global 128. There 255 * 128 / 255 = 128 packs to
    // 16, 32, 16, or 0x8410. Own alpha 0 leaves the black background whatever colour the pixel
    // carries.
    const Case cases[] = {
        {0xFF108CB8, 255, 0x1477},
        {0x80FFFFFF, 255, 0x8410},
        {0xFFFFFFFF, 128, 0x8410},
        {0x00FFFFFF, 255, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        fillWith(0x0000);
        const uint32_t pixel = c.pixel;
        gui::LCD16bpp::blitCopyARGB8888(&pixel, Rect(5, 6, 1, 1), Rect(0, 0, 1, 1), c.alpha);
        finish();
        EXPECT_EQ(px(5, 6), c.expected);
    }
}

TEST_F(PainterTest, NothingToFillMeansNoCallAndNoPixel)
{
    // The early exit has to come before the choice between engine and processor, so the same
    // requests run with full capabilities and with none.
    for (const uint32_t caps : {SYSTEM_CAPS, 0u}) {
        setCaps(caps);
        fillNoise(7);
        const std::vector<uint16_t> before = snapshot();
        // Three separate reasons to draw nothing: alpha 0, zero width, and a negative height. A
        // negative size taken as unsigned would become a huge run.
        lcd.fillRect(Rect(1, 1, 10, 10), 0xFFFF, 0);
        lcd.fillRect(Rect(1, 1, 0, 10), 0xFFFF, 255);
        lcd.fillRect(Rect(1, 1, 10, -2), 0xFFFF, 128);
        EXPECT_EQ(queued(), 0u);
        // No lock means the painter returned before it asked for the frame buffer, not merely that
        // it wrote no pixel.
        EXPECT_EQ(hal.locks, 0);
        EXPECT_EQ(snapshot(), before);
    }
}

class BitmapPainterTest : public PainterTest {
protected:
    // The member pics is constructed before this body runs, and the base constructor has already
    // reset the database, so the rows are ready to register. The tests below draw id 0 as
    // ARGB8888, id 1 as RGB565 with an alpha plane and id 4 as RGB565 without one, and expect id 3
    // to be refused as unsupported.
    BitmapPainterTest() { Bitmap::registerBitmapDatabase(pics.rows, 5); }
    Pictures pics;
};

TEST_F(BitmapPainterTest, WithTheSystemCapabilitiesFillsAndArgbBitmapsAreOneBlitEach)
{
    setCaps(SYSTEM_CAPS);
    for (const uint8_t alpha : {1, 128, 254, 255}) {
        SCOPED_TRACE(static_cast<int>(alpha));
        // The count of queued operations keeps growing across the passes, so each alpha measures
        // from its own starting value.
        const size_t before = queued();
        lcd.fillRect(Rect(2, 2, 9, 9), 0x1234, alpha);
        finish();
        EXPECT_EQ(queued(), before + 1);
        lcd.drawPartialBitmap(Bitmap(0), 4, 5, Rect(1, 2, 8, 6), alpha);
        finish();
        EXPECT_EQ(queued(), before + 2);
    }
    // Checked once after all passes: with the engine able to do everything asked, the processor
    // must not have taken the frame buffer for any of the alphas.
    EXPECT_EQ(hal.locks, 0);
    EXPECT_EQ(dma.rejectedByExecutor, 0);
}

TEST_F(BitmapPainterTest, ArgbTransparentPixelsStayUntouchedWithoutTheEngine)
{
    // Both ARGB operations are taken away and the others stay, so the painter must look at the
    // capability for this very format before it falls back to the processor.
    setCaps(SYSTEM_CAPS & ~(gui::BLIT_OP_COPY_ARGB8888 | gui::BLIT_OP_COPY_ARGB8888_WITH_ALPHA));
    fillNoise(3);
    const std::vector<uint16_t> before = snapshot();
    lcd.drawPartialBitmap(Bitmap(0), 2, 3, Rect(0, 0, Pictures::PW, Pictures::PH), 255);
    const std::vector<uint16_t> after = snapshot();
    EXPECT_EQ(queued(), 0u);
    for (int y = 0; y < Pictures::PH; y++) {
        for (int x = 0; x < Pictures::PW; x++) {
            // The bitmap is drawn at (2, 3), so its pixel (x, y) lies in screen row y + 3 and
            // column x + 2.
            const size_t i = static_cast<size_t>(y + 3) * W + (x + 2);
            ASSERT_EQ(after[i], refOver8888(before[i], pics.argb[y * Pictures::PW + x], 255)) << x << "," << y;
        }
    }
}

// Every pixel of the part composited by its alpha plane, everything else unchanged.
void expectAlphaPlaneResult(const Pictures& pics, const std::vector<uint16_t>& before, const std::vector<uint16_t>& after,
                            int16_t bx, int16_t by, const Rect& part, uint8_t alpha)
{
    for (int y = 0; y < RenderTest::H; y++) {
        for (int x = 0; x < RenderTest::W; x++) {
            const size_t i = static_cast<size_t>(y) * RenderTest::W + x;
            // The part is given in bitmap coordinates, so the screen position is moved back by the
            // bitmap's origin. For a bitmap at (7, 9), screen pixel (11, 12) is bitmap pixel (4,
            // 3). Positions left of or above the bitmap turn negative and fall outside the part.
            const int sx = x - bx, sy = y - by;
            uint16_t expected = before[i];
            if (part.intersect(static_cast<int16_t>(sx), static_cast<int16_t>(sy))) {
                const int s = sy * Pictures::PW + sx;
                // The global alpha and the plane's alpha are merged first and the result decides
                // the pixel: 255 must be an exact copy, 0 must leave the background, and only
                // values between them go through the blend.
                const uint32_t a = refCombine(alpha, pics.alpha[s]);
                if (a == 255) {
                    expected = pics.rgb[s];
                } else if (a != 0) {
                    expected = refBlend565(before[i], pics.rgb[s], a);
                }
            }
            ASSERT_EQ(after[i], expected) << x << "," << y;
        }
    }
}

TEST_F(BitmapPainterTest, Rgb565WithAlphaPlaneIsSplitAroundItsSolidCentre)
{
    struct Case {
        const char* what;
        Rect part;
        size_t blits;  // opaque copies handed to the engine
        bool processor; // per-pixel strips drawn
    };
    // The first case shows that x 4 to 7 and y 3 to 5 are solid, and the others follow from it.
    // The corner part starting at (6, 5) still shares pixels (6, 5) and (7, 5) with that area, and
    // the left part reaches column 4, so each hands one copy to the engine and leaves the rest to
    // the processor.
    const Case cases[] = {
        {"part inside the solid centre", Rect(4, 3, 4, 3), 1, false},
        {"part missing the solid centre", Rect(0, 7, 12, 3), 0, true},
        {"whole bitmap", Rect(0, 0, 12, 10), 1, true},
        {"corner overlap", Rect(6, 5, 6, 5), 1, true},
        {"left edge only", Rect(0, 2, 5, 5), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setCaps(SYSTEM_CAPS);
        fillNoise(11);
        const std::vector<uint16_t> before = snapshot();
        const size_t q0 = queued();
        const int locks0 = hal.locks;
        lcd.drawPartialBitmap(Bitmap(1), 7, 9, c.part, 255);
        const std::vector<uint16_t> after = snapshot();
        EXPECT_EQ(queued() - q0, c.blits);
        // Only the operations added by this pass are inspected. The solid area at alpha 255 needs
        // no blending, so a plain copy is the one operation allowed.
        for (size_t i = q0; i < queued(); i++) {
            EXPECT_EQ(dma.started()[i].operation, gui::BLIT_OP_COPY);
        }
        // The test asks only whether the processor took the frame buffer, not how often, so the
        // number of strips may change without breaking it.
        EXPECT_EQ(hal.locks > locks0, c.processor);
        expectAlphaPlaneResult(pics, before, after, 7, 9, c.part, 255);
    }
}

TEST_F(BitmapPainterTest, Rgb565WithoutItsAlphaPlaneIsDrawnOpaque)
{
    setCaps(SYSTEM_CAPS);
    fillNoise(12);
    lcd.drawPartialBitmap(Bitmap(4), 2, 3, Rect(0, 0, Pictures::PW, Pictures::PH), 255);
    finish();
    // With no alpha plane there is nothing to split: the whole bitmap goes out as a single engine
    // operation at alpha 255.
    EXPECT_EQ(queued(), 1u);
    for (int y = 0; y < Pictures::PH; y++) {
        for (int x = 0; x < Pictures::PW; x++) {
            ASSERT_EQ(px(2 + x, 3 + y), pics.rgb[y * Pictures::PW + x]);
        }
    }
}

TEST_F(BitmapPainterTest, Rgb565WithAlphaPlaneAtGlobalAlpha)
{
    // Only the resulting pixels are checked here, which leaves open how the work is shared between
    // engine and processor at a partial global alpha.
    for (const uint8_t alpha : {1, 128, 254}) {
        SCOPED_TRACE(static_cast<int>(alpha));
        setCaps(SYSTEM_CAPS);
        fillNoise(alpha);
        const std::vector<uint16_t> before = snapshot();
        lcd.drawPartialBitmap(Bitmap(1), 3, 4, Rect(0, 0, 12, 10), alpha);
        expectAlphaPlaneResult(pics, before, snapshot(), 3, 4, Rect(0, 0, 12, 10), alpha);
    }
}

TEST_F(BitmapPainterTest, OpaqueCopyFlaggedTransparentIsCopiedRowByRowByTheProcessor)
{
    setCaps(SYSTEM_CAPS);
    fillNoise(5);
    // The part is relative to the source rectangle, so it lands at (10 + 2, 4 + 1) = (12, 5), and
    // reading starts at column 2 of bitmap row 1.
    lcd.blitCopy(pics.rgb, Rect(10, 4, Pictures::PW, Pictures::PH), Rect(2, 1, 7, 6), 255, true);
    finish();
    EXPECT_EQ(queued(), 0u);
    // One block copy for each of the part's six rows, since the rows are not adjacent in a bitmap
    // wider than the part.
    EXPECT_EQ(hal.blockCopies, 6);
    for (int y = 0; y < 6; y++) {
        for (int x = 0; x < 7; x++) {
            ASSERT_EQ(px(12 + x, 5 + y), pics.rgb[(1 + y) * Pictures::PW + 2 + x]);
        }
    }
}

TEST_F(BitmapPainterTest, Rgb565CopiesGoToTheEngineUnlessFlaggedOpaqueWithTransparency)
{
    struct Case {
        uint8_t alpha;
        bool flag;
        uint32_t op; // 0: processor
    };
    // The transparency flag matters only at 255, where it keeps the copy away from the engine; at
    // 128 both settings give the same blending operation. Alpha 0 has op 0 because there is
    // nothing to draw, not because the processor takes over.
    const Case cases[] = {
        {255, false, gui::BLIT_OP_COPY},
        {255, true, 0},
        {128, false, gui::BLIT_OP_COPY_WITH_ALPHA},
        {128, true, gui::BLIT_OP_COPY_WITH_ALPHA},
        {0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha * 2 + c.flag);
        setCaps(SYSTEM_CAPS);
        const size_t q0 = queued();
        lcd.blitCopy(pics.rgb, Rect(0, 0, Pictures::PW, Pictures::PH), Rect(1, 1, 3, 3), c.alpha, c.flag);
        finish();
        if (c.op == 0) {
            EXPECT_EQ(queued(), q0);
        } else {
            ASSERT_EQ(queued(), q0 + 1);
            EXPECT_EQ(dma.started().back().operation, c.op);
            // The part starts at (1, 1), so the source pointer skips one full bitmap row and one
            // pixel. The stride stays the width of the bitmap, not the 3 pixels of the part;
            // otherwise the second row would be read from the wrong place.
            EXPECT_EQ(dma.started().back().pSrc, pics.rgb + Pictures::PW + 1);
            EXPECT_EQ(dma.started().back().srcLoopStride, Pictures::PW);
        }
    }
}

TEST_F(BitmapPainterTest, EmptyPartsDrawNothingWhoeverWouldDrawThem)
{
    // The same three empty parts go through the direct copies and through drawPartialBitmap, with
    // and without the engine, so no entry point may rely on another one to filter them.
    const Rect source(4, 4, Pictures::PW, Pictures::PH);
    for (const uint32_t caps : {SYSTEM_CAPS, 0u}) {
        SCOPED_TRACE(caps);
        setCaps(caps);
        fillNoise(8);
        const std::vector<uint16_t> before = snapshot();
        for (const Rect& part : {Rect(2, 2, 0, 3), Rect(2, 2, 3, 0), Rect(2, 2, -1, -1)}) {
            lcd.blitCopy(pics.rgb, source, part, 255, false);
            lcd.blitCopy(pics.rgb, source, part, 128, false);
            gui::LCD16bpp::blitCopyARGB8888(pics.argb, source, part, 255);
            lcd.drawPartialBitmap(Bitmap(0), 4, 4, part, 200);
            lcd.drawPartialBitmap(Bitmap(1), 4, 4, part, 255);
        }
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(queued(), 0u);
    }
}

class RegionCopyTest : public BitmapPainterTest {
protected:
    // The storage has the size of the screen and is filled with a marker value, so any pixel the
    // copy did not write can be recognised. The third address handed to the HAL makes it the
    // memory behind BITMAP_ANIMATION_STORAGE.
    RegionCopyTest() : storage(static_cast<size_t>(W) * H, 0x5A5A)
    {
        hal.setFrameBufferStartAddresses(fb(), nullptr, storage.data());
        fillNoise(31);
    }
    uint16_t fbPixel(int x, int y) { return fb()[y * W + x]; }
    std::vector<uint16_t> storage;
};

TEST_F(RegionCopyTest, CopiesTheVisiblePixelsToWhereTheBitmapHoldsThem)
{
    struct Case {
        const char* what;
        Rect vis, abs;
        size_t blits;
    };
    // The engine is expected only where the region spans full rows, because the pixels then lie in
    // one unbroken run in both frame buffer and storage. The offset into the storage is vis minus
    // abs: the region at (12, 9) in a bitmap at (10, 8) starts at storage pixel (2, 1), and rows
    // from 12 in a bitmap at y 10 start at storage row 2.
    const Case cases[] = {
        {"whole rows at the origin, by the engine", Rect(0, 5, W, 10), Rect(0, 0, W, H), 1},
        {"narrow region, row by row", Rect(3, 4, 10, 6), Rect(0, 0, W, H), 0},
        {"bitmap placed away from the origin", Rect(12, 9, 5, 5), Rect(10, 8, W, H), 0},
        {"whole rows of a bitmap placed lower", Rect(0, 12, W, 6), Rect(0, 10, W, H), 1},
        {"region reaching past the frame buffer", Rect(40, 28, 20, 20), Rect(0, 0, W, H), 0},
        {"region off the screen", Rect(60, 40, 5, 5), Rect(10, 8, W, H), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setCaps(SYSTEM_CAPS);
        // The marker is renewed for each case, or pixels copied by the case before would look like
        // stray writes.
        std::fill(storage.begin(), storage.end(), 0x5A5A);
        const size_t q0 = queued();
        // The start of the storage is returned in all cases, even when the region is off the
        // screen and nothing is copied.
        EXPECT_EQ(lcd.copyFrameBufferRegionToMemory(c.vis, c.abs, gui::BITMAP_ANIMATION_STORAGE), storage.data());
        finish();
        EXPECT_EQ(queued() - q0, c.blits);
        // Only the part of the region on the screen exists in the frame buffer. For the region off
        // the screen the intersection is empty, so the loop expects the marker everywhere.
        const Rect copied = c.vis & Rect(0, 0, W, H);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                // Storage pixel (x, y) shows screen pixel (abs.x + x, abs.y + y).
                const int sx = c.abs.x + x, sy = c.abs.y + y;
                const bool inside = copied.intersect(static_cast<int16_t>(sx), static_cast<int16_t>(sy));
                ASSERT_EQ(storage[static_cast<size_t>(y) * W + x], inside ? fbPixel(sx, sy) : 0x5A5A) << x << "," << y;
            }
        }
    }
}

TEST_F(RegionCopyTest, RefusesWhatItCannotDo)
{
    // Each request breaks one precondition and keeps those checked before it, so the intended
    // assertion is the one that fires. Id 0 is the ARGB8888 bitmap, which differs from the 565
    // frame buffer.
    EXPECT_GUI_ASSERT(lcd.copyFrameBufferRegionToMemory(Rect(0, 0, 4, 4), Rect(0, 0, W, H), 0),
                      "(bmp.getFormat() == framebufferFormat()) && \"The given bitmap has an invalid format\"");
    // The region runs to x and y 15 while the bitmap ends at 10, so part of it would have no place
    // in the storage.
    EXPECT_GUI_ASSERT(lcd.copyFrameBufferRegionToMemory(Rect(5, 5, 10, 10), Rect(0, 0, 10, 10),
                                                        gui::BITMAP_ANIMATION_STORAGE),
                      "(absRect.includes(visRect)) && \"Visible region must be inside absolute region\"");
    hal.setFrameRefreshStrategy(gui::HAL::REFRESH_STRATEGY_PARTIAL_FRAMEBUFFER);
    EXPECT_GUI_ASSERT(lcd.copyFrameBufferRegionToMemory(Rect(0, 0, 4, 4), Rect(0, 0, W, H), gui::BITMAP_ANIMATION_STORAGE),
                      "Copy framebuffer region to memory is not supported in Partial Framebuffer mode!");
    // The default strategy must be back before the last check, or the partial frame buffer
    // assertion would fire in place of the one about missing memory.
    hal.setFrameRefreshStrategy(gui::HAL::REFRESH_STRATEGY_DEFAULT);
    hal.setFrameBufferStartAddresses(fb(), nullptr, nullptr);
    EXPECT_GUI_ASSERT(lcd.copyFrameBufferRegionToMemory(Rect(0, 0, 4, 4), Rect(0, 0, W, H), gui::BITMAP_ANIMATION_STORAGE),
                      "(bmp_data != 0) && \"No memory allocated for the given Bitmap\"");
}

TEST_F(BitmapPainterTest, UnsupportedFormatsStopAtTheirAssertions)
{
    EXPECT_GUI_ASSERT(lcd.drawPartialBitmap(Bitmap(3), 0, 0, Rect(0, 0, 2, 2), 255),
                      "(bitmap.getFormat() == Bitmap::RGB565 || bitmap.getFormat() == Bitmap::ARGB8888 || "
                      "bitmap.getFormat() == Bitmap::L8) && \"Unsupported bitmap format for 16bpp display\"");
    // Starting at 1 leaves RGB565 out, and ARGB8888 is skipped: those are the two formats this
    // overload does copy, as the next test shows.
    for (int f = 1; f <= 12; f++) {
        if (f == Bitmap::ARGB8888) {
            continue;
        }
        SCOPED_TRACE(f);
        EXPECT_GUI_ASSERT(lcd.blitCopy(pics.alpha, static_cast<Bitmap::BitmapFormat>(f), Rect(0, 0, 2, 2),
                                       Rect(0, 0, 2, 2), 255, false),
                          "0 && \"Unsupported bitmap format in LCD16::blitCopy!\"");
    }
    // Values past the enumeration draw nothing.
    fillNoise(1);
    const std::vector<uint16_t> before = snapshot();
    lcd.blitCopy(pics.alpha, static_cast<Bitmap::BitmapFormat>(13), Rect(0, 0, 2, 2), Rect(0, 0, 2, 2), 255, false);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(BitmapPainterTest, ByteFormatCopyDispatchesToTheFormatsCopy)
{
    setCaps(0);
    fillNoise(2);
    std::vector<uint16_t> before = snapshot();
    // The overload takes plain bytes and picks the pixel type from the format argument, so the
    // typed arrays are passed through a cast.
    lcd.blitCopy(reinterpret_cast<const uint8_t*>(pics.argb), Bitmap::ARGB8888, Rect(0, 0, Pictures::PW, Pictures::PH),
                 Rect(0, 0, Pictures::PW, Pictures::PH), 200, true);
    std::vector<uint16_t> after = snapshot();
    for (int i = 0; i < Pictures::PW * Pictures::PH; i++) {
        // Turns the running bitmap index into a frame index, since the two have different row
        // lengths: i = 14 in a bitmap 12 wide is row 1, column 2, or frame index W + 2.
        const size_t f = static_cast<size_t>(i / Pictures::PW) * W + i % Pictures::PW;
        ASSERT_EQ(after[f], refOver8888(before[f], pics.argb[i], 200));
    }
    // Drawn straight over the blended result. An opaque copy does not depend on the background, so
    // no new snapshot from before is needed.
    lcd.blitCopy(reinterpret_cast<const uint8_t*>(pics.rgb), Bitmap::RGB565, Rect(0, 0, Pictures::PW, Pictures::PH),
                 Rect(0, 0, Pictures::PW, Pictures::PH), 255, false);
    after = snapshot();
    for (int i = 0; i < Pictures::PW * Pictures::PH; i++) {
        ASSERT_EQ(after[static_cast<size_t>(i / Pictures::PW) * W + i % Pictures::PW], pics.rgb[i]);
    }
}

TEST_F(PainterTest, L8CopiesLookUpEachPaletteKind)
{
    setCaps(SYSTEM_CAPS); // the engine reads no palettes here: always the processor
    const Palettes pal;
    uint8_t indices[6 * 5];
    for (int i = 0; i < 30; i++) {
        // The indices run 0, 3, 2, 1 and repeat, so all four palette entries are used and
        // neighbouring pixels differ.
        indices[i] = static_cast<uint8_t>((i * 7) % 4);
    }
    const Rect source(9, 8, 6, 5);
    const Rect part(1, 1, 4, 3);
    for (const uint8_t alpha : {1, 128, 254, 255}) {
        for (int kind = 0; kind < 3; kind++) {
            SCOPED_TRACE(alpha * 4 + kind);
            const uint8_t* clut = kind == 0 ? pal.argb : kind == 1 ? pal.rgb888 : pal.rgb565;
            fillNoise(alpha + kind);
            const std::vector<uint16_t> before = snapshot();
            gui::LCD16bpp::blitCopyL8(indices, clut, source, part, alpha);
            const std::vector<uint16_t> after = snapshot();
            EXPECT_EQ(queued(), 0u);
            for (int y = 0; y < H; y++) {
                for (int x = 0; x < W; x++) {
                    const size_t i = static_cast<size_t>(y) * W + x;
                    const int sx = x - source.x, sy = y - source.y;
                    uint16_t expected = before[i];
                    if (part.intersect(static_cast<int16_t>(sx), static_cast<int16_t>(sy))) {
                        const uint32_t e = pal.entries[indices[sy * source.width + sx]];
                        if (kind == 0) {
                            // The three kinds differ in where alpha comes from. ARGB entries bring
                            // their own, RGB888 entries have none and are made opaque by setting
                            // the top byte, and RGB565 entries are compared through the low 16
                            // bits with only the global alpha applied.
                            expected = refOver8888(before[i], e, alpha);
                        } else if (kind == 1) {
                            expected = refOver8888(before[i], e | 0xFF000000u, alpha);
                        } else {
                            expected = alpha == 255 ? static_cast<uint16_t>(e)
                                                    : refBlend565(before[i], static_cast<uint16_t>(e), alpha);
                        }
                    }
                    ASSERT_EQ(after[i], expected) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(PainterTest, L8WithUnknownPaletteKindDrawsNothing)
{
    // The kind is read from the first 16 bits of the palette data, and 3 matches none of the three
    // known ones. The array is aligned because that header is read as a wider type than a byte.
    alignas(4) uint8_t clut[8] = {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t indices[4] = {};
    fillNoise(4);
    const std::vector<uint16_t> before = snapshot();
    gui::LCD16bpp::blitCopyL8(indices, clut, Rect(0, 0, 2, 2), Rect(0, 0, 2, 2), 255);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(hal.locks, 0);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(PainterTest, L8VariantsCheckTheirPaletteKind)
{
    const Palettes pal;
    const uint8_t indices[4] = {};
    const Rect r(0, 0, 2, 2);
    // Each variant gets a palette of another kind. Calling a variant directly bypasses the
    // dispatch in blitCopyL8, so it has to check the header itself before it reads entries of the
    // wrong size.
    EXPECT_GUI_ASSERT(gui::LCD16bpp::blitCopyL8_ARGB8888(indices, pal.rgb565, r, r, 255),
                      "*reinterpret_cast<const uint16_t*>(clutData) == Bitmap::CLUT_FORMAT_L8_ARGB8888");
    EXPECT_GUI_ASSERT(gui::LCD16bpp::blitCopyL8_RGB565(indices, pal.argb, r, r, 255),
                      "*reinterpret_cast<const uint16_t*>(clutData) == Bitmap::CLUT_FORMAT_L8_RGB565");
    EXPECT_GUI_ASSERT(gui::LCD16bpp::blitCopyL8_RGB888(indices, pal.argb, r, r, 255),
                      "*reinterpret_cast<const uint16_t*>(clutData) == Bitmap::CLUT_FORMAT_L8_RGB888");
}

// A blit engine that reads palettes itself.
class PaletteDMA : public gui::testing::SoftwareDMA {
public:
    // The reported type is the only thing changed from the software engine, and it is enough to
    // send L8 copies to the queue instead of the processor.
    DMAType getDMAType() override { return DMA_TYPE_DMA2D; }
};

TEST(PainterPaletteEngine, L8GoesToTheEngineWhenItReadsPalettes)
{
    PaletteDMA dma;
    // Only the recorded operations matter in this test, so the engine does not carry out the pixel
    // work.
    dma.setExecutePixels(false);
    dma.setAutoRun(true);
    gui::LCD16bpp lcd;
    gui::testing::ScriptedTouchController touch;
    CountingHAL hal(dma, lcd, touch, 32, 16);
    hal.signalFrontPorch();
    const Palettes pal;
    const uint8_t indices[6 * 4] = {};
    struct Case {
        const uint8_t* clut;
        uint8_t alpha;
        uint32_t op;
    };
    // A plain copy is allowed only for RGB565 entries at alpha 255. The other two kinds are
    // expected as blending operations even at 255.
    const Case cases[] = {
        {pal.argb, 255, gui::BLIT_OP_COPY_WITH_ALPHA}, // transparent palette entries
        {pal.rgb888, 255, gui::BLIT_OP_COPY_WITH_ALPHA},
        {pal.rgb565, 255, gui::BLIT_OP_COPY},
        {pal.rgb565, 100, gui::BLIT_OP_COPY_WITH_ALPHA},
    };
    for (const Case& c : cases) {
        const size_t q0 = dma.started().size();
        gui::LCD16bpp::blitCopyL8(indices, c.clut, Rect(3, 2, 6, 4), Rect(1, 1, 4, 2), c.alpha);
        dma.runUntilIdle();
        ASSERT_EQ(dma.started().size(), q0 + 1);
        const gui::BlitOp& op = dma.started().back();
        EXPECT_EQ(op.operation, c.op);
        EXPECT_EQ(op.pClut, c.clut);
        // Indices are one byte each, so the part at (1, 1) of a bitmap 6 wide starts 6 + 1 = 7
        // bytes in. The pointer is cast back to bytes because counting in wider pixels would give
        // another address.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(op.pSrc), indices + 6 + 1);
        EXPECT_EQ(op.srcFormat, Bitmap::L8);
        EXPECT_EQ(op.dstFormat, Bitmap::RGB565);
        // The target is (3 + 1, 2 + 1) = (4, 3) on a screen 32 pixels wide, so the offset is 3 *
        // 32 + 4 = 100 pixels. Steps count the pixels in a row and loops count the rows.
        EXPECT_EQ(op.pDst, hal.frameBufferStart() + 3 * 32 + 4);
        EXPECT_EQ(op.nSteps, 4);
        EXPECT_EQ(op.nLoops, 2);
    }
    EXPECT_EQ(hal.locks, 0);
}

} // namespace
} // namespace render_test
