/*
 * Draws fills, bitmaps and text into an RGB565 frame buffer, giving work to the blit engine where
 * it can take it and to processor loops otherwise. A request is first turned into frame-buffer
 * coordinates, for bitmaps by place(). Engine work goes through the HAL's blit methods into a
 * queue, while processor loops normally hold the frame buffer lock. drawPartialBitmap() sorts
 * bitmaps by format, and drawGlyph() does its own clipping. The HAL must exist and know its frame
 * buffer width before anything is drawn.
 */
#include "gui/render/LCD16bpp.hpp"

#include "gui/common/Assert.hpp"
#include "gui/core/DisplayTransformation.hpp"
#include "gui/core/HAL.hpp"
#include "gui/render/Blend.hpp"
#include "gui/render/PixelRuns.hpp"
#include "gui/text/Font.hpp"

namespace gui {

namespace {

HAL& hal()
{
    return *HAL::getInstance();
}

bool has(BlitOperations caps, BlitOperations op)
{
    return (caps & op) != 0;
}

// Little-endian reads: palettes are byte arrays with no alignment promise.
uint32_t read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t read16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A blit in frame-buffer terms: destination rectangle and the source pixel index of its top-left corner.
struct Placement {
    Rect dst;
    // Counts pixels, not bytes; each caller scales it through its own pointer type.
    uint32_t srcIndex;
    // Source pixels from one row to the next, which is the full bitmap width and not the width
    // drawn.
    uint16_t srcStride;
};

// source is the bitmap's place on the display, blitRect the part to draw relative to the bitmap.
// Unrotated, a bitmap at (10, 20) of 100x50 with part (5, 2) of 30x10 gives dst (15, 22), stride
// 100 and index 2 * 100 + 5 = 205.
Placement place(const Rect& source, const Rect& blitRect)
{
    Rect src = source;
    Rect part = blitRect;
    // Needs the untransformed source, because the part is turned within the bitmap's original
    // size.
    DisplayTransformation::transformDisplayToFrameBuffer(part, source);
    DisplayTransformation::transformDisplayToFrameBuffer(src);
    Placement p;
    p.dst = Rect(static_cast<int16_t>(src.x + part.x), static_cast<int16_t>(src.y + part.y), part.width,
                 part.height);
    p.srcStride = static_cast<uint16_t>(src.width);
    p.srcIndex = static_cast<uint32_t>(part.y) * p.srcStride + static_cast<uint32_t>(part.x);
    return p;
}

uint16_t* pixelAt(uint16_t* fb, int16_t x, int16_t y)
{
    return fb + static_cast<int32_t>(y) * HAL::FRAME_BUFFER_WIDTH + x;
}

// Walks every pixel of a placed blit with the frame buffer locked: f(dst pixel, source index). Bounds
// and strides are held in locals: the pixel stores could otherwise alias them.
template <typename F>
void forEachPixel(const Placement& p, F f)
{
    const int width = p.dst.width;
    const int height = p.dst.height;
    const int fbStride = HAL::FRAME_BUFFER_WIDTH;
    const uint32_t srcStride = p.srcStride;
    // The lock is held across the calls to f, so f must not lock the frame buffer itself.
    uint16_t* fb = hal().lockFrameBuffer();
    uint16_t* row = pixelAt(fb, p.dst.x, p.dst.y);
    uint32_t src = p.srcIndex;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            f(row[x], src + static_cast<uint32_t>(x));
        }
        row += fbStride;
        src += srcStride;
    }
    hal().unlockFrameBuffer();
}

// Runs a row kernel over every row of a placed blit: f(dst row, source index of its first pixel, width).
template <typename F>
void forEachRow(const Placement& p, F f)
{
    const int width = p.dst.width;
    const int height = p.dst.height;
    const int fbStride = HAL::FRAME_BUFFER_WIDTH;
    const uint32_t srcStride = p.srcStride;
    uint16_t* fb = hal().lockFrameBuffer();
    uint16_t* row = pixelAt(fb, p.dst.x, p.dst.y);
    uint32_t src = p.srcIndex;
    for (int y = 0; y < height; y++) {
        f(row, src, width);
        row += fbStride;
        src += srcStride;
    }
    hal().unlockFrameBuffer();
}

} // namespace

