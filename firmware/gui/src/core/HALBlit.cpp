// The HAL's blit group: turning painter requests into queued records.
#include <cstddef>

#include "gui/common/Assert.hpp"
#include "gui/core/HAL.hpp"
#include "gui/render/LCD.hpp"

namespace gui {

namespace {
// Word views of arbitrary bytes: blockCopy moves memory of any type.
typedef uint16_t __attribute__((may_alias)) Half;
typedef uint32_t __attribute__((may_alias)) Word;
} // namespace

BlitOperations HAL::getBlitCaps()
{
    return dma.getBlitCaps();
}

DMA_Interface::DMAType HAL::getDMAType()
{
    return dma.getDMAType();
}

// Bits per pixel for formats that fill whole bytes. Smaller formats assert and give 0, since
// getDstAddress() could not express their position in bytes.
uint8_t HAL::getBitDepth(Bitmap::BitmapFormat format)
{
    switch (format) {
    case Bitmap::RGB565:
        return 16;
    case Bitmap::RGB888:
        return 24;
    case Bitmap::ARGB8888:
        return 32;
    case Bitmap::ARGB2222:
    case Bitmap::ABGR2222:
    case Bitmap::RGBA2222:
    case Bitmap::BGRA2222:
    case Bitmap::L8:
        return 8;
    case Bitmap::BW:
    case Bitmap::BW_RLE:
    case Bitmap::GRAY2:
    case Bitmap::GRAY4:
    case Bitmap::A4:
        GUI_ASSERT(0 && "Unsupported bitmap format in getBitDepth()");
        return 0;
    }
    return 0;
}

// x, y and dstWidth count pixels, the offset bytes: x 10, y 2 in a 320-pixel-wide RGB565 buffer
// gives (2 * 320 + 10) * 2 = 1300. Signed arithmetic lets a negative coordinate step back from the
// start address.
uint16_t* HAL::getDstAddress(int16_t x, int16_t y, uint16_t* startAddress, uint16_t dstWidth,
                             Bitmap::BitmapFormat dstFormat)
{
    const ptrdiff_t bytesPerPixel = getBitDepth(dstFormat) / 8;
    const ptrdiff_t offset = (static_cast<ptrdiff_t>(y) * dstWidth + x) * bytesPerPixel;
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(startAddress) + offset);
}

uint16_t* HAL::getDstAddress(int16_t x, int16_t y, uint16_t* startAddress)
{
    return getDstAddress(x, y, startAddress, FRAME_BUFFER_WIDTH, lcd().framebufferFormat());
}

// Picks the widest move both addresses allow, with smaller moves at the ends, so that each access
// is aligned. It copies upwards, so dest must not overlap src from above. Example: 0x1001 and
// 0x2003 are both odd; after one byte they are 0x1002 and 0x2004, which differ modulo 4, so
// half-words do the rest.
bool HAL::blockCopy(void* dest, const void* src, uint32_t numBytes)
{
    if (numBytes == 0) {
        return true;
    }
    uint8_t* d = static_cast<uint8_t*>(dest);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    const uintptr_t da = reinterpret_cast<uintptr_t>(d);
    const uintptr_t sa = reinterpret_cast<uintptr_t>(s);

    // Addresses of different parity are never even at the same time, which leaves only byte moves.
    if (((da ^ sa) & 1u) != 0) {
        while (numBytes-- != 0) {
            *d++ = *s++;
        }
        return true;
    }
    // Same parity: align both to 2.
    if ((reinterpret_cast<uintptr_t>(d) & 1u) != 0) {
        *d++ = *s++;
        --numBytes;
    }
    // da and sa are the addresses from before the byte step, but if that step was taken both were
    // odd and moved by one, so whether their bit 1 matches is unchanged.
    if (((da ^ sa) & 2u) == 0) {
        // Same alignment modulo 4: align to 4 and move words.
        if ((reinterpret_cast<uintptr_t>(d) & 2u) != 0 && numBytes >= 2) {
            *reinterpret_cast<Half*>(d) = *reinterpret_cast<const Half*>(s);
            d += 2;
            s += 2;
            numBytes -= 2;
        }
        while (numBytes >= 4) {
            *reinterpret_cast<Word*>(d) = *reinterpret_cast<const Word*>(s);
            d += 4;
            s += 4;
            numBytes -= 4;
        }
    }
    // Takes the whole copy when the alignments differ modulo 4, and otherwise the last two or
    // three bytes.
    while (numBytes >= 2) {
        *reinterpret_cast<Half*>(d) = *reinterpret_cast<const Half*>(s);
        d += 2;
        s += 2;
        numBytes -= 2;
    }
    if (numBytes != 0) {
        *d = *s;
    }
    return true;
}

