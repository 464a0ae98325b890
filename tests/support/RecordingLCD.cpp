/*
 * Stores each drawing call as a Call entry in the order received and, when forwarding is on,
 * passes fills and 16-bit copies to the HAL. Recording comes before the checks for empty or
 * transparent input, so such calls still show up in the list. Bitmaps, glyphs, other blit formats
 * and region copies are recorded only.
 */
#include "RecordingLCD.hpp"

#include "gui/core/HAL.hpp"

namespace gui::testing {

std::vector<Rect> RecordingLCD::filledRects() const
{
    std::vector<Rect> out;
    for (const Call& c : calls) {
        if (c.kind == Kind::FillRect) {
            out.push_back(c.rect);
        }
    }
    return out;
}

void RecordingLCD::drawPartialBitmap(const Bitmap&, int16_t x, int16_t y, const Rect& part, uint8_t alpha, bool)
{
    calls.push_back({Kind::DrawPartialBitmap, part, Rect(x, y, 0, 0), colortype(), alpha});
}

void RecordingLCD::blitCopy(const uint16_t* sourceData, const Rect& source, const Rect& blitRect, uint8_t alpha,
                            bool hasTransparentPixels)
{
    calls.push_back({Kind::BlitCopy16, blitRect, source, colortype(), alpha});
    if (forward && !blitRect.isEmpty()) {
        // blitRect is relative to source, so both the pointer and the target position move by its
        // corner. With a source width of 100 and a corner of (4,2), the copy starts 204 pixels in.
        // The full source width stays the row step.
        const uint16_t* first = sourceData + blitRect.y * source.width + blitRect.x;
        HAL::getInstance()->blitCopy(first, static_cast<int16_t>(source.x + blitRect.x),
                                     static_cast<int16_t>(source.y + blitRect.y),
                                     static_cast<uint16_t>(blitRect.width), static_cast<uint16_t>(blitRect.height),
                                     static_cast<uint16_t>(source.width), alpha, hasTransparentPixels);
    }
}

void RecordingLCD::blitCopy(const uint8_t*, Bitmap::BitmapFormat, const Rect& source, const Rect& blitRect,
                            uint8_t alpha, bool)
{
    calls.push_back({Kind::BlitCopyFormat, blitRect, source, colortype(), alpha});
}

uint16_t* RecordingLCD::copyFrameBufferRegionToMemory(const Rect& visRegion, const Rect& absRegion, BitmapId)
{
    calls.push_back({Kind::CopyRegion, visRegion, absRegion, colortype(), 255});
    return nullptr;
}

void RecordingLCD::fillRect(const Rect& rect, colortype color, uint8_t alpha)
{
    calls.push_back({Kind::FillRect, rect, Rect(), color, alpha});
    if (forward && !rect.isEmpty() && alpha != 0) {
        HAL::getInstance()->blitFill(color, rect.x, rect.y, static_cast<uint16_t>(rect.width),
                                     static_cast<uint16_t>(rect.height), alpha);
    }
}

uint16_t RecordingLCD::framebufferStride() const
{
    // Counted in bytes: each 16-bit pixel takes two.
    return static_cast<uint16_t>(HAL::FRAME_BUFFER_WIDTH * 2);
}

colortype RecordingLCD::getColorFrom24BitRGB(uint8_t red, uint8_t green, uint8_t blue) const
{
    // Keeps the top 5, 6 and 5 bits. For example (255,128,64) becomes 0xF800 | 0x0400 | 0x0008 =
    // 0xFC08.
    return colortype(((red << 8) & 0xF800u) | ((green << 3) & 0x07E0u) | (blue >> 3));
}

uint8_t RecordingLCD::getRedColor(colortype color) const
{
    // The dropped low bits come back as zero, so full red reads 248 and not 255.
    return static_cast<uint8_t>((color.color >> 8) & 0xF8u);
}

uint8_t RecordingLCD::getGreenColor(colortype color) const
{
    return static_cast<uint8_t>((color.color >> 3) & 0xFCu);
}

uint8_t RecordingLCD::getBlueColor(colortype color) const
{
    return static_cast<uint8_t>((color.color << 3) & 0xF8u);
}

void RecordingLCD::drawGlyph(uint16_t*, Rect, int16_t, int16_t, uint16_t, uint16_t, const Rect& toDraw,
                             const GlyphNode*, const uint8_t*, uint8_t, colortype color, uint8_t, uint8_t alpha,
                             TextRotation)
{
    calls.push_back({Kind::DrawGlyph, toDraw, Rect(), color, alpha});
}

} // namespace gui::testing
