/*
 * Turns a format string with placeholders into a stream of characters and, on request, glyphs.
 * getNextCharInternal() merges the format with the variadic arguments, fillInputBuffer() keeps a
 * lookahead buffer full from it, and getNextChar() takes the front of that buffer and records it
 * as history. The getNextLigature() overloads build on getNextChar() and add the font lookup.
 * Until initialize() supplies a format, the stream yields only zeros.
 */
#include "gui/text/TextProvider.hpp"

namespace gui {

TextProvider::TextProvider()
    : original_format_string(nullptr),
      format(nullptr),
      formatArgs(),
      substringPointer(nullptr),
      isWritingWildcard(false),
      fontGsubTable(nullptr),
      modifiedGlyph(),
      glyphPosTop(0),
      glyphPosBottom(0),
      glyphPosLeft(0),
      isContextualBeginning(true),
      lastGlyphIsAccent(false)
{
    fillInputBuffer();
}

// The buffers are emptied before the refill because the constructor left the lookahead full of
// zeros, which would end the new text at once. The refill already reads the format and its
// arguments, so their strings must be valid at this point and stay so until they are read.
void TextProvider::initialize(const Unicode::UnicodeChar* stringFormat, va_list pArg, const uint16_t* gsubTable)
{
    original_format_string = stringFormat;
    format = nullptr;
    // The copy lives as long as the caller's variadic frame; va_end is a no-op on both ABIs we build for.
    va_copy(formatArgs, pArg);
    substringPointer = nullptr;
    isWritingWildcard = false;
    fontGsubTable = gsubTable;
    prevCharacters.reset();
    nextCharacters.reset();
    xtraCharacters.reset();
    isContextualBeginning = true;
    lastGlyphIsAccent = false;
    fillInputBuffer();
}

// Needs one UnicodeChar pointer in the argument list for each placeholder reached. Format A,
// PLACEHOLDER, B with argument xy gives A, x, y, B, then 0 on every further call. Argument text is
// returned as it stands, so a PLACEHOLDER inside it is not expanded.
Unicode::UnicodeChar TextProvider::getNextCharInternal()
{
    if (format == nullptr) {
        if (original_format_string == nullptr) {
            return 0;
        }
        format = original_format_string;
    }
    for (;;) {
        if (isWritingWildcard) {
            if (*substringPointer != 0) {
                return *substringPointer++;
            }
            isWritingWildcard = false;
        }
        const Unicode::UnicodeChar c = *format;
        if (c == 0) {
            return 0; // the end is sticky: format stays on the terminator
        }
        format++;
        if (c != PLACEHOLDER) {
            return c;
        }
        const Unicode::UnicodeChar* argument = va_arg(formatArgs, const Unicode::UnicodeChar*);
        // A null or empty argument is consumed but adds nothing; the loop goes on with the next
        // format character.
        if (argument != nullptr && *argument != 0) {
            substringPointer = argument;
            isWritingWildcard = true;
        }
    }
}

void TextProvider::fillInputBuffer()
{
    while (!xtraCharacters.isEmpty() && !nextCharacters.isFull()) {
        nextCharacters.pushBack(xtraCharacters.popFront());
    }
    // Past the end of the text this pads with zeros, so getNextChar() finds a full buffer each
    // time.
    while (!nextCharacters.isFull()) {
        nextCharacters.pushBack(getNextCharInternal());
    }
}

Unicode::UnicodeChar TextProvider::getNextChar()
{
    const Unicode::UnicodeChar c = nextCharacters.popFront();
    fillInputBuffer();
    // The newest character sits at the front, so a full history drops its oldest from the back.
    if (prevCharacters.isFull()) {
        prevCharacters.popBack();
    }
    prevCharacters.pushFront(c);
    return c;
}

void TextProvider::substituteGlyphs()
{
    // Glyph substitution tables belong to complex scripts; no font of this system carries one, and the
    // Latin texts never need it. Characters pass through unchanged.
}

const GlyphNode* TextProvider::adjustGlyph(Unicode::UnicodeChar c, const GlyphNode* glyph)
{
    // Contextual shaping (Arabic, Thai, Devanagari) is not provided: the fonts here hold Latin only.
    (void)c;
    return glyph;
}

Unicode::UnicodeChar TextProvider::getNextLigature(TextDirection direction)
{
    (void)direction;
    if (fontGsubTable != nullptr) {
        substituteGlyphs();
    }
    return getNextChar();
}

Unicode::UnicodeChar TextProvider::getNextLigature(TextDirection direction, const Font* font,
                                                   const GlyphNode*& glyph)
{
    const uint8_t* pixelData = nullptr;
    uint8_t bitsPerPixel = 0;
    return getNextLigature(direction, font, glyph, pixelData, bitsPerPixel);
}

Unicode::UnicodeChar TextProvider::getNextLigature(TextDirection direction, const Font* font,
                                                   const GlyphNode*& glyph, const uint8_t*& pixelData,
                                                   uint8_t& bitsPerPixel)
{
    const Unicode::UnicodeChar c = getNextLigature(direction);
    glyph = font != nullptr ? font->getGlyph(c, pixelData, bitsPerPixel) : nullptr;
    glyph = adjustGlyph(c, glyph);
    // A glyph with zero advance counts as an accent; a missing glyph does not.
    lastGlyphIsAccent = glyph != nullptr && glyph->advance() == 0;
    return c;
}

} // namespace gui