LCD16bpp::LCD16bpp()
{
    textureMapperClass = nullptr;
    for (DrawTextureMapScanLineBase*& m : textureMappers) {
        m = nullptr;
    }
}

// Keeps the top 5, 6 and 5 bits: (255, 128, 8) becomes 0xF800 | 0x0400 | 0x0001 = 0xFC01.
colortype LCD16bpp::getColorFrom24BitRGB(uint8_t red, uint8_t green, uint8_t blue) const
{
    return colortype(((red << 8) & 0xF800u) | ((green << 3) & 0x07E0u) | (blue >> 3));
}

// The dropped low bits come back as zero, so full red reads 248, not 255.
uint8_t LCD16bpp::getRedColor(colortype color) const
{
    return static_cast<uint8_t>((color.color >> 8) & 0xF8u);
}

uint8_t LCD16bpp::getGreenColor(colortype color) const
{
    return static_cast<uint8_t>((color.color >> 3) & 0xFCu);
}

uint8_t LCD16bpp::getBlueColor(colortype color) const
{
    return static_cast<uint8_t>((color.color << 3) & 0xF8u);
}

// In bytes, two per pixel: 320 pixels give 640. Callers that step through pixels halve it again.
uint16_t LCD16bpp::getFramebufferStride()
{
    GUI_ASSERT(HAL::FRAME_BUFFER_WIDTH > 0 && "HAL has not been initialized yet");
    return static_cast<uint16_t>(HAL::FRAME_BUFFER_WIDTH * 2);
}

DrawTextureMapScanLineBase* LCD16bpp::getTextureMapperDrawScanLine(const TextureSurface&, RenderingVariant, uint8_t)
{
    return textureMapperClass;
}

void LCD16bpp::enableTextureMapperAll()
{
    // No texture-mapped drawing on this product: nothing to install.
}

void LCD16bpp::fillRect(const Rect& rect, colortype color, uint8_t alpha)
{
    if (alpha == 0 || rect.isEmpty()) {
        return;
    }
    Rect r = rect;
    DisplayTransformation::transformDisplayToFrameBuffer(r);
    const BlitOperations caps = hal().getBlitCaps();
    // Opaque and blending fills are separate capabilities; an engine with just one of them leaves
    // the other to the loop below.
    if ((alpha == 255 && has(caps, BLIT_OP_FILL)) || (alpha < 255 && has(caps, BLIT_OP_FILL_WITH_ALPHA))) {
        hal().blitFill(color, r.x, r.y, static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height), alpha);
        return;
    }
    const int width = r.width;
    const int height = r.height;
    const int fbStride = HAL::FRAME_BUFFER_WIDTH;
    const uint16_t c = static_cast<uint16_t>(color.color);
    uint16_t* fb = hal().lockFrameBuffer();
    uint16_t* row = pixelAt(fb, r.x, r.y);
    for (int y = 0; y < height; y++, row += fbStride) {
        if (alpha == 255) {
            runs::fill(row, width, c);
        } else {
            runs::fillBlend(row, width, c, alpha);
        }
    }
    hal().unlockFrameBuffer();
}

