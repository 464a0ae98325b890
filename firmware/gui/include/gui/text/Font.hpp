#pragma once
#include <cstdarg>
#include <cstdint>

#include "gui/text/TextTypes.hpp"
#include "gui/text/Unicode.hpp"

namespace gui {

// Bits of GlyphNode::flags that extend the byte-sized fields.
enum GlyphFlags : uint8_t {
    GLYPH_DATA_KERNINGTABLEPOS_BIT8_10 = 7,
    GLYPH_DATA_WIDTH_BIT8 = 8,
    GLYPH_DATA_HEIGHT_BIT8 = 16,
    GLYPH_DATA_TOP_BIT8 = 32,
    GLYPH_DATA_TOP_BIT9 = 64,
    GLYPH_DATA_ADVANCE_BIT8 = 128
};

// One glyph record of a generated font table (14 bytes, packed to 16-bit alignment).
#pragma pack(push, 2)
struct GlyphNode {
    uint32_t dataOffset;          // byte offset of the pixels within the glyph's page
    Unicode::UnicodeChar unicode; // character code
    uint8_t _width;
    uint8_t _height;
    uint8_t _top;                 // rows from the top row up to the baseline
    int8_t left;                  // columns from the pen position to the first column
    uint8_t _advance;
    uint8_t _kerningTablePos;
    uint8_t kerningTableSize;     // kerning records of this glyph
    uint8_t flags;                // GlyphFlags

    uint16_t width() const { return static_cast<uint16_t>(_width | ((flags & GLYPH_DATA_WIDTH_BIT8) ? 0x100 : 0)); }
    uint16_t height() const { return static_cast<uint16_t>(_height | ((flags & GLYPH_DATA_HEIGHT_BIT8) ? 0x100 : 0)); }
    uint16_t advance() const { return static_cast<uint16_t>(_advance | ((flags & GLYPH_DATA_ADVANCE_BIT8) ? 0x100 : 0)); }
    uint16_t kerningTablePos() const
    {
        return static_cast<uint16_t>(_kerningTablePos | ((flags & GLYPH_DATA_KERNINGTABLEPOS_BIT8_10) << 8));
    }
    // A 10-bit two's-complement value.
    int16_t top() const
    {
        int v = _top;
        if (flags & GLYPH_DATA_TOP_BIT8) {
            v += 256;
        }
        if (flags & GLYPH_DATA_TOP_BIT9) {
            v -= 512;
        }
        return static_cast<int16_t>(v);
    }
    void setTop(int16_t newTop)
    {
        _top = static_cast<uint8_t>(newTop & 0xFF);
        flags = static_cast<uint8_t>(flags & ~(GLYPH_DATA_TOP_BIT8 | GLYPH_DATA_TOP_BIT9));
        if (newTop & 0x100) {
            flags |= GLYPH_DATA_TOP_BIT8;
        }
        if (newTop & 0x200) {
            flags |= GLYPH_DATA_TOP_BIT9;
        }
    }
};
#pragma pack(pop)
static_assert(sizeof(GlyphNode) == 14, "glyph records are 14 bytes");

// Distance added to the pen advance when unicodePrevChar precedes the glyph owning this record.
struct KerningNode {
    Unicode::UnicodeChar unicodePrevChar;
    int8_t distance;
    uint8_t reserved;
};
static_assert(sizeof(KerningNode) == 4, "kerning records are 4 bytes");

// A font: glyph lookup and text measurement. The text-taking operations accept a format string whose
// 0x0002 placeholders are replaced by the UTF-16 string arguments that follow it.
class Font {
public:
    virtual ~Font() {}

    // The glyph for c (or the fallback glyph), with its pixels and bits per pixel; null when none.
    virtual const GlyphNode* getGlyph(Unicode::UnicodeChar unicode, const uint8_t*& pixelData,
                                      uint8_t& bitsPerPixel) const = 0;
    virtual const GlyphNode* getGlyph(Unicode::UnicodeChar unicode) const;
    virtual Unicode::UnicodeChar getFallbackChar() const { return fallbackCharacter; }
    virtual Unicode::UnicodeChar getEllipsisChar() const { return ellipsisCharacter; }
    // Width of the widest line: advances plus kerning.
    virtual uint16_t getStringWidth(const Unicode::UnicodeChar* text, ...) const;
    virtual uint16_t getStringWidth(TextDirection textDirection, const Unicode::UnicodeChar* text, ...) const;
    virtual uint16_t getCharWidth(Unicode::UnicodeChar c) const;
    // Free rows above the highest glyph of the text (255 when the text has no glyph).
    virtual int16_t getSpacingAbove(const Unicode::UnicodeChar* text, ...) const;
    // Lowest row any glyph of the text reaches, counted from the top of the line.
    virtual uint16_t getMaxTextHeight(const Unicode::UnicodeChar* text, ...) const;
    virtual uint16_t getFontHeight() const { return fontHeight; }
    virtual uint16_t getMinimumTextHeight() const
    {
        return static_cast<uint16_t>(fontHeight + pixelsBelowBaseline);
    }
    virtual uint8_t getBitsPerPixel() const { return bPerPixel; }
    virtual uint8_t getByteAlignRow() const { return bAlignRow; }
    virtual int8_t getKerning(Unicode::UnicodeChar prevChar, const GlyphNode* glyph) const
    {
        (void)prevChar;
        (void)glyph;
        return 0;
    }
    // 1 plus the number of line feeds of the expanded text.
    virtual uint16_t getNumberOfLines(const Unicode::UnicodeChar* text, ...) const;
    virtual const uint16_t* getGSUBTable() const { return nullptr; }

