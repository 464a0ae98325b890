/*
 * Defines the drawing contract between GUI content and a frame buffer of some pixel format. The
 * virtual members are the pixel work (bitmaps, copies, fills, glyphs, texture scan lines, colour
 * conversion), which a derived painter supplies for its format. The string members are not
 * virtual, so painters share them; they work from a StringVisuals or a font and text provider, and
 * glyph pixels have their own virtual operation, drawGlyph. Colours cross the interface as
 * colortype, made and taken apart by the painter's own conversion members.
 */
#pragma once
// The painter interface: everything the GUI draws goes through one of these. LCD16bpp is the
// implementation for an RGB565 frame buffer. The string drawing members (drawString and its helpers,
// StringVisuals) belong to the text layout and are defined with it in src/text/.
#include <cstdarg>
#include <cstdint>

#include "gui/core/Types.hpp"
#include "gui/render/Bitmap.hpp"
#include "gui/render/TextureMapTypes.hpp"
#include "gui/text/TextTypes.hpp"

namespace gui {

// These types appear below just as pointers and references, so declarations are enough.
struct GlyphNode;
class Font;
class TextProvider;


class LCD {
public:
    // Everything the string drawing needs besides the text.
    struct StringVisuals {
        const Font* font = nullptr;
        Alignment alignment = LEFT;
        TextDirection textDirection = TEXT_DIRECTION_LTR;
        TextRotation rotation = TEXT_ROTATE_0;
        colortype color{};
        int16_t linespace = 0;
        uint8_t alpha = 255;
        uint8_t indentation = 0;
        WideTextAction wideTextAction = WIDE_TEXT_NONE;

        StringVisuals() = default;
        // The parameter order differs from the member order, which the initialiser list follows.
        // Alpha is third and indentation eighth, both uint8_t, so swapping them still compiles.
        StringVisuals(const Font* f, colortype c, uint8_t a, Alignment align, int16_t ls, TextRotation rot,
                      TextDirection dir, uint8_t indent, WideTextAction action)
            : font(f), alignment(align), textDirection(dir), rotation(rot), color(c), linespace(ls), alpha(a),
              indentation(indent), wideTextAction(action)
        {
        }
    };

    // Has to be spelled out: the deleted copy constructor below counts as a declared constructor
    // and suppresses the implicit default one.
    LCD() = default;
    virtual ~LCD() = default;

    // Virtual operations in slot order.
    virtual void drawPartialBitmap(const Bitmap& bitmap, int16_t x, int16_t y, const Rect& part, uint8_t alpha = 255,
                                   bool useOptimized = true) = 0;
    // There is no format argument because the pixels come as 16-bit words. The overload below
    // takes bytes and needs the format to know how to read them.
    virtual void blitCopy(const uint16_t* sourceData, const Rect& source, const Rect& blitRect, uint8_t alpha,
                          bool hasTransparentPixels) = 0;
    virtual void blitCopy(const uint8_t* sourceData, Bitmap::BitmapFormat sourceFormat, const Rect& source,
                          const Rect& blitRect, uint8_t alpha, bool hasTransparentPixels) = 0;
    virtual uint16_t* copyFrameBufferRegionToMemory(const Rect& visRegion, const Rect& absRegion,
                                                    BitmapId bitmapId) = 0;
    // Default arguments come from the static type at the call, not from the override that runs, so
    // an override must repeat the same value to behave alike, as LCD16bpp does with 255.
    virtual void fillRect(const Rect& rect, colortype color, uint8_t alpha = 255) = 0;
    virtual uint8_t bitDepth() const = 0;
    virtual Bitmap::BitmapFormat framebufferFormat() const = 0;
    virtual uint16_t framebufferStride() const = 0;
    virtual colortype getColorFrom24BitRGB(uint8_t red, uint8_t green, uint8_t blue) const = 0;
    virtual uint8_t getRedColor(colortype color) const = 0;
    virtual uint8_t getGreenColor(colortype color) const = 0;
    virtual uint8_t getBlueColor(colortype color) const = 0;
    virtual DrawTextureMapScanLineBase* getTextureMapperDrawScanLine(const TextureSurface& texture,
                                                                     RenderingVariant renderVariant,
                                                                     uint8_t alpha) = 0;
    // Not pure, unlike its neighbours: a painter may inherit it, and LCD16bpp does.
    virtual void drawTextureMapScanLine(const DrawingSurface& dest, const TextureSurface& texture,
                                        const Rect& toDraw, RenderingVariant renderVariant, uint8_t alpha);
    virtual void drawGlyph(uint16_t* frameBuffer, Rect widgetArea, int16_t x, int16_t y, uint16_t offsetX,
                           uint16_t offsetY, const Rect& toDraw, const GlyphNode* glyph, const uint8_t* glyphData,
                           uint8_t byteAlignRow, colortype color, uint8_t bitsPerPixel, uint8_t alpha,
                           TextRotation rotation) = 0;

    // String drawing (defined with the text layout).
    void drawString(Rect widgetArea, const Rect& invalidatedArea, const StringVisuals& stringVisuals,
                    const uint16_t* format, ...);
    // Takes a va_list because a variadic function cannot pass its ellipsis on directly.
    void drawStringLTR(const Rect& widgetArea, const Rect& invalidatedArea, const StringVisuals& visuals,
                       const uint16_t* format, va_list pArg);
    // penX is a reference, so the pen position can carry over from one call to the next.
    bool drawStringInternal(uint16_t* frameBuffer, const Rect* widgetArea, int16_t widgetRectY, int16_t& penX,
                            const Rect& toDraw, const StringVisuals* visuals, TextDirection textDirection,
                            TextProvider& textProvider, int numChars, bool useEllipsis);
    static uint16_t stringWidth(TextProvider& textProvider, const Font& font, int numChars,
                                TextDirection textDirection);
    static uint16_t getNumLines(TextProvider& textProvider, WideTextAction wideTextAction,
                                TextDirection textDirection, const Font* font, int16_t width);
    // The result replaces r in place; parent is just read.
    static void rotateRect(Rect& r, const Rect& parent, TextRotation rotation);
    static int16_t realX(const Rect& area, int16_t x, int16_t y, TextRotation rotation);
    static int16_t realY(const Rect& area, int16_t x, int16_t y, TextRotation rotation);

    // Colour of alpha-only textures for the texture mappers.
    static colortype defaultColor;
    // Line feed.
    static constexpr uint16_t newLine = 10;

    // Copying a painter through this base would slice off its derived part, so painters are passed
    // by reference or pointer. The ban extends to derived painters.
    LCD(const LCD&) = delete;
    LCD& operator=(const LCD&) = delete;

protected:
    // Stays null until a painter sets it.
    DrawTextureMapScanLineBase* textureMapperClass = nullptr;

    // Line-breaking state; defined with the text layout.
    struct WideTextInternalStruct;
    // Room for the text layout's private helpers; defined with the text layout.
    friend struct LCDTextLayout;
};

} // namespace gui