// Tries the engine, then row copies for alpha 255, then blending. The processor paths do not look
// at per-pixel transparency, which drawPartialBitmap() handles by splitting the bitmap.
void LCD16bpp::blitCopy(const uint16_t* sourceData, const Rect& source, const Rect& blitRect, uint8_t alpha,
                        bool hasTransparentPixels)
{
    if (alpha == 0) {
        return;
    }
    const Placement p = place(source, blitRect);
    if (p.dst.isEmpty()) {
        return; // nothing to copy; the blit engine would refuse an empty record
    }
    const BlitOperations caps = hal().getBlitCaps();
    // An opaque copy flagged as having transparent pixels never goes to the engine.
    if ((alpha == 255 && !hasTransparentPixels && has(caps, BLIT_OP_COPY)) ||
        (alpha < 255 && has(caps, BLIT_OP_COPY_WITH_ALPHA))) {
        hal().blitCopy(sourceData + p.srcIndex, p.dst.x, p.dst.y, static_cast<uint16_t>(p.dst.width),
                       static_cast<uint16_t>(p.dst.height), p.srcStride, alpha, hasTransparentPixels);
        return;
    }
    if (alpha == 255) {
        uint16_t* fb = hal().lockFrameBuffer();
        uint16_t* row = pixelAt(fb, p.dst.x, p.dst.y);
        const uint16_t* src = sourceData + p.srcIndex;
        for (int16_t y = 0; y < p.dst.height; y++) {
            hal().blockCopy(row, src, static_cast<uint32_t>(p.dst.width) * 2u);
            row += HAL::FRAME_BUFFER_WIDTH;
            src += p.srcStride;
        }
        hal().unlockFrameBuffer();
        return;
    }
    forEachRow(p, [&](uint16_t* row, uint32_t i, int n) { runs::blend565(row, sourceData + i, n, alpha); });
}

void LCD16bpp::blitCopy(const uint8_t* sourceData, Bitmap::BitmapFormat sourceFormat, const Rect& source,
                        const Rect& blitRect, uint8_t alpha, bool hasTransparentPixels)
{
    // Only RGB565 and ARGB8888 can be drawn without further data; L8 needs a palette, which this
    // signature has no parameter for, so it asserts.
    switch (sourceFormat) {
    case Bitmap::RGB565:
        blitCopy(reinterpret_cast<const uint16_t*>(sourceData), source, blitRect, alpha, hasTransparentPixels);
        break;
    case Bitmap::ARGB8888:
        blitCopyARGB8888(reinterpret_cast<const uint32_t*>(sourceData), source, blitRect, alpha);
        break;
    case Bitmap::RGB888:
    case Bitmap::BW:
    case Bitmap::BW_RLE:
    case Bitmap::GRAY2:
    case Bitmap::GRAY4:
    case Bitmap::ARGB2222:
    case Bitmap::ABGR2222:
    case Bitmap::RGBA2222:
    case Bitmap::BGRA2222:
    case Bitmap::L8:
    case Bitmap::A4:
        GUI_ASSERT(0 && "Unsupported bitmap format in LCD16::blitCopy!");
        break;
    default:
        break;
    }
}

void LCD16bpp::blitCopyARGB8888(const uint32_t* sourceData, const Rect& source, const Rect& blitRect, uint8_t alpha)
{
    const Placement p = place(source, blitRect);
    if (p.dst.isEmpty()) {
        return; // nothing to copy; the blit engine would refuse an empty record
    }
    const BlitOperations caps = hal().getBlitCaps();
    if ((alpha == 255 && has(caps, BLIT_OP_COPY_ARGB8888)) ||
        (alpha < 255 && has(caps, BLIT_OP_COPY_ARGB8888_WITH_ALPHA))) {
        // The index is added while the pointer still counts 32-bit pixels; after the cast it would
        // advance half as far.
        hal().blitCopyARGB8888(reinterpret_cast<const uint16_t*>(sourceData + p.srcIndex), p.dst.x, p.dst.y,
                               static_cast<uint16_t>(p.dst.width), static_cast<uint16_t>(p.dst.height), p.srcStride,
                               alpha);
        return;
    }
    forEachRow(p, [&](uint16_t* row, uint32_t i, int n) { runs::over8888(row, sourceData + i, n, alpha); });
}

// Colour and alpha planes share one index, as both hold one entry per pixel with the same stride.
// This always runs on the processor.
void LCD16bpp::blitCopyAlphaPerPixel(const uint16_t* sourceData, const uint8_t* alphaData, const Rect& source,
                                     const Rect& blitRect, uint8_t alpha)
{
    const Placement p = place(source, blitRect);
    forEachRow(p, [&](uint16_t* row, uint32_t i, int n) {
        runs::blend565Alpha(row, sourceData + i, alphaData + i, n, alpha);
    });
}

