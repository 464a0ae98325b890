#pragma once
// Small fonts with hand-set metrics, so that layout results can be worked out on paper.
//
// TestFont: 10 rows above the baseline, 2 below (line height 12), 4 bits per pixel.
//   ' '          advance 5, no pixels
//   'A'..'Z'     8 x 10, top 10, left 1, advance 10; except 'I' (advance 4, 2 wide) and 'W' (advance 15, 13 wide)
//   'J'          descends: 8 x 12, top 10
//   '.'          2 x 2, top 2, left 1, advance 4
//   '?'          the fallback: 6 x 10, top 10, left 1, advance 8
//   0x000A, 0x200B are in the table on purpose: the font must still refuse them.
//   kerning: 'T' before 'A' -3; 'A' before 'V' -2, 'L' before 'V' -1; '.' before '.' -1
#include <cstdint>
#include <string>
#include <vector>

#include "gui/text/Font.hpp"

namespace text_test {

using gui::GlyphNode;
using gui::KerningNode;
using gui::Unicode;

inline GlyphNode glyph(uint16_t unicode, int w, int h, int top, int left, int advance, int kerningPos = 0,
                       int kerningSize = 0)
{
    GlyphNode g{};
    g.dataOffset = 0;
    g.unicode = unicode;
    g._width = static_cast<uint8_t>(w);
    g._height = static_cast<uint8_t>(h);
    g._top = static_cast<uint8_t>(top);
    g.left = static_cast<int8_t>(left);
    g._advance = static_cast<uint8_t>(advance);
    g._kerningTablePos = static_cast<uint8_t>(kerningPos);
    g.kerningTableSize = static_cast<uint8_t>(kerningSize);
    g.flags = 0;
    return g;
}

struct TestFontTables {
    std::vector<GlyphNode> glyphs;
    std::vector<KerningNode> kerning;
    std::vector<uint8_t> pixels;
    const uint8_t* pages[1];

    TestFontTables()
    {
        kerning = {
            {'T', -3, 0},                 // before 'A'
            {'A', -2, 0}, {'L', -1, 0},   // before 'V'
            {'.', -1, 0},                 // before '.'
        };
        glyphs.push_back(glyph(0x000A, 8, 10, 10, 1, 10));
        glyphs.push_back(glyph(' ', 0, 0, 0, 0, 5));
        glyphs.push_back(glyph('.', 2, 2, 2, 1, 4, 3, 1));
        glyphs.push_back(glyph('?', 6, 10, 10, 1, 8));
        for (uint16_t c = 'A'; c <= 'Z'; c++) {
            if (c == 'I') {
                glyphs.push_back(glyph(c, 2, 10, 10, 1, 4));
            } else if (c == 'W') {
                glyphs.push_back(glyph(c, 13, 10, 10, 1, 15));
            } else if (c == 'J') {
                glyphs.push_back(glyph(c, 8, 12, 10, 1, 10));
            } else if (c == 'A') {
                glyphs.push_back(glyph(c, 8, 10, 10, 1, 10, 0, 1));
            } else if (c == 'V') {
                glyphs.push_back(glyph(c, 8, 10, 10, 1, 10, 1, 2));
            } else {
                glyphs.push_back(glyph(c, 8, 10, 10, 1, 10));
            }
        }
        glyphs.push_back(glyph(0x200B, 8, 10, 10, 1, 10));
        // Every glyph shares one fully opaque block (at most 13 x 12 pixels).
        pixels.assign(7 * 12, 0xFF);
        pages[0] = pixels.data();
    }
};

class TestFont : public gui::GeneratedFont {
public:
    explicit TestFont(const TestFontTables& t, Unicode::UnicodeChar ellipsis = 0, Unicode::UnicodeChar fallback = '?')
        : GeneratedFont(t.glyphs.data(), static_cast<uint16_t>(t.glyphs.size()), 10, 2, 4, 1, 0, 0, t.pages,
                        t.kerning.data(), fallback, ellipsis, nullptr)
    {
    }
};

// A glyph table over arbitrary code points, for the search.
class TableFont : public gui::ConstFont {
public:
    explicit TableFont(const std::vector<GlyphNode>& list)
        : ConstFont(list.data(), static_cast<uint16_t>(list.size()), 10, 0, 4, 1, 0, 0, 0, 0)
    {
    }
    int8_t getKerning(Unicode::UnicodeChar, const GlyphNode*) const override { return 0; }
    const uint8_t* getPixelData(const GlyphNode*) const override { return nullptr; }
};

// UTF-16 from a narrow literal; "\x02" is the placeholder.
inline std::u16string u16(const std::string& s)
{
    std::u16string out;
    for (const char c : s) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

inline const Unicode::UnicodeChar* p(const std::u16string& s)
{
    return reinterpret_cast<const Unicode::UnicodeChar*>(s.c_str());
}

} // namespace text_test