    uint8_t getMaxPixelsLeft() const { return maxPixelsLeft; }
    uint8_t getMaxPixelsRight() const { return maxPixelsRight; }
    uint8_t getPixelsBelowBaseline() const { return pixelsBelowBaseline; }

protected:
    Font(uint16_t height, uint8_t pixBelowBase, uint8_t bitsPerPixel, uint8_t byteAlignRow, uint8_t maxLeft,
         uint8_t maxRight, Unicode::UnicodeChar fallbackChar, Unicode::UnicodeChar ellipsisChar)
        : fontHeight(height),
          pixelsBelowBaseline(pixBelowBase),
          bPerPixel(static_cast<uint8_t>(bitsPerPixel & 0x7F)),
          bAlignRow(static_cast<uint8_t>(byteAlignRow & 1)),
          maxPixelsLeft(maxLeft),
          maxPixelsRight(maxRight),
          fallbackCharacter(fallbackChar),
          ellipsisCharacter(ellipsisChar)
    {
    }

    uint16_t getStringWidthLTR(TextDirection textDirection, const Unicode::UnicodeChar* text, va_list pArg) const;

    uint16_t fontHeight;
    uint8_t pixelsBelowBaseline;
    uint8_t bPerPixel : 7;
    uint8_t bAlignRow : 1;
    uint8_t maxPixelsLeft;
    uint8_t maxPixelsRight;
    Unicode::UnicodeChar fallbackCharacter;
    Unicode::UnicodeChar ellipsisCharacter;
};

// A font over a constant glyph table sorted by strictly increasing code point.
class ConstFont : public Font {
public:
    ConstFont(const GlyphNode* list, uint16_t size, uint16_t height, uint8_t pixBelowBase, uint8_t bitsPerPixel,
              uint8_t byteAlignRow, uint8_t maxLeft, uint8_t maxRight, Unicode::UnicodeChar fallbackChar,
              Unicode::UnicodeChar ellipsisChar)
        : Font(height, pixBelowBase, bitsPerPixel, byteAlignRow, maxLeft, maxRight, fallbackChar, ellipsisChar),
          glyphList(list),
          listSize(size)
    {
    }

    using Font::getGlyph;
    const GlyphNode* getGlyph(Unicode::UnicodeChar unicode, const uint8_t*& pixelData,
                              uint8_t& bitsPerPixel) const override;
    int8_t getKerning(Unicode::UnicodeChar prevChar, const GlyphNode* glyph) const override = 0;
    virtual const uint8_t* getPixelData(const GlyphNode* glyph) const = 0;

    // Interpolation search: one probe when the table holds consecutive code points.
    const GlyphNode* find(Unicode::UnicodeChar unicode) const;

    const GlyphNode* getGlyphList() const { return glyphList; }
    uint16_t getListSize() const { return listSize; }

protected:
    const GlyphNode* glyphList;
    uint16_t listSize;
};

// A font produced by the font converter: pixel pages, kerning records and an optional substitution table.
class GeneratedFont : public ConstFont {
public:
    GeneratedFont(const GlyphNode* list, uint16_t size, uint16_t height, uint8_t pixBelowBase,
                  uint8_t bitsPerPixel, uint8_t byteAlignRow, uint8_t maxLeft, uint8_t maxRight,
                  const uint8_t* const* glyphDataList, const KerningNode* kerningList,
                  Unicode::UnicodeChar fallbackChar, Unicode::UnicodeChar ellipsisChar,
                  const uint16_t* gsubData)
        : ConstFont(list, size, height, pixBelowBase, bitsPerPixel, byteAlignRow, maxLeft, maxRight, fallbackChar,
                    ellipsisChar),
          glyphData(glyphDataList),
          kerningData(kerningList),
          gsubTable(gsubData)
    {
    }

    const uint8_t* getPixelData(const GlyphNode* glyph) const override;
    int8_t getKerning(Unicode::UnicodeChar prevChar, const GlyphNode* glyph) const override;
    const uint16_t* getGSUBTable() const override { return gsubTable; }

protected:
    const uint8_t* const* glyphData; // one pixel page per 2048 code points
    const KerningNode* kerningData;
    const uint16_t* gsubTable;
};

} // namespace gui