// The first palette byte names the entry format, so clutData must not be null for an L8 bitmap.
void LCD16bpp::blitCopyL8(const uint8_t* sourceData, const uint8_t* clutData, const Rect& source,
                          const Rect& blitRect, uint8_t alpha)
{
    switch (clutData[0]) {
    case Bitmap::CLUT_FORMAT_L8_ARGB8888:
        blitCopyL8_ARGB8888(sourceData, clutData, source, blitRect, alpha);
        break;
    case Bitmap::CLUT_FORMAT_L8_RGB888:
        blitCopyL8_RGB888(sourceData, clutData, source, blitRect, alpha);
        break;
    case Bitmap::CLUT_FORMAT_L8_RGB565:
        blitCopyL8_RGB565(sourceData, clutData, source, blitRect, alpha);
        break;
    default:
        break; // unknown palette kind: nothing to draw
    }
}

namespace {

// Hands an L8 copy to a blit engine that reads palettes itself; false when the processor must do it.
bool handL8ToEngine(const uint8_t* sourceData, const uint8_t* clutData, const Placement& p, uint8_t alpha,
                    bool hasTransparentPixels)
{
    // True here as well, because it tells the caller that no work is left.
    if (p.dst.isEmpty()) {
        return true; // nothing to copy; the blit engine would refuse an empty record
    }
    if (hal().getDMAType() != DMA_Interface::DMA_TYPE_DMA2D) {
        return false;
    }
    // L8 has one byte per pixel, so the index is added before the cast to a 16-bit pointer. The
    // palette is passed with its header.
    hal().blitCopy(reinterpret_cast<const uint16_t*>(sourceData + p.srcIndex), clutData, p.dst.x, p.dst.y,
                   static_cast<uint16_t>(p.dst.width), static_cast<uint16_t>(p.dst.height), p.srcStride, alpha,
                   hasTransparentPixels, HAL::FRAME_BUFFER_WIDTH, Bitmap::L8, Bitmap::RGB565);
    return true;
}

} // namespace

void LCD16bpp::blitCopyL8_ARGB8888(const uint8_t* sourceData, const uint8_t* clutData, const Rect& source,
                                   const Rect& blitRect, uint8_t alpha)
{
    GUI_ASSERT(*reinterpret_cast<const uint16_t*>(clutData) == Bitmap::CLUT_FORMAT_L8_ARGB8888);
    const Placement p = place(source, blitRect);
    if (handL8ToEngine(sourceData, clutData, p, alpha, true)) {
        return;
    }
    // The entries start after a 4-byte header, so colour index 10 is read from byte 4 + 4 * 10 =
    // 44.
    const uint8_t* entries = clutData + 4;
    forEachPixel(p, [&](uint16_t& d, uint32_t i) { d = blend::over8888(d, read32(entries + 4u * sourceData[i]), alpha); });
}

void LCD16bpp::blitCopyL8_RGB565(const uint8_t* sourceData, const uint8_t* clutData, const Rect& source,
                                 const Rect& blitRect, uint8_t alpha)
{
    GUI_ASSERT(*reinterpret_cast<const uint16_t*>(clutData) == Bitmap::CLUT_FORMAT_L8_RGB565);
    if (alpha == 0) {
        return;
    }
    const Placement p = place(source, blitRect);
    // These palette entries have no alpha, so the copy is passed as free of transparent pixels.
    if (handL8ToEngine(sourceData, clutData, p, alpha, false)) {
        return;
    }
    const uint8_t* entries = clutData + 4;
    if (alpha == 255) {
        forEachPixel(p, [&](uint16_t& d, uint32_t i) { d = read16(entries + 2u * sourceData[i]); });
    } else {
        forEachPixel(p, [&](uint16_t& d, uint32_t i) {
            d = blend::blend565(d, read16(entries + 2u * sourceData[i]), alpha);
        });
    }
}

