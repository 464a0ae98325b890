// The screen's text in the 40-pixel font, drawn by the 16-bpp painter into a memory frame buffer: its
// width, a PNG to look at, and clipped redraws that must reproduce the full drawing pixel for pixel, with
// glyphs drawn by the processor only and with whole glyphs handed to the blit engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Rgb565Png.hpp"
#include "ScriptedTouchController.hpp"
#include "SoftwareDMA.hpp"
#include "TestAssert.hpp"
#include "TestHAL.hpp"
#include "fonts/GeneratedFonts.hpp"
#include "gui/render/LCD16bpp.hpp"
#include "gui/text/Font.hpp"

namespace {

using gui::Rect;

const char16_t TEXT[] = u"TARVEN WAS RIGHT HERE";
constexpr uint16_t BACKGROUND = 0x6219; // the screen's background
constexpr int MARGIN = 6;

const gui::Unicode::UnicodeChar* text()
{
    return reinterpret_cast<const gui::Unicode::UnicodeChar*>(TEXT);
}

// Width from the glyph table directly: each character's glyph found by a linear scan, its advance, and
// the font's kerning against the previous glyph.
int widthFromTable(const gui::GeneratedFont& font)
{
    int width = 0;
    uint16_t prev = 0;
    for (const char16_t* c = TEXT; *c != 0; c++) {
        const gui::GlyphNode* g = nullptr;
        for (uint16_t i = 0; i < font.getListSize(); i++) {
            if (font.getGlyphList()[i].unicode == *c) {
                g = &font.getGlyphList()[i];
            }
        }
        if (g == nullptr) {
            ADD_FAILURE() << "no glyph for " << char(*c);
            continue;
        }
        width += g->advance() + (prev ? font.getKerning(prev, g) : 0);
        prev = g->unicode;
    }
    return width;
}

class TextPixelsTest : public ::testing::TestWithParam<uint32_t> {
protected:
    static constexpr uint32_t SYSTEM_CAPS = gui::testing::SoftwareDMA::ALL_CAPS;

    TextPixelsTest()
        : font(getFont_sans_40_4bpp()),
          width(font.getStringWidth(text())),
          height(font.getMinimumTextHeight()),
          hal(dma, lcd, touch, static_cast<uint16_t>(width + 2 * MARGIN), static_cast<uint16_t>(height + 2 * MARGIN)),
          widget(MARGIN, MARGIN, static_cast<int16_t>(width), static_cast<int16_t>(height))
    {
        dma.setBlitCaps(GetParam());
        dma.setAutoRun(true);
        hal.signalFrontPorch();
    }

    int fbWidth() const { return width + 2 * MARGIN; }
    int fbHeight() const { return height + 2 * MARGIN; }

    // Clears to the background, draws the part `area` (relative to the widget) and returns the frame buffer.
    std::vector<uint16_t> drawPart(const Rect& area)
    {
        uint16_t* fb = hal.frameBufferStart();
        std::fill(fb, fb + fbWidth() * fbHeight(), BACKGROUND);
        const gui::LCD::StringVisuals visuals(&font, 0x0000, 255, gui::LEFT, 0, gui::TEXT_ROTATE_0,
                                              gui::TEXT_DIRECTION_LTR, 0, gui::WIDE_TEXT_NONE);
        lcd.drawString(widget, area, visuals, text(), nullptr, nullptr);
        dma.runUntilIdle();
        return std::vector<uint16_t>(fb, fb + fbWidth() * fbHeight());
    }

