/*
 * Measures text and looks up glyphs. The measuring methods feed the text and its variable
 * arguments through a TextProvider with the font's GSUB table, so sizes come from the glyphs left
 * after substitution; line counting reads plain characters instead. ConstFont finds a glyph in a
 * sorted list or falls back to a substitute, and GeneratedFont adds pixel data and kerning from
 * its tables. No method here keeps state between calls.
 */
#include "gui/text/Font.hpp"

#include "gui/text/TextProvider.hpp"

namespace gui {

namespace {
constexpr Unicode::UnicodeChar LINE_FEED = 0x000A;
constexpr Unicode::UnicodeChar ZERO_WIDTH_NO_BREAK_SPACE = 0xFEFF;
constexpr Unicode::UnicodeChar ZERO_WIDTH_SPACE = 0x200B;

// Width measuring does not remember these as the previous character, so two letters still kern as
// a pair across one of them.
bool isZeroWidth(Unicode::UnicodeChar c)
{
    return c == ZERO_WIDTH_NO_BREAK_SPACE || c == ZERO_WIDTH_SPACE;
}

// Hands every glyph the font draws for the expanded text to `visit`, left to right.
template <typename Visit>
void forEachGlyph(const Font& font, const Unicode::UnicodeChar* text, va_list pArg, Visit visit)
{
    TextProvider provider;
    provider.initialize(text, pArg, font.getGSUBTable());
    for (;;) {
        const GlyphNode* glyph = nullptr;
        const Unicode::UnicodeChar c = provider.getNextLigature(TEXT_DIRECTION_LTR, &font, glyph);
        if (c == 0) {
            return;
        }
        if (glyph != nullptr) {
            visit(*glyph);
        }
    }
}
} // namespace

const GlyphNode* Font::getGlyph(Unicode::UnicodeChar unicode) const
{
    if (unicode == 0) {
        return nullptr;
    }
    const uint8_t* pixelData = nullptr;
    uint8_t bitsPerPixel = 0;
    return getGlyph(unicode, pixelData, bitsPerPixel);
}

uint16_t Font::getStringWidth(const Unicode::UnicodeChar* text, ...) const
{
    va_list pArg;
    va_start(pArg, text);
    const uint16_t width = getStringWidthLTR(TEXT_DIRECTION_LTR, text, pArg);
    va_end(pArg);
    return width;
}

uint16_t Font::getStringWidth(TextDirection textDirection, const Unicode::UnicodeChar* text, ...) const
{
    va_list pArg;
    va_start(pArg, text);
    const uint16_t width = getStringWidthLTR(textDirection, text, pArg);
    va_end(pArg);
    return width;
}

// Returns the width of the widest line, not the sum: lines of 40 and 65 pixels give 65, and empty
// text gives 0. Each glyph adds its advance plus its kerning against the previous visible
// character; characters without a glyph add nothing.
uint16_t Font::getStringWidthLTR(TextDirection textDirection, const Unicode::UnicodeChar* text, va_list pArg) const
{
    TextProvider provider;
    provider.initialize(text, pArg, getGSUBTable());
    uint16_t width = 0;
    uint16_t widest = 0;
    Unicode::UnicodeChar prev = 0;
    Unicode::UnicodeChar last = 0;
    for (;;) {
        if (!isZeroWidth(last)) {
            prev = last;
        }
        const GlyphNode* glyph = nullptr;
        const Unicode::UnicodeChar c = provider.getNextLigature(textDirection, this, glyph);
        if (c == 0 || c == LINE_FEED) {
            // The end of the text closes a line just as a line feed does, so the last line is
            // compared too before returning.
            if (width > widest) {
                widest = width;
            }
            width = 0;
            if (c == 0) {
                return widest;
            }
            last = c;
        } else if (glyph == nullptr) {
            last = c;
        } else {
            width = static_cast<uint16_t>(width + getKerning(prev, glyph) + glyph->advance());
            // The drawn glyph's own code: a fallback glyph kerns as itself.
            last = glyph->unicode;
        }
    }
}

// A character the font lacks gets the width of whatever getGlyph substitutes, and 0 when there is
// no substitute.
uint16_t Font::getCharWidth(Unicode::UnicodeChar c) const
{
    const GlyphNode* glyph = getGlyph(c);
    return glyph ? glyph->advance() : 0;
}

// The smallest gap between the line top and a glyph top: with fontHeight 20, tops of 15 and 12
// give gaps of 5 and 8, so 5. Text that draws no glyph returns the starting value 255.
int16_t Font::getSpacingAbove(const Unicode::UnicodeChar* text, ...) const
{
    va_list pArg;
    va_start(pArg, text);
    uint8_t spacing = 255;
    forEachGlyph(*this, text, pArg, [this, &spacing](const GlyphNode& glyph) {
        const uint8_t above = static_cast<uint8_t>(fontHeight - glyph.top());
        if (above < spacing) {
            spacing = above;
        }
    });
    va_end(pArg);
    return spacing;
}

// The lowest glyph bottom, counted from the line top: fontHeight 20, top 15 and height 18 give 23,
// so descenders can exceed fontHeight. Text without glyphs returns 0.
uint16_t Font::getMaxTextHeight(const Unicode::UnicodeChar* text, ...) const
{
    va_list pArg;
    va_start(pArg, text);
    uint16_t height = 0;
    forEachGlyph(*this, text, pArg, [this, &height](const GlyphNode& glyph) {
        const uint16_t bottom = static_cast<uint16_t>(glyph.height() + fontHeight - glyph.top());
        if (bottom > height) {
            height = bottom;
        }
    });
    va_end(pArg);
    return height;
}

// Counts line feeds plus one, so empty text is one line and a trailing line feed adds an empty
// one.
uint16_t Font::getNumberOfLines(const Unicode::UnicodeChar* text, ...) const
{
    va_list pArg;
    va_start(pArg, text);
    TextProvider provider;
    provider.initialize(text, pArg, getGSUBTable());
    uint16_t lines = 1;
    for (;;) {
        const Unicode::UnicodeChar c = provider.getNextChar();
        if (c == 0) {
            break;
        }
        if (c == LINE_FEED) {
            lines++;
        }
    }
    va_end(pArg);
    return lines;
}

// Line feeds and zero-width characters are turned away before the fallback is tried, or they would
// show up as the fallback glyph. On a null return both output parameters keep the caller's values.
const GlyphNode* ConstFont::getGlyph(Unicode::UnicodeChar unicode, const uint8_t*& pixelData,
                                     uint8_t& bitsPerPixel) const
{
    if (unicode == 0 || unicode == LINE_FEED || isZeroWidth(unicode)) {
        return nullptr;
    }
    const GlyphNode* glyph = find(unicode);
    if (glyph == nullptr) {
        const Unicode::UnicodeChar fallback = getFallbackChar();
        if (fallback == 0) {
            return nullptr;
        }
        glyph = find(fallback);
        if (glyph == nullptr) {
            return nullptr;
        }
    }
    pixelData = getPixelData(glyph);
    bitsPerPixel = getBitsPerPixel();
    return glyph;
}

// Needs glyphList in ascending order without duplicates. Each probe is guessed from the code point
// distance to a known entry, which hits at once inside a consecutive run, and halving takes over
// when the guess leaves the range.
const GlyphNode* ConstFont::find(Unicode::UnicodeChar unicode) const
{
    if (glyphList == nullptr || listSize == 0) {
        return nullptr;
    }
    const int c = unicode;
    int max = listSize - 1;
    int min = 0;
    // Consecutive code points put c at its distance from the first entry.
    int mid = c - glyphList[0].unicode;
    if (mid < 0) {
        return nullptr;
    }
    if (mid > max) {
        // Guess again from the last entry. For the list 20, 21, 41, 42 and c = 41, the first guess
        // is 21, beyond index 3; this gives 3 - (42 - 41) = 2, the match.
        mid = max - (glyphList[max].unicode - c);
        if (mid > max) {
            return nullptr;
        }
        if (mid < 0) {
            mid = max / 2;
        }
    }
    while (min <= max) {
        const int u = glyphList[mid].unicode;
        if (u == c) {
            return &glyphList[mid];
        }
        if (u > c) {
            max = mid - 1;
            if (min > max) {
                return nullptr;
            }
            mid = max - (glyphList[max].unicode - c);
            if (mid > max) {
                return nullptr; // c lies between two neighbouring entries
            }
            if (mid < min) {
                mid = (min + max) >> 1;
            }
        } else {
            min = mid + 1;
            if (max < min) {
                return nullptr;
            }
            mid = min + (c - glyphList[min].unicode);
            if (mid < min) {
                return nullptr; // c lies between two neighbouring entries
            }
            if (mid > max) {
                mid = (min + max) >> 1;
            }
        }
    }
    return nullptr;
}

const uint8_t* GeneratedFont::getPixelData(const GlyphNode* glyph) const
{
    if (glyph == nullptr || glyphData == nullptr) {
        return nullptr;
    }
    // Pixel data is split into pages of 2048 code points, and dataOffset counts from the start of
    // the page: 0x20AC lies in page 4. A null page yields null.
    const uint8_t* page = glyphData[glyph->unicode >> 11];
    return page ? page + glyph->dataOffset : nullptr;
}

// Returns the signed adjustment for this pair, or 0 when it has no record. The records belong to
// the right-hand glyph and are keyed by the character before it.
int8_t GeneratedFont::getKerning(Unicode::UnicodeChar prevChar, const GlyphNode* glyph) const
{
    if (glyph == nullptr || glyph->kerningTableSize == 0 || kerningData == nullptr) {
        return 0;
    }
    // Records are sorted by the previous character, so the walk stops at the first one beyond it.
    const KerningNode* node = kerningData + glyph->kerningTablePos();
    for (uint16_t i = 0; i < glyph->kerningTableSize; i++, node++) {
        if (node->unicodePrevChar == prevChar) {
            return node->distance;
        }
        if (node->unicodePrevChar > prevChar) {
            break;
        }
    }
    return 0;
}

} // namespace gui