void LCD16bpp::blitCopyL8_RGB888(const uint8_t* sourceData, const uint8_t* clutData, const Rect& source,
                                 const Rect& blitRect, uint8_t alpha)
{
    GUI_ASSERT(*reinterpret_cast<const uint16_t*>(clutData) == Bitmap::CLUT_FORMAT_L8_RGB888);
    if (alpha == 0) {
        return;
    }
    const Placement p = place(source, blitRect);
    if (handL8ToEngine(sourceData, clutData, p, alpha, true)) {
        return;
    }
    const uint8_t* entries = clutData + 4;
    if (alpha == 255) {
        forEachPixel(p, [&](uint16_t& d, uint32_t i) {
            // Entries are three bytes in the order blue, green, red: index 10 starts 30 bytes into
            // them.
            const uint8_t* e = entries + 3u * sourceData[i];
            d = static_cast<uint16_t>(((e[2] >> 3) << 11) | ((e[1] << 3) & 0x07E0) | (e[0] >> 3));
        });
    } else {
        forEachPixel(p, [&](uint16_t& d, uint32_t i) {
            const uint8_t* e = entries + 3u * sourceData[i];
            d = blend::blend(d, e[2], e[1], e[0], alpha);
        });
    }
}

// part is relative to the bitmap's top left corner. The format decides the route: ARGB8888 and L8
// go to their own methods; RGB565 is copied whole, or split when it has transparent pixels and an
// alpha plane.
void LCD16bpp::drawPartialBitmap(const Bitmap& bitmap, int16_t x, int16_t y, const Rect& part, uint8_t alpha, bool)
{
    if (alpha == 0) {
        return;
    }
    const Rect source(x, y, static_cast<int16_t>(bitmap.getWidth()), static_cast<int16_t>(bitmap.getHeight()));
    GUI_ASSERT((bitmap.getFormat() == Bitmap::RGB565 || bitmap.getFormat() == Bitmap::ARGB8888 ||
                bitmap.getFormat() == Bitmap::L8) &&
               "Unsupported bitmap format for 16bpp display");
    const uint8_t* data = bitmap.getData();
    const uint8_t* extra = bitmap.getExtraData();

    switch (bitmap.getFormat()) {
    case Bitmap::ARGB8888:
        blitCopyARGB8888(reinterpret_cast<const uint32_t*>(data), source, part, alpha);
        return;
    case Bitmap::L8:
        blitCopyL8(data, extra, source, part, alpha);
        return;
    default:
        break;
    }

    const uint16_t* pixels = reinterpret_cast<const uint16_t*>(data);
    // Without an alpha plane there is nothing to blend per pixel: the bitmap is drawn as opaque.
    if (!bitmap.hasTransparentPixels() || extra == nullptr) {
        blitCopy(pixels, source, part, alpha, false);
        return;
    }
    // Split around the opaque centre so that it can still go to the blit engine as a plain copy.
    const Rect solid = bitmap.getSolidRect() & part;
    if (solid.isEmpty()) {
        blitCopyAlphaPerPixel(pixels, extra, source, part, alpha);
        return;
    }
    blitCopy(pixels, source, solid, alpha, false);
    // Top, left, right and bottom strips. Part (0, 0, 100, 50) with solid (10, 5, 80, 40) gives
    // 100x5 at the top, 10x40 on each side and 100x5 at y 45. They must not overlap the centre or
    // each other, as a pixel blended twice would come out wrong.
    const Rect strips[4] = {
        Rect(part.x, part.y, part.width, static_cast<int16_t>(solid.y - part.y)),
        Rect(part.x, solid.y, static_cast<int16_t>(solid.x - part.x), solid.height),
        Rect(solid.right(), solid.y, static_cast<int16_t>(part.right() - solid.right()), solid.height),
        Rect(part.x, solid.bottom(), part.width, static_cast<int16_t>(part.bottom() - solid.bottom())),
    };
    for (const Rect& strip : strips) {
        if (!strip.isEmpty()) {
            blitCopyAlphaPerPixel(pixels, extra, source, strip, alpha);
        }
    }
}