// Fills one record and queues it. The plain copy operation is chosen only for alpha 255 with no
// transparent pixels, otherwise the blending one. The record holds pointers, so pixels and palette
// must stay in place until it has run.
void HAL::blitCopy(const uint16_t* pSrc, const uint8_t* pClut, int16_t x, int16_t y, uint16_t width, uint16_t height,
                   uint16_t srcWidth, uint8_t alpha, bool hasTransparentPixels, uint16_t dstWidth,
                   Bitmap::BitmapFormat srcFormat, Bitmap::BitmapFormat dstFormat)
{
    BlitOp op;
    if (srcFormat == Bitmap::ARGB8888) {
        op.operation = (alpha == 255 && !hasTransparentPixels) ? BLIT_OP_COPY_ARGB8888 : BLIT_OP_COPY_ARGB8888_WITH_ALPHA;
    } else {
        op.operation = (alpha == 255 && !hasTransparentPixels) ? BLIT_OP_COPY : BLIT_OP_COPY_WITH_ALPHA;
    }
    op.pSrc = pSrc;
    op.pClut = pClut;
    op.pDst = getDstAddress(x, y, getClientFrameBuffer(), dstWidth, dstFormat);
    op.nSteps = width;
    op.nLoops = height;
    op.srcLoopStride = srcWidth;
    op.dstLoopStride = dstWidth;
    op.color = 0;
    op.alpha = alpha;
    op.srcFormat = srcFormat;
    op.dstFormat = dstFormat;

    GUI_ASSERT((width > 0) && (height > 0) && "Cannot blit empty rect");
    // Operations are bit flags, so this asks whether the engine offers the one chosen. Callers are
    // expected to have looked at the capabilities first.
    GUI_ASSERT((op.operation & getBlitCaps()) && "blit operation not supported");
    dma.addToQueue(op);
}

// Source and destination both use the frame buffer's format here, and no palette is given.
void HAL::blitCopy(const uint16_t* pSrc, int16_t x, int16_t y, uint16_t width, uint16_t height, uint16_t srcWidth,
                   uint8_t alpha, bool hasTransparentPixels)
{
    const Bitmap::BitmapFormat fbFormat = lcd().framebufferFormat();
    blitCopy(pSrc, nullptr, x, y, width, height, srcWidth, alpha, hasTransparentPixels, FRAME_BUFFER_WIDTH, fbFormat,
             fbFormat);
}

// pSrc is only typed as 16-bit: it points at 32-bit pixels, and srcWidth counts those pixels.
void HAL::blitCopyARGB8888(const uint16_t* pSrc, int16_t x, int16_t y, uint16_t width, uint16_t height,
                           uint16_t srcWidth, uint8_t alpha)
{
    blitCopy(pSrc, nullptr, x, y, width, height, srcWidth, alpha, true, FRAME_BUFFER_WIDTH, Bitmap::ARGB8888,
             lcd().framebufferFormat());
}

