#pragma once
// A painter double that records every drawing call. Colour conversion is the RGB565 packing of the
// frame buffer. With forwarding on, fills and 16-bit copies go on to the HAL's blit operations, so a
// frame's drawing reaches the DMA queue as on the board.
#include <cstdint>
#include <vector>

#include "gui/render/LCD.hpp"

namespace gui::testing {

class RecordingLCD : public LCD {
public:
    enum class Kind { FillRect, DrawPartialBitmap, BlitCopy16, BlitCopyFormat, DrawGlyph, CopyRegion };

    struct Call {
        Kind kind;
        Rect rect;  // fill: the rectangle; bitmap: the part; blit: blitRect; glyph: toDraw
        Rect source; // blit: the source placement; bitmap: (x, y, 0, 0)
        colortype color;
        uint8_t alpha;
    };

    RecordingLCD() { calls.reserve(8192); }

    void setForwardToHAL(bool on) { forward = on; }
    const std::vector<Call>& getCalls() const { return calls; }
    std::vector<Rect> filledRects() const;
    void clear() { calls.clear(); }

    void drawPartialBitmap(const Bitmap& bitmap, int16_t x, int16_t y, const Rect& part, uint8_t alpha,
                           bool useOptimized) override;
    void blitCopy(const uint16_t* sourceData, const Rect& source, const Rect& blitRect, uint8_t alpha,
                  bool hasTransparentPixels) override;
    void blitCopy(const uint8_t* sourceData, Bitmap::BitmapFormat sourceFormat, const Rect& source,
                  const Rect& blitRect, uint8_t alpha, bool hasTransparentPixels) override;
    uint16_t* copyFrameBufferRegionToMemory(const Rect& visRegion, const Rect& absRegion, BitmapId bitmapId) override;
    void fillRect(const Rect& rect, colortype color, uint8_t alpha) override;
    uint8_t bitDepth() const override { return 16; }
    Bitmap::BitmapFormat framebufferFormat() const override { return Bitmap::RGB565; }
    uint16_t framebufferStride() const override;
    colortype getColorFrom24BitRGB(uint8_t red, uint8_t green, uint8_t blue) const override;
    uint8_t getRedColor(colortype color) const override;
    uint8_t getGreenColor(colortype color) const override;
    uint8_t getBlueColor(colortype color) const override;
    DrawTextureMapScanLineBase* getTextureMapperDrawScanLine(const TextureSurface&, RenderingVariant,
                                                             uint8_t) override
    {
        return nullptr;
    }
    void drawGlyph(uint16_t* frameBuffer, Rect widgetArea, int16_t x, int16_t y, uint16_t offsetX, uint16_t offsetY,
                   const Rect& toDraw, const GlyphNode* glyph, const uint8_t* glyphData, uint8_t byteAlignRow,
                   colortype color, uint8_t bitsPerPixel, uint8_t alpha, TextRotation rotation) override;

private:
    std::vector<Call> calls;
    bool forward = false;
};

} // namespace gui::testing
