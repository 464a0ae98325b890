#pragma once
// The painter for an RGB565 frame buffer. Hands every request the blit engine can do to the HAL's blit
// operations; does the rest with the processor between lockFrameBuffer() and unlockFrameBuffer().
#include <cstdint>

#include "gui/render/LCD.hpp"

namespace gui {

class LCD16bpp : public LCD {
public:
    LCD16bpp();

    void drawPartialBitmap(const Bitmap& bitmap, int16_t x, int16_t y, const Rect& part, uint8_t alpha = 255,
                           bool useOptimized = true) override;
    void blitCopy(const uint16_t* sourceData, const Rect& source, const Rect& blitRect, uint8_t alpha,
                  bool hasTransparentPixels) override;
    void blitCopy(const uint8_t* sourceData, Bitmap::BitmapFormat sourceFormat, const Rect& source,
                  const Rect& blitRect, uint8_t alpha, bool hasTransparentPixels) override;
    uint16_t* copyFrameBufferRegionToMemory(const Rect& visRegion, const Rect& absRegion,
                                            BitmapId bitmapId) override;
    void fillRect(const Rect& rect, colortype color, uint8_t alpha = 255) override;
    uint8_t bitDepth() const override { return 16; }
    Bitmap::BitmapFormat framebufferFormat() const override { return Bitmap::RGB565; }
    uint16_t framebufferStride() const override { return getFramebufferStride(); }
    colortype getColorFrom24BitRGB(uint8_t red, uint8_t green, uint8_t blue) const override;
    uint8_t getRedColor(colortype color) const override;
    uint8_t getGreenColor(colortype color) const override;
    uint8_t getBlueColor(colortype color) const override;
    DrawTextureMapScanLineBase* getTextureMapperDrawScanLine(const TextureSurface& texture,
                                                             RenderingVariant renderVariant,
                                                             uint8_t alpha) override;
    void drawGlyph(uint16_t* frameBuffer, Rect widgetArea, int16_t x, int16_t y, uint16_t offsetX, uint16_t offsetY,
                   const Rect& toDraw, const GlyphNode* glyph, const uint8_t* glyphData, uint8_t byteAlignRow,
                   colortype color, uint8_t bitsPerPixel, uint8_t alpha, TextRotation rotation) override;

    // Bytes per frame-buffer row.
    static uint16_t getFramebufferStride();

    static void blitCopyARGB8888(const uint32_t* sourceData, const Rect& source, const Rect& blitRect, uint8_t alpha);
    static void blitCopyAlphaPerPixel(const uint16_t* sourceData, const uint8_t* alphaData, const Rect& source,
                                      const Rect& blitRect, uint8_t alpha);
    static void blitCopyL8(const uint8_t* sourceData, const uint8_t* clutData, const Rect& source,
                           const Rect& blitRect, uint8_t alpha);
    static void blitCopyL8_ARGB8888(const uint8_t* sourceData, const uint8_t* clutData, const Rect& source,
                                    const Rect& blitRect, uint8_t alpha);
    static void blitCopyL8_RGB565(const uint8_t* sourceData, const uint8_t* clutData, const Rect& source,
                                  const Rect& blitRect, uint8_t alpha);
    static void blitCopyL8_RGB888(const uint8_t* sourceData, const uint8_t* clutData, const Rect& source,
                                  const Rect& blitRect, uint8_t alpha);

    // Frame-buffer steps, in pixels, to the glyph pixel on the right and to the row below, in text
    // coordinates; the first argument is true on a display rotated by 90 degrees.
    static int nextPixel(bool rotatedDisplay, TextRotation textRotation);
    static int nextLine(bool rotatedDisplay, TextRotation textRotation);

    // Switches on every texture-mapping scan-line drawer. The screen draws no texture-mapped content,
    // so no drawer is installed and the pointers stay null.
    void enableTextureMapperAll();

protected:
    static constexpr int NUM_TEXTURE_MAPPERS = 28;
    DrawTextureMapScanLineBase* textureMappers[NUM_TEXTURE_MAPPERS];
};

} // namespace gui