// Copies the visible part of a screen region into a bitmap of the frame buffer's format and
// returns the start of its pixels. absRegion fixes where the bitmap's top left corner lies on the
// screen, so a clipped region keeps its offset inside the bitmap.
uint16_t* LCD16bpp::copyFrameBufferRegionToMemory(const Rect& visRegion, const Rect& absRegion, BitmapId bitmapId)
{
    GUI_ASSERT((HAL::getInstance()->getFrameRefreshStrategy() != HAL::REFRESH_STRATEGY_PARTIAL_FRAMEBUFFER) &&
               "Copy framebuffer region to memory is not supported in Partial Framebuffer mode!");
    const Bitmap bmp(bitmapId);
    GUI_ASSERT((bmp.getFormat() == framebufferFormat()) && "The given bitmap has an invalid format");
    uint16_t* const bmp_data = reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(bmp.getData()));
    GUI_ASSERT((bmp_data != 0) && "No memory allocated for the given Bitmap");
    const uint16_t bmpWidth = bmp.getWidth();
    const Rect absRect = absRegion;
    Rect visRect = visRegion;
    // Clipped to the frame buffer and then to the bitmap's size, which keeps both the reads and
    // the writes in bounds.
    visRect &= Rect(0, 0, static_cast<int16_t>(HAL::FRAME_BUFFER_WIDTH), static_cast<int16_t>(HAL::FRAME_BUFFER_HEIGHT));
    visRect &= Rect(absRect.x, absRect.y, static_cast<int16_t>(bmpWidth), static_cast<int16_t>(bmp.getHeight()));
    if (visRect.isEmpty()) {
        return bmp_data; // nothing visible: nothing to check or copy
    }
    GUI_ASSERT((absRect.includes(visRect)) && "Visible region must be inside absolute region");

    // With absRect at (10, 20), visRect at (15, 22) and a bitmap 100 wide, this is 2 * 100 + 5 =
    // 205 pixels in.
    uint16_t* dst = bmp_data + static_cast<int32_t>(visRect.y - absRect.y) * bmpWidth + (visRect.x - absRect.x);
    if (visRect.width == HAL::FRAME_BUFFER_WIDTH && bmpWidth == HAL::FRAME_BUFFER_WIDTH) {
        // Whole rows on both sides: one contiguous block.
        if (has(hal().getBlitCaps(), BLIT_OP_COPY)) {
            // This copy is queued and may still be pending on return, unlike the processor paths.
            hal().copyFBRegionToMemory(visRect, dst, bmpWidth);
        } else {
            uint16_t* fb = hal().lockFrameBuffer();
            hal().blockCopy(dst, pixelAt(fb, visRect.x, visRect.y),
                            static_cast<uint32_t>(visRect.width) * static_cast<uint32_t>(visRect.height) * 2u);
            hal().unlockFrameBuffer();
        }
        return bmp_data;
    }
    // Here the rows are not contiguous on at least one side, so each is copied alone and both
    // pointers step by their own stride.
    uint16_t* fb = hal().lockFrameBuffer();
    const uint16_t* src = pixelAt(fb, visRect.x, visRect.y);
    for (int16_t row = 0; row < visRect.height; row++) {
        hal().blockCopy(dst, src, static_cast<uint32_t>(visRect.width) * 2u);
        dst += bmpWidth;
        src += HAL::FRAME_BUFFER_WIDTH;
    }
    hal().unlockFrameBuffer();
    return bmp_data;
}

// Pixels to add in the frame buffer for one step along a glyph row. On a rotated display, moving
// right means one frame-buffer row up: with 320 pixels per row, unrotated text steps by -320.
int LCD16bpp::nextPixel(bool rotatedDisplay, TextRotation textRotation)
{
    const int w = getFramebufferStride() / 2;
    switch (textRotation) {
    case TEXT_ROTATE_0:
        return rotatedDisplay ? -w : 1;
    case TEXT_ROTATE_90:
        return rotatedDisplay ? 1 : w;
    case TEXT_ROTATE_180:
        return rotatedDisplay ? w : -1;
    case TEXT_ROTATE_270:
    default:
        return rotatedDisplay ? -1 : -w;
    }
}

