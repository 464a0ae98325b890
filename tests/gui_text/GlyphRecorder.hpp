/*
 * Stands in for a real painter, so that tests can see what the string drawing decided without
 * looking at pixels. The inherited string drawing calls drawGlyph for each glyph it hands on, and
 * that override appends the arguments and a computed line top to a shared list. The helpers read
 * the list back as lines of text or as x positions. The list grows until a test clears it, so it
 * has to be emptied between drawings. The other overrides draw nothing and return fixed values.
 */
#pragma once
// A painter that records each glyph the string drawing hands it, with the placement arguments.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/render/LCD.hpp"
#include "gui/text/Font.hpp"

namespace text_test {

// The rectangles are stored by value, because the references given to drawGlyph need not outlive
// the call.
struct GlyphCall {
    uint16_t unicode;
    int16_t x;
    int16_t y;
    uint16_t offsetX;
    uint16_t offsetY;
    gui::Rect toDraw;
    gui::Rect widgetArea;
    int16_t lineTop; // the top of the glyph's line, from its placement and metrics
    uint8_t alpha;
    gui::TextRotation rotation;
    bool hadFrameBuffer;
};

class GlyphRecorder : public gui::LCD {
public:
    // The height must be that of the font being drawn, otherwise each computed line top is shifted
    // by the difference.
    explicit GlyphRecorder(uint16_t fontHeight) : height(fontHeight) {}

    std::vector<GlyphCall> calls;

    // The recorded glyphs as text, one string per line.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        int16_t top = 0;
        for (size_t i = 0; i < calls.size(); i++) {
            // A new string begins when the line top changes. The check for the first glyph is
            // needed because the first line may itself lie at 0, and back() on an empty vector is
            // undefined. Lines without glyphs leave no entry.
            if (i == 0 || calls[i].lineTop != top) {
                out.emplace_back();
                top = calls[i].lineTop;
            }
            // The narrowing suits only characters that fit in a char.
            out.back().push_back(static_cast<char>(calls[i].unicode));
        }
        return out;
    }
    // These positions already include the cut at the redraw area's left edge; the pen position is
    // x - offsetX.
    std::vector<int> xs() const
    {
        std::vector<int> out;
        for (const GlyphCall& c : calls) {
            out.push_back(c.x);
        }
        return out;
    }

    void drawGlyph(uint16_t* frameBuffer, gui::Rect widgetArea, int16_t x, int16_t y, uint16_t offsetX,
                   uint16_t offsetY, const gui::Rect& toDraw, const gui::GlyphNode* glyph, const uint8_t*, uint8_t,
                   gui::colortype, uint8_t, uint8_t alpha, gui::TextRotation rotation) override
    {
        // y - offsetY is the row where the uncut glyph starts, adding its top gives the baseline,
        // and subtracting the font height gives the line top. For a '.' with top 2 at y 20 in a
        // font of height 10: 20 + 2 - 10 = 12.
        const int16_t lineTop = static_cast<int16_t>(y - offsetY + glyph->top() - height);
        calls.push_back({glyph->unicode, x, y, offsetX, offsetY, toDraw, widgetArea, lineTop, alpha, rotation,
                         frameBuffer != nullptr});
    }

    void drawPartialBitmap(const gui::Bitmap&, int16_t, int16_t, const gui::Rect&, uint8_t, bool) override {}
    void blitCopy(const uint16_t*, const gui::Rect&, const gui::Rect&, uint8_t, bool) override {}
    void blitCopy(const uint8_t*, gui::Bitmap::BitmapFormat, const gui::Rect&, const gui::Rect&, uint8_t,
                  bool) override
    {
    }
    uint16_t* copyFrameBufferRegionToMemory(const gui::Rect&, const gui::Rect&, gui::BitmapId) override
    {
        return nullptr;
    }
    void fillRect(const gui::Rect&, gui::colortype, uint8_t) override {}
    uint8_t bitDepth() const override { return 16; }
    gui::Bitmap::BitmapFormat framebufferFormat() const override { return gui::Bitmap::RGB565; }
    uint16_t framebufferStride() const override { return 0; }
    gui::colortype getColorFrom24BitRGB(uint8_t, uint8_t, uint8_t) const override { return 0; }
    uint8_t getRedColor(gui::colortype) const override { return 0; }
    uint8_t getGreenColor(gui::colortype) const override { return 0; }
    uint8_t getBlueColor(gui::colortype) const override { return 0; }
    gui::DrawTextureMapScanLineBase* getTextureMapperDrawScanLine(const gui::TextureSurface&, gui::RenderingVariant,
                                                                  uint8_t) override
    {
        return nullptr;
    }

private:
    uint16_t height;
};

} // namespace text_test
