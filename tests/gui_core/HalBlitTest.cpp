/*
 * These tests check how the HAL turns drawing requests into blit records and where the resulting
 * pixels land. Most of them hold the DMA engine back, issue one request, read the record from the
 * front of the queue and pop it before the next request. The pixel tests switch execution,
 * permission and automatic running back on, then flush before they compare memory. Address
 * arithmetic, bit depths and the CPU block copy are checked directly, without the queue.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CoreFixture.hpp"

namespace gui::testing {
namespace {

// Starts with the engine held back, so a test that wants pixels has to enable execution,
// permission and automatic running itself.
struct HalBlitTest : CoreFixture {
    HalBlitTest()
    {
        dma.setExecutePixels(false); // records only; pixel checks switch it back on
        dma.setAllowed(false);       // keep records in the queue where the test can read them
    }
    // Reads the front of the queue, so it gives the newest record only if the test has popped the
    // earlier ones. Finish with the returned reference before calling pop().
    const BlitOp& lastQueued()
    {
        // The newest record sits right behind head; with nothing started it is the only one.
        return *dma.getQueue().first();
    }
    // The stride counts pixels, not bytes: (10, 2) at two bytes per pixel and stride 1024 gives (2
    // * 1024 + 10) * 2 = 4116 bytes.
    uint8_t* byteAddress(int x, int y, int bytesPerPixel, int stride)
    {
        return reinterpret_cast<uint8_t*>(hal.frameBufferStart()) + (y * stride + x) * bytesPerPixel;
    }
};

// A plain copy is chosen only when alpha is 255 and the source has no transparent pixels. Either
// condition failing selects the blending variant, and ARGB8888 sources have their own pair of
// operations.
TEST_F(HalBlitTest, CopyOperationChoice)
{
    struct Case {
        Bitmap::BitmapFormat src;
        uint8_t alpha;
        bool transparent;
        uint32_t expected;
    } cases[] = {
        {Bitmap::ARGB8888, 255, false, BLIT_OP_COPY_ARGB8888},
        {Bitmap::ARGB8888, 255, true, BLIT_OP_COPY_ARGB8888_WITH_ALPHA},
        {Bitmap::ARGB8888, 100, false, BLIT_OP_COPY_ARGB8888_WITH_ALPHA},
        {Bitmap::ARGB8888, 100, true, BLIT_OP_COPY_ARGB8888_WITH_ALPHA},
        {Bitmap::RGB565, 255, false, BLIT_OP_COPY},
        {Bitmap::RGB565, 255, true, BLIT_OP_COPY_WITH_ALPHA},
        {Bitmap::RGB565, 100, false, BLIT_OP_COPY_WITH_ALPHA},
        {Bitmap::L8, 100, true, BLIT_OP_COPY_WITH_ALPHA},
        {Bitmap::L8, 255, false, BLIT_OP_COPY},
    };
    // Just the addresses of these arrays matter, since no record is executed.
    static const uint16_t src[64] = {};
    static const uint8_t clut[4] = {};
    for (const Case& c : cases) {
        hal.blitCopy(src, clut, 10, 2, 7, 3, 8, c.alpha, c.transparent, 1024, c.src, Bitmap::RGB565);
        const BlitOp& op = lastQueued();
        EXPECT_EQ(op.operation, c.expected) << int(c.src) << " alpha " << int(c.alpha) << " t " << c.transparent;
        EXPECT_EQ(op.pSrc, src);
        EXPECT_EQ(op.pClut, clut);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(op.pDst), byteAddress(10, 2, 2, 1024));
        EXPECT_EQ(op.nSteps, 7);
        EXPECT_EQ(op.nLoops, 3);
        EXPECT_EQ(op.srcLoopStride, 8);
        EXPECT_EQ(op.dstLoopStride, 1024);
        EXPECT_EQ(op.color.color, 0u);
        EXPECT_EQ(op.alpha, c.alpha);
        EXPECT_EQ(op.srcFormat, c.src);
        EXPECT_EQ(op.dstFormat, Bitmap::RGB565);
        // Empties the queue so that the next case's record is the one at the front.
        dma.getQueue().pop();
    }

    // This entry point takes no transparency flag and queues the blending operation even at alpha
    // 255.
    hal.blitCopyARGB8888(src, 0, 0, 4, 4, 4, 255);
    EXPECT_EQ(lastQueued().operation, BLIT_OP_COPY_ARGB8888_WITH_ALPHA);
    EXPECT_EQ(lastQueued().srcFormat, Bitmap::ARGB8888);
    dma.getQueue().pop();

    hal.blitCopy(src, 3, 4, 2, 2, 2, 255, false); // convenience form: frame-buffer width and format
    EXPECT_EQ(lastQueued().operation, BLIT_OP_COPY);
    EXPECT_EQ(lastQueued().dstLoopStride, 1024);
    EXPECT_EQ(lastQueued().pClut, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(lastQueued().pDst), byteAddress(3, 4, 2, 1024));
}

// A fill picks its operation from alpha, 128 blending and 255 plain, while a glyph copy carries
// the operation given by the caller. Fills have no source, hence the null pointer and zero source
// stride.
TEST_F(HalBlitTest, FillAndGlyphRecords)
{
    hal.blitFill(colortype(0xF800), 5, 6, 20, 10, 128);
    const BlitOp& fill = lastQueued();
    EXPECT_EQ(fill.operation, BLIT_OP_FILL_WITH_ALPHA);
    EXPECT_EQ(fill.pSrc, nullptr);
    EXPECT_EQ(fill.srcLoopStride, 0);
    EXPECT_EQ(fill.dstLoopStride, 1024);
    EXPECT_EQ(fill.color.color, 0xF800u);
    EXPECT_EQ(fill.alpha, 128);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(fill.pDst), byteAddress(5, 6, 2, 1024));
    dma.getQueue().pop();

    hal.blitFill(colortype(0x001F), 0, 0, 1, 1, 255);
    EXPECT_EQ(lastQueued().operation, BLIT_OP_FILL);
    dma.getQueue().pop();

    static const uint8_t glyph[32] = {};
    hal.blitCopyGlyph(glyph, 7, 8, 6, 5, 3, colortype(0x07E0), 200, BLIT_OP_COPY_A4);
    const BlitOp& g = lastQueued();
    EXPECT_EQ(g.operation, BLIT_OP_COPY_A4);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(g.pSrc), glyph);
    EXPECT_EQ(g.srcLoopStride, 3);
    EXPECT_EQ(g.dstLoopStride, 1024);
    EXPECT_EQ(g.color.color, 0x07E0u);
    EXPECT_EQ(g.alpha, 200);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(g.pDst), byteAddress(7, 8, 2, 1024));
}

// Requests are refused by assertion before anything reaches the queue, either because a side is
// zero or because the engine lacks the operation.
TEST_F(HalBlitTest, RefusedRequests)
{
    static const uint16_t src[16] = {};
    EXPECT_GUI_ASSERT(hal.blitCopy(src, 0, 0, 0, 4, 4, 255, false), "Cannot blit empty rect");
    EXPECT_GUI_ASSERT(hal.blitCopy(src, 0, 0, 4, 0, 4, 255, false), "Cannot blit empty rect");
    EXPECT_GUI_ASSERT(hal.blitCopyGlyph(reinterpret_cast<const uint8_t*>(src), 0, 0, 0, 1, 1, 0, 255,
                                        BLIT_OP_COPY_A8),
                      "Cannot blit empty rect");

    // With just the two plain operations available, alpha 100 makes both the copy and the fill
    // need a blending operation that is not offered.
    dma.setBlitCaps(BLIT_OP_FILL | BLIT_OP_COPY);
    EXPECT_GUI_ASSERT(hal.blitCopy(src, 0, 0, 2, 2, 2, 100, false), "blit operation not supported");
    EXPECT_GUI_ASSERT(hal.blitFill(0, 0, 0, 2, 2, 100), "blit operation not supported");
    EXPECT_GUI_ASSERT(hal.blitCopyGlyph(reinterpret_cast<const uint8_t*>(src), 0, 0, 1, 1, 1, 0, 255,
                                        BLIT_OP_COPY_A4),
                      "blit operation not supported");
    EXPECT_TRUE(dma.isDmaQueueEmpty()) << "a refused request queues nothing";

    // No animation storage is set in this fixture, so the form without a destination has nowhere
    // to write.
    EXPECT_GUI_ASSERT(hal.copyFBRegionToMemory(Rect(0, 0, 4, 4)), "Animation storage required");
}

// The destination offset is (y * stride + x) times the bytes per pixel. For (10, 2) and stride
// 1024 that is 2058 bytes at 8 bits, 6174 at 24 bits and 8232 at 32 bits.
TEST_F(HalBlitTest, BitDepthAndDestinationAddress)
{
    struct Case {
        Bitmap::BitmapFormat format;
        uint8_t depth;
    } depths[] = {{Bitmap::RGB565, 16},   {Bitmap::RGB888, 24},   {Bitmap::ARGB8888, 32}, {Bitmap::ARGB2222, 8},
                  {Bitmap::ABGR2222, 8},  {Bitmap::RGBA2222, 8},  {Bitmap::BGRA2222, 8},  {Bitmap::L8, 8}};
    uint16_t* base = hal.frameBufferStart();
    for (const Case& c : depths) {
        EXPECT_EQ(hal.getBitDepth(c.format), c.depth) << int(c.format);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(hal.getDstAddress(10, 2, base, 1024, c.format)),
                  reinterpret_cast<uint8_t*>(base) + (2 * 1024 + 10) * (c.depth / 8));
    }
    // The short form falls back to the frame buffer's width and 16-bit format, which gives 2058 *
    // 2 = 4116 bytes.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(hal.getDstAddress(10, 2, base)), reinterpret_cast<uint8_t*>(base) + 4116);
    for (Bitmap::BitmapFormat f : {Bitmap::BW, Bitmap::BW_RLE, Bitmap::GRAY2, Bitmap::GRAY4, Bitmap::A4}) {
        EXPECT_GUI_ASSERT(hal.getBitDepth(f), "Unsupported bitmap format in getBitDepth()");
    }
    // A value outside both groups above yields 0 and does not assert.
    EXPECT_EQ(hal.getBitDepth(static_cast<Bitmap::BitmapFormat>(13)), 0);
}

// Covers each pairing of destination and source offsets 0 to 3, with lengths around the word size
// and a length of zero, which must succeed and write nothing.
TEST_F(HalBlitTest, BlockCopyMatchesMemcpyForAnyAlignment)
{
    alignas(8) uint8_t source[96];
    for (int i = 0; i < 96; ++i) {
        // Multiplying by 7 gives 96 different byte values, so a copy shifted by even one byte is
        // noticed.
        source[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    for (int dstOff = 0; dstOff < 4; ++dstOff) {
        for (int srcOff = 0; srcOff < 4; ++srcOff) {
            for (uint32_t len : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 17u, 64u}) {
                alignas(8) uint8_t dst[96];
                alignas(8) uint8_t expected[96];
                std::memset(dst, 0xEE, sizeof dst);
                std::memset(expected, 0xEE, sizeof expected);
                std::memcpy(expected + dstOff, source + srcOff, len);
                EXPECT_TRUE(hal.blockCopy(dst + dstOff, source + srcOff, len));
                // Compares the whole buffer, so a byte written before or after the requested range
                // shows up as a changed 0xEE.
                ASSERT_EQ(std::memcmp(dst, expected, sizeof dst), 0)
                    << "dst+" << dstOff << " src+" << srcOff << " len " << len;
            }
        }
    }
}

// The scanned window is one pixel larger than the 3 by 2 fill on each side, so it catches a fill
// that is shifted or too large as well as one that is too small.
TEST_F(HalBlitTest, QueuedFillsLandOnTheRightPixels)
{
    dma.setExecutePixels(true);
    dma.setAllowed(true);
    dma.setAutoRun(true);
    hal.blitFill(colortype(0xF800), 100, 50, 3, 2, 255);
    hal.flushDMA();
    for (int y = 49; y <= 52; ++y) {
        for (int x = 99; x <= 103; ++x) {
            const bool inside = x >= 100 && x < 103 && y >= 50 && y < 52;
            EXPECT_EQ(hal.pixel(x, y), inside ? 0xF800 : 0) << x << "," << y;
        }
    }
}

} // namespace
} // namespace gui::testing

namespace gui::testing {
namespace {

// The destination may be given by the caller with its own stride, or default to the animation
// storage, which is laid out like the frame buffer.
TEST_F(HalBlitTest, FrameBufferRegionsCopyOutOfTheShownBuffer)
{
    dma.setExecutePixels(true);
    dma.setAllowed(true);
    dma.setAutoRun(true);
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 1024; ++x) {
            // Gives neighbouring pixels different values in both directions, so a wrong row or
            // column is visible. The largest, 1023 + 7 * 599 = 5216, fits in 16 bits.
            hal.frameBufferStart()[y * 1024 + x] = static_cast<uint16_t>(x + 7 * y);
        }
    }
    uint16_t out[4 * 3] = {};
    EXPECT_EQ(hal.copyFBRegionToMemory(Rect(10, 20, 4, 3), out, 4), out);
    // The copy is queued work, so the output is complete only after the flush.
    hal.flushDMA();
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(out[y * 4 + x], hal.pixel(10 + x, 20 + y)) << x << "," << y;
        }
    }

    std::vector<uint16_t> memory(1024 * 600 * 2);
    hal.setFrameBufferStartAddresses(hal.frameBufferStart(), nullptr, memory.data());
    // The returned pointer is the start of the storage, not of the region inside it.
    EXPECT_EQ(hal.copyFBRegionToMemory(Rect(100, 200, 5, 5)), memory.data());
    hal.flushDMA();
    EXPECT_EQ(memory[202 * 1024 + 103], hal.pixel(103, 202)) << "the snapshot keeps the region's place";
    // Column 105 is the first one past the region, which spans 100 to 104, and keeps the zero the
    // vector was created with.
    EXPECT_EQ(memory[202 * 1024 + 105], 0);
    // Detaches the storage from the HAL before the local vector is destroyed.
    hal.setFrameBufferStartAddresses(hal.frameBufferStart(), nullptr, nullptr);
}

} // namespace
} // namespace gui::testing
