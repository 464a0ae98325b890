#pragma once
#include <cstdarg>
#include <cstdint>

#include "gui/common/Assert.hpp"
#include "gui/text/Font.hpp"
#include "gui/text/TextTypes.hpp"
#include "gui/text/Unicode.hpp"

namespace gui {

// Character iterator over a UTF-16 format string: each 0x0002 placeholder is replaced by the next string
// argument (a 0-terminated UTF-16 string; null or empty inserts nothing). Keeps a small look-ahead so that
// substitutions can see what follows. Plain value; users build it on the stack and may copy it to measure
// ahead. The argument list must outlive the iterator (it belongs to the caller's variadic frame).
class TextProvider {
public:
    static constexpr uint16_t NUM_PREV_CHARS = 2;
    static constexpr uint16_t NUM_NEXT_CHARS = 10;
    static constexpr uint16_t NUM_XTRA_CHARS = 2;

    // Placeholder for one string argument in a format string.
    static constexpr Unicode::UnicodeChar PLACEHOLDER = 0x0002;

    TextProvider();
    void initialize(const Unicode::UnicodeChar* stringFormat, va_list pArg, const uint16_t* gsubTable = nullptr);

    // Next character of the expanded text; 0 at the end, and for ever after.
    Unicode::UnicodeChar getNextChar();
    Unicode::UnicodeChar getNextLigature(TextDirection direction);
    Unicode::UnicodeChar getNextLigature(TextDirection direction, const Font* font, const GlyphNode*& glyph);
    Unicode::UnicodeChar getNextLigature(TextDirection direction, const Font* font, const GlyphNode*& glyph,
                                         const uint8_t*& pixelData, uint8_t& bitsPerPixel);

    bool lastGlyphWasAccent() const { return lastGlyphIsAccent; }

    template <uint16_t size>
    class circularBuffer {
    public:
        circularBuffer() : pos(0), used(0)
        {
            for (uint16_t i = 0; i < size; i++) {
                buffer[i] = 0;
            }
        }
        void reset() { pos = used = 0; }
        bool isEmpty() const { return used == 0; }
        bool isFull() const { return used == size; }
        uint16_t getUsed() const { return used; }
        Unicode::UnicodeChar peekChar() const
        {
            GUI_ASSERT(used > 0);
            return buffer[pos];
        }
        Unicode::UnicodeChar peekChar(uint16_t offset) const
        {
            GUI_ASSERT(offset < used);
            return buffer[(pos + offset) % size];
        }
        void dropFront(uint16_t num)
        {
            GUI_ASSERT(used >= num);
            pos = static_cast<uint16_t>((pos + num) % size);
            used = static_cast<uint16_t>(used - num);
        }
        Unicode::UnicodeChar popFront()
        {
            GUI_ASSERT(used > 0);
            const Unicode::UnicodeChar c = buffer[pos];
            pos = static_cast<uint16_t>((pos + 1) % size);
            used--;
            return c;
        }
        Unicode::UnicodeChar popBack()
        {
            GUI_ASSERT(used > 0);
            used--;
            return buffer[(pos + used) % size];
        }
        void allocateFront(uint16_t num)
        {
            GUI_ASSERT(used + num <= size);
            pos = static_cast<uint16_t>((pos + size - num) % size);
            used = static_cast<uint16_t>(used + num);
        }
        // Front element after allocateFront.
        void setFront(Unicode::UnicodeChar c) { buffer[pos] = c; }
        void pushFront(Unicode::UnicodeChar c)
        {
            allocateFront(1);
            buffer[pos] = c;
        }
        void pushBack(Unicode::UnicodeChar c)
        {
            GUI_ASSERT(used < size);
            buffer[(pos + used) % size] = c;
            used++;
        }
        void replaceAt0(Unicode::UnicodeChar c)
        {
            GUI_ASSERT(used > 0);
            buffer[pos] = c;
        }
        void replaceAt1(Unicode::UnicodeChar c)
        {
            GUI_ASSERT(used > 1);
            buffer[(pos + 1) % size] = c;
        }

    private:
        Unicode::UnicodeChar buffer[size];
        uint16_t pos;
        uint16_t used;
    };

private:
    Unicode::UnicodeChar getNextCharInternal();
    void fillInputBuffer();
    void substituteGlyphs();
    const GlyphNode* adjustGlyph(Unicode::UnicodeChar c, const GlyphNode* glyph);

    const Unicode::UnicodeChar* original_format_string;
    const Unicode::UnicodeChar* format;
    va_list formatArgs;
    const Unicode::UnicodeChar* substringPointer;
    bool isWritingWildcard;
    circularBuffer<NUM_PREV_CHARS> prevCharacters;
    circularBuffer<NUM_NEXT_CHARS> nextCharacters;
    circularBuffer<NUM_XTRA_CHARS> xtraCharacters;
    const uint16_t* fontGsubTable;
    GlyphNode modifiedGlyph;
    int16_t glyphPosTop;
    int16_t glyphPosBottom;
    int16_t glyphPosLeft;
    bool isContextualBeginning;
    bool lastGlyphIsAccent;
};

} // namespace gui