// The matching step from one glyph row to the next, at right angles to nextPixel(): in the same
// example it is +1.
int LCD16bpp::nextLine(bool rotatedDisplay, TextRotation textRotation)
{
    const int w = getFramebufferStride() / 2;
    switch (textRotation) {
    case TEXT_ROTATE_0:
        return rotatedDisplay ? 1 : w;
    case TEXT_ROTATE_90:
        return rotatedDisplay ? w : -1;
    case TEXT_ROTATE_180:
        return rotatedDisplay ? -1 : -w;
    case TEXT_ROTATE_270:
    default:
        return rotatedDisplay ? -w : 1;
    }
}

// Clips the glyph to toDraw, then uses the engine for an unclipped glyph or reads the packed bits
// itself. offsetX and offsetY are the columns and rows to leave out at the left and top. On the
// processor path a null frameBuffer means the client buffer, locked here; otherwise the caller's
// buffer is used without locking.
void LCD16bpp::drawGlyph(uint16_t* frameBuffer, Rect widgetArea, int16_t x, int16_t y, uint16_t offsetX,
                         uint16_t offsetY, const Rect& toDraw, const GlyphNode* glyph, const uint8_t* glyphData,
                         uint8_t byteAlignRow, colortype color, uint8_t bitsPerPixel, uint8_t alpha,
                         TextRotation rotation)
{
    const int width = glyph->width();
    const int height = glyph->height();
    // Glyph pixels are 1, 2, 4 or 8 bits; anything else is not a glyph this code can read.
    if (width == 0 || height == 0 ||
        (bitsPerPixel != 1 && bitsPerPixel != 2 && bitsPerPixel != 4 && bitsPerPixel != 8)) {
        return;
    }

    // First visible column (gx) and the glyph columns left of it (offX).
    int gx = x;
    int offX = offsetX;
    const int left = glyph->left;
    // offsetX also counts the empty columns of glyph->left, so these are used up first. With left
    // 3, an offset of 2 moves gx to x + 1 and skips no glyph pixels; an offset of 5 skips 2.
    if (offX == 0) {
        gx = x + left;
    } else if (offX < left) {
        gx = x - offX + left;
        offX = 0;
    } else {
        offX -= left;
    }
    if (gx < toDraw.x) {
        offX += toDraw.x - gx;
        gx = toDraw.x;
    }

    // Rotation is applied to the first visible pixel only; from there the loops move by
    // nextPixel() and nextLine().
    int16_t dstX = realX(widgetArea, static_cast<int16_t>(gx), y, rotation);
    int16_t dstY = realY(widgetArea, static_cast<int16_t>(gx), y, rotation);
    DisplayTransformation::transformDisplayToFrameBuffer(dstX, dstY);

    const bool rotatedDisplay = HAL::DISPLAY_ROTATION == rotate90;
    // In these two cases a glyph row runs forward along a frame-buffer row, nextPixel() being 1,
    // which a rectangular copy needs.
    if ((!rotatedDisplay && rotation == TEXT_ROTATE_0) || (rotatedDisplay && rotation == TEXT_ROTATE_90)) {
        const BlitOperations caps = hal().getBlitCaps();
        BlitOperations op = static_cast<BlitOperations>(0);
        if (has(caps, BLIT_OP_COPY_A4) && bitsPerPixel == 4 && byteAlignRow) {
            op = BLIT_OP_COPY_A4;
        } else if (has(caps, BLIT_OP_COPY_A8) && bitsPerPixel == 8) {
            op = BLIT_OP_COPY_A8;
        }
        // A clipped glyph is left to the processor, as the engine is given the data from its first
        // byte.
        if (op != 0 && offX == 0 && offsetY == 0 && gx + width <= toDraw.x + toDraw.width &&
            y + height <= toDraw.y + toDraw.height) {
            // A byte-aligned A4 row holds an even number of pixels: a width of 5 is stored as 6.
            const uint16_t w = static_cast<uint16_t>(op == BLIT_OP_COPY_A4 ? (width + 1) & ~1 : width);
            hal().blitCopyGlyph(glyphData, dstX, dstY, w, static_cast<uint16_t>(height), w, color, alpha, op);
            return;
        }
    }

    // Processor path. Clipped rows and columns are skipped arithmetically.
    const int bpp = bitsPerPixel;
    // Stored pixels per row, padding included: 5 pixels of 4 bits take 20 bits, or 3 bytes, so 6
    // pixels. Unaligned rows follow each other without padding.
    const int rowLength = byteAlignRow ? ((width * bpp + 7) / 8) * 8 / bpp : width;
    const uint8_t* data = glyphData;
    int bitPos = 0;
    int rowsLeft = height;
    if (offX != 0 || offsetY != 0) {
        // Skipping 2 rows and 1 column with rowLength 6 and 4 bits is (6 * 2 + 1) * 4 = 52 bits: 6
        // bytes and bit 4.
        const uint32_t skip = (static_cast<uint32_t>(rowLength) * offsetY + static_cast<uint32_t>(offX)) * bpp;
        data += skip / 8;
        bitPos = static_cast<int>(skip % 8);
        rowsLeft -= offsetY;
    }
    const int bottomLimit = toDraw.y + toDraw.height - y;
    const int rows = rowsLeft < bottomLimit ? rowsLeft : bottomLimit;
    // gx - offX is where glyph column 0 would lie, so this limit is a glyph column and compares
    // with width. At gx 10, offX 3 and a right edge of 30 it is 23, which leaves 20 columns of a
    // wider glyph.
    const int rightLimit = toDraw.x + toDraw.width - (gx - offX);
    const int cols = (width < rightLimit ? width : rightLimit) - offX;
    if (rows <= 0 || cols <= 0) {
        return;
    }

    uint16_t* fb = frameBuffer != nullptr ? frameBuffer : hal().lockFrameBuffer();
    const int stride = getFramebufferStride() / 2;
    const int stepPixel = nextPixel(rotatedDisplay, rotation);
    const int stepLine = nextLine(rotatedDisplay, rotation);
    const uint32_t mask = (1u << bpp) - 1u;
    // Stretches a coverage value to 0..255: the largest one, 1, 3 or 15, times its factor is 255.
    const uint32_t scale = bpp == 1 ? 255u : bpp == 2 ? 85u : bpp == 4 ? 17u : 1u;
    const uint16_t c = static_cast<uint16_t>(color.color);
    // Bits between the last pixel drawn and the first one of the next row: clipped columns on both
    // sides plus padding.
    const int rowSkipBits = (rowLength - cols) * bpp;

    uint16_t* rowStart = fb + static_cast<int32_t>(dstY) * stride + dstX;
    for (int r = 0; r < rows; r++) {
        uint16_t* px = rowStart;
        uint32_t cur = static_cast<uint32_t>(*data) >> bitPos;
        for (int col = 0; col < cols; col++) {
            const uint32_t a = cur & mask;
            if (a != 0) {
                const uint32_t v = a * scale;
                // Full coverage at full alpha needs no blend, and the plain store saves reading
                // the frame buffer.
                if (v > 254 && alpha == 255) {
                    *px = c;
                } else {
                    const uint16_t av = static_cast<uint16_t>(alpha * v);
                    // Divides by 255 without a division: alpha 128 with v 136 gives 17408, then
                    // (17408 + 1 + 68) >> 8 = 68. The largest product, 65025, gives 255 and still
                    // fits av's 16 bits.
                    const uint8_t o = static_cast<uint8_t>((av + 1u + (av >> 8)) >> 8);
                    *px = blend::blend565(*px, c, o);
                }
            }
            px += stepPixel;
            bitPos += bpp;
            if (bitPos >= 8) {
                ++data;
                bitPos -= 8;
                // After the last column the next byte is not read, as it may lie past the end of
                // the glyph data.
                if (col + 1 < cols) {
                    cur = *data;
                }
            } else {
                cur >>= bpp;
            }
        }
        // With 5 of 6 stored 4-bit pixels drawn, bitPos is 4; adding 4 skipped bits makes 8, so
        // data moves one byte and bitPos is 0.
        const int bits = bitPos + rowSkipBits;
        data += bits / 8;
        bitPos = bits % 8;
        rowStart += stepLine;
    }

    if (frameBuffer == nullptr) {
        hal().unlockFrameBuffer();
    }
}

} // namespace gui