// The caller names the operation, because only that tells the engine how the glyph bits are
// packed; srcFormat is just the frame buffer's format. srcWidth counts glyph pixels.
void HAL::blitCopyGlyph(const uint8_t* pSrc, int16_t x, int16_t y, uint16_t width, uint16_t height, uint16_t srcWidth,
                        colortype color, uint8_t alpha, BlitOperations operation)
{
    const Bitmap::BitmapFormat fbFormat = lcd().framebufferFormat();
    BlitOp op;
    op.operation = operation;
    op.pSrc = reinterpret_cast<const uint16_t*>(pSrc);
    op.pDst = getDstAddress(x, y, getClientFrameBuffer());
    op.nSteps = width;
    op.nLoops = height;
    op.srcLoopStride = srcWidth;
    op.dstLoopStride = FRAME_BUFFER_WIDTH;
    op.color = color;
    op.alpha = alpha;
    op.srcFormat = fbFormat;
    op.dstFormat = fbFormat;

    GUI_ASSERT((width > 0) && (height > 0) && "Cannot blit empty rect");
    GUI_ASSERT((op.operation & getBlitCaps()) && "blit operation not supported");
    dma.addToQueue(op);
}

// A fill has no source, hence the null pointer and zero stride. Alpha 255 selects the plain fill,
// lower values the blending one.
void HAL::blitFill(colortype color, int16_t x, int16_t y, uint16_t width, uint16_t height, uint8_t alpha,
                   uint16_t dstWidth, Bitmap::BitmapFormat dstFormat)
{
    BlitOp op;
    op.operation = (alpha == 255) ? BLIT_OP_FILL : BLIT_OP_FILL_WITH_ALPHA;
    op.pSrc = nullptr;
    op.pDst = getDstAddress(x, y, getClientFrameBuffer(), dstWidth, dstFormat);
    op.nSteps = width;
    op.nLoops = height;
    op.srcLoopStride = 0;
    op.dstLoopStride = dstWidth;
    op.color = color;
    op.alpha = alpha;
    op.srcFormat = dstFormat;
    op.dstFormat = dstFormat;

    GUI_ASSERT((op.operation & getBlitCaps()) && "blit operation not supported");
    dma.addToQueue(op);
}

void HAL::blitFill(colortype color, int16_t x, int16_t y, uint16_t width, uint16_t height, uint8_t alpha)
{
    blitFill(color, x, y, width, height, alpha, FRAME_BUFFER_WIDTH, lcd().framebufferFormat());
}

// The return value is the start of the whole storage, not of the region: a region at (10, 20) is
// found at that same position inside it.
uint16_t* HAL::copyFBRegionToMemory(Rect meAbs)
{
    GUI_ASSERT(USE_ANIMATION_STORAGE &&
               "Animation storage required for this operation. See HAL::setFrameBufferStartAddress");
    // The animation storage mirrors the frame buffer: the region keeps its place.
    uint16_t* const dst = getDstAddress(meAbs.x, meAbs.y, frameBuffer2);
    copyFBRegionToMemory(meAbs, dst, FRAME_BUFFER_WIDTH);
    return frameBuffer2;
}

// dst receives the region's first pixel, and stride is the destination's row length in pixels. The
// caller must pass a non-empty region and know that the engine offers BLIT_OP_COPY.
uint16_t* HAL::copyFBRegionToMemory(Rect meAbs, uint16_t* dst, uint32_t stride)
{
    const Bitmap::BitmapFormat fbFormat = lcd().framebufferFormat();
    BlitOp op;
    op.operation = BLIT_OP_COPY;
    op.pSrc = getDstAddress(meAbs.x, meAbs.y, getTFTFrameBuffer(), FRAME_BUFFER_WIDTH, fbFormat);
    op.pDst = dst; // the region starts at the top left of the given buffer
    op.nSteps = static_cast<uint16_t>(meAbs.width);
    op.nLoops = static_cast<uint16_t>(meAbs.height);
    op.srcLoopStride = FRAME_BUFFER_WIDTH;
    op.dstLoopStride = static_cast<uint16_t>(stride);
    op.color = 0;
    op.alpha = 255;
    op.srcFormat = fbFormat;
    op.dstFormat = fbFormat;
    dma.addToQueue(op);
    return dst;
}

} // namespace gui