    const gui::GeneratedFont& font;
    const int width;
    const int height;
    gui::testing::SoftwareDMA dma;
    gui::LCD16bpp lcd;
    gui::testing::ScriptedTouchController touch;
    gui::testing::TestHAL hal;
    const Rect widget;
};

TEST_P(TextPixelsTest, WidthIsTheSumOfAdvancesAndKerningAndTheInkStaysInside)
{
    EXPECT_EQ(width, widthFromTable(font));
    EXPECT_EQ(height, 41);

    const std::vector<uint16_t> full = drawPart(Rect(0, 0, widget.width, widget.height));
    const std::string name = std::string(TEXT_PNG_DIR) + (GetParam() ? "/tarven_40_blit.png" : "/tarven_40.png");
    EXPECT_TRUE(testpng::writeRgb565Png(name, full.data(), fbWidth(), fbHeight())) << name;
    std::printf("text line %d x %d written to %s\n", width, height, name.c_str());

    int inked = 0;
    int minX = fbWidth();
    int maxX = -1;
    for (int y = 0; y < fbHeight(); y++) {
        for (int x = 0; x < fbWidth(); x++) {
            if (full[static_cast<size_t>(y * fbWidth() + x)] != BACKGROUND) {
                inked++;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                EXPECT_TRUE(widget.intersect(static_cast<int16_t>(x), static_cast<int16_t>(y))) << x << "," << y;
            }
        }
    }
    // Capital letters of a 40-pixel face cover a good part of the line.
    EXPECT_GT(inked, width * height / 8);
    EXPECT_LE(minX, MARGIN + 3);
    EXPECT_GE(maxX, MARGIN + width - 4);
    // Black text on the background: fully covered pixels are exactly black.
    EXPECT_NE(std::find(full.begin(), full.end(), 0x0000), full.end());
}

TEST_P(TextPixelsTest, ClippedRedrawsReproduceTheFullDrawing)
{
    const std::vector<uint16_t> full = drawPart(Rect(0, 0, widget.width, widget.height));
    std::vector<Rect> parts = {
        Rect(0, 0, widget.width, widget.height), Rect(0, 0, 1, 1), Rect(static_cast<int16_t>(widget.width - 1), 40, 1, 1),
        Rect(0, 20, widget.width, 1), Rect(0, 0, widget.width, 20), Rect(0, 20, widget.width, 21),
        Rect(100, 0, 1, widget.height), Rect(13, 7, 29, 11), Rect(100, 0, 0, widget.height), Rect(0, 20, widget.width, 0), Rect(0, 0, 200, 41), Rect(200, 0, static_cast<int16_t>(widget.width - 200), 41),
    };
    // Columns and rows at every step, and a deterministic spread of rectangles.
    for (int16_t x = 0; x < widget.width; x += 7) {
        parts.emplace_back(x, 0, 3, widget.height);
    }
    for (int16_t y = 0; y < widget.height; y += 5) {
        parts.emplace_back(0, y, widget.width, 2);
    }
    uint32_t s = 0x9E3779B9u;
    auto next = [&s](int bound) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<int16_t>(s % static_cast<uint32_t>(bound));
    };
    for (int i = 0; i < 60; i++) {
        const int16_t x = next(widget.width);
        const int16_t y = next(widget.height);
        parts.emplace_back(x, y, static_cast<int16_t>(1 + next(widget.width - x)), static_cast<int16_t>(1 + next(widget.height - y)));
    }

    for (const Rect& part : parts) {
        const std::vector<uint16_t> got = drawPart(part);
        const Rect abs(static_cast<int16_t>(widget.x + part.x), static_cast<int16_t>(widget.y + part.y), part.width,
                       part.height);
        int wrong = 0;
        for (int y = 0; y < fbHeight(); y++) {
            for (int x = 0; x < fbWidth(); x++) {
                const size_t i = static_cast<size_t>(y * fbWidth() + x);
                const uint16_t expected =
                    abs.intersect(static_cast<int16_t>(x), static_cast<int16_t>(y)) ? full[i] : BACKGROUND;
                if (got[i] != expected && wrong++ < 3) {
                    ADD_FAILURE() << "part (" << part.x << "," << part.y << "," << part.width << "," << part.height
                                  << ") pixel " << x << "," << y << ": " << got[i] << " instead of " << expected;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, TextPixelsTest, ::testing::Values(0u, gui::testing::SoftwareDMA::ALL_CAPS),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param ? "BlitEngineForWholeGlyphs" : "ProcessorOnly");
                         });

} // namespace
