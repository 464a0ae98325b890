// Glyph search, glyph records, kerning and the font's measuring operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "TestFont.hpp"

using namespace text_test;

namespace {

// ---- search --------------------------------------------------------------------------------------------

std::vector<GlyphNode> tableOf(const std::vector<uint16_t>& codes)
{
    // Glyphs keep the order of the codes, so index i in the list belongs to index i in the codes.
    // The look-up test relies on this.
    std::vector<GlyphNode> list;
    for (const uint16_t c : codes) {
        list.push_back(glyph(c, 1, 1, 1, 0, 1));
    }
    return list;
}

// Both ends are included when the step reaches the last code. The step must not be 0, or the loop
// never ends.
std::vector<uint16_t> range(uint16_t first, uint16_t last, uint16_t step = 1)
{
    std::vector<uint16_t> v;
    // The 32-bit counter can pass 0xFFFF; a 16-bit one would wrap to 0 and loop forever for a last
    // code of 0xFFFF.
    for (uint32_t c = first; c <= last; c += step) {
        v.push_back(static_cast<uint16_t>(c));
    }
    return v;
}

// The seed must not be 0, because xorshift would then yield nothing but zeros. The result can hold
// fewer than n codes, as duplicates are dropped.
std::vector<uint16_t> pseudoRandomCodes(uint32_t seed, size_t n)
{
    std::vector<uint16_t> v;
    uint32_t s = seed;
    while (v.size() < n) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v.push_back(static_cast<uint16_t>(s));
    }
    // Sorting comes first because unique removes only neighbouring duplicates, and the reference
    // search needs ascending codes.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// The name becomes part of the test's name, so it may hold only letters and digits.
struct SearchCase {
    const char* name;
    std::vector<uint16_t> codes;
};

class FindTest : public ::testing::TestWithParam<SearchCase> {};

// Every code point of the 16-bit range is looked up and checked against a plain binary search.
TEST_P(FindTest, AgreesWithBinarySearchOverTheWholeRange)
{
    const std::vector<uint16_t>& codes = GetParam().codes;
    const std::vector<GlyphNode> list = tableOf(codes);
    const TableFont font(list);
    for (uint32_t c = 0; c <= 0xFFFF; c++) {
        // lower_bound gives the first code not below c, so a hit also needs an equality check. For
        // the codes 0x20 and 0xFFFF, looking up 0x21 lands on 0xFFFF and must count as a miss.
        const auto it = std::lower_bound(codes.begin(), codes.end(), static_cast<uint16_t>(c));
        const GlyphNode* expected = (it != codes.end() && *it == c) ? &list[static_cast<size_t>(it - codes.begin())]
                                                                    : nullptr;
        // Addresses are compared, not contents: the font has to return the very record in the
        // list.
        const GlyphNode* found = font.find(static_cast<uint16_t>(c));
        // A plain comparison with FAIL stops at the first wrong code instead of reporting up to
        // 65536 of them.
        if (found != expected) {
            FAIL() << "code point " << c << ": found " << (found ? found->unicode : -1);
        }
    }
}

// The tables range from one entry to several hundred, dense and sparse. Some include 0x0000 or
// 0xFFFF, where a search that steps beyond the range would show.
INSTANTIATE_TEST_SUITE_P(
    Tables, FindTest,
    ::testing::Values(SearchCase{"Single", {'A'}}, SearchCase{"Two", {0x20, 0xFFFF}},
                      SearchCase{"ConsecutiveAscii", range(0x20, 0x7E)},
                      SearchCase{"EveryThird", range(0x30, 0x600, 3)},
                      SearchCase{"RunsAndGaps", {0x0000, 0x0020, 0x0041, 0x0042, 0x0043, 0x0100, 0x0101, 0x2000,
                                                  0x2001, 0x2002, 0xFFF0}},
                      SearchCase{"PseudoRandom", pseudoRandomCodes(12345, 700)},
                      SearchCase{"ScreenFont", {0x20, '?', 'A', 'E', 'G', 'H', 'I', 'N', 'R', 'S', 'T', 'V', 'W'}}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(FindTest, EmptyTableFindsNothing)
{
    const std::vector<GlyphNode> none;
    const TableFont font(none);
    EXPECT_EQ(font.find('A'), nullptr);
    const uint8_t* data = nullptr;
    uint8_t bpp = 0;
    EXPECT_EQ(font.getGlyph('A', data, bpp), nullptr);
}

// ---- glyph records ---------------------------------------------------------------------------------------

TEST(GlyphNodeTest, FlagBitsExtendTheFields)
{
    struct Case {
        uint8_t low;
        uint8_t flags;
        int top;
    };
    // The top is a ten-bit signed number: the low byte, plus 256 for flag 0x20, minus 512 for flag
    // 0x40. Low byte 4 with both flags gives 4 + 256 - 512 = -252.
    for (const Case& c : {Case{4, 0x00, 4}, Case{4, 0x60, -252}, Case{4, 0x20, 260}, Case{0xFF, 0x40, -257},
                          Case{0x00, 0x40, -512}, Case{0xFF, 0x20, 511}}) {
        GlyphNode g = glyph('A', 0, 0, c.low, 0, 0);
        g.flags = c.flags;
        EXPECT_EQ(g.top(), c.top) << int(c.low) << " flags " << int(c.flags);
    }
    // Width, height and advance each gain a ninth bit from the flags, so 0x2C becomes 0x12C. The
    // three lowest flag bits extend the kerning position: 5 above 0x34 gives 0x534.
    GlyphNode g = glyph('A', 0x2C, 0x11, 0, 0, 0x05, 0x34);
    g.flags = gui::GLYPH_DATA_WIDTH_BIT8 | gui::GLYPH_DATA_HEIGHT_BIT8 | gui::GLYPH_DATA_ADVANCE_BIT8 | 5;
    EXPECT_EQ(g.width(), 0x12C);
    EXPECT_EQ(g.height(), 0x111);
    EXPECT_EQ(g.advance(), 0x105);
    EXPECT_EQ(g.kerningTablePos(), 0x534);
}

TEST(GlyphNodeTest, SetTopRoundTripsEveryTenBitValueAndKeepsOtherFlags)
{
    // The same record is reused for all values, so setTop must clear old bits as well as set new
    // ones. Going from -257 to -256 turns low byte 0xFF with flag 0x40 into low byte 0x00 with
    // flags 0x60. Width and kerning position share the flags byte and must not change.
    GlyphNode g = glyph('A', 0, 0, 0, 0, 0);
    g.flags = gui::GLYPH_DATA_WIDTH_BIT8 | 3;
    for (int top = -512; top <= 511; top++) {
        g.setTop(static_cast<int16_t>(top));
        ASSERT_EQ(g.top(), top);
        ASSERT_EQ(g.width(), 0x100);
        ASSERT_EQ(g.kerningTablePos(), 0x300);
    }
}

// ---- glyph look-up and kerning ---------------------------------------------------------------------------

class TestFontTest : public ::testing::Test {
protected:
    // The tables must be declared before the font, which is constructed from them.
    TestFontTables tables;
    TestFont font{tables};
};

TEST_F(TestFontTest, ControlAndZeroWidthCodesHaveNoGlyphEvenWhenTheTableHasOne)
{
    // These two checks prove that the table does hold the records, so a null from getGlyph below
    // comes from the filter on the code, not from a missing glyph.
    ASSERT_NE(font.find(0x000A), nullptr);
    ASSERT_NE(font.find(0x200B), nullptr);
    for (const uint16_t c : {0x0000, 0x000A, 0xFEFF, 0x200B}) {
        EXPECT_EQ(font.getGlyph(c), nullptr) << c;
        EXPECT_EQ(font.getCharWidth(c), 0) << c;
    }
}

TEST_F(TestFontTest, MissingCharactersGetTheFallbackGlyph)
{
    const uint8_t* data = nullptr;
    uint8_t bpp = 0;
    // The table has no 'b', so its glyph and its width of 8 are those of '?'.
    const GlyphNode* g = font.getGlyph('b', data, bpp);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->unicode, '?');
    EXPECT_EQ(data, tables.pixels.data());
    EXPECT_EQ(bpp, 4);
    EXPECT_EQ(font.getCharWidth('b'), 8);
    EXPECT_EQ(font.getCharWidth('W'), 15);

    // The last argument is the fallback character. With 0, or with a character that is itself
    // missing from the table, the look-up ends in null.
    TestFont noFallback(tables, 0, 0);
    EXPECT_EQ(noFallback.getGlyph('b'), nullptr);
    TestFont absentFallback(tables, 0, '!');
    EXPECT_EQ(absentFallback.getGlyph('b'), nullptr);
}

TEST_F(TestFontTest, KerningWalksTheGlyphsSortedRecords)
{
    struct Case {
        uint16_t prev;
        uint16_t c;
        int distance;
    };
    // The pair is ordered: 'T' before 'A' gives -3, 'A' before 'T' gives 0. For 'V', the previous
    // character 'B' falls between the recorded 'A' and 'L', while ' ' lies before them and 'Z'
    // after them, so the search must give up with 0 at each place.
    for (const Case& k : {Case{'T', 'A', -3}, Case{'A', 'V', -2}, Case{'L', 'V', -1}, Case{'B', 'V', 0},
                          Case{' ', 'V', 0}, Case{'Z', 'V', 0}, Case{0, 'V', 0}, Case{'A', 'B', 0}, Case{'.', '.', -1},
                          Case{'A', 'T', 0}}) {
        EXPECT_EQ(font.getKerning(k.prev, font.getGlyph(k.c)), k.distance) << char(k.prev) << char(k.c);
    }
    EXPECT_EQ(font.getKerning('A', nullptr), 0);
}

TEST_F(TestFontTest, PixelDataComesFromTheGlyphsPage)
{
    GlyphNode g = glyph('A', 1, 1, 1, 0, 1);
    g.dataOffset = 17;
    EXPECT_EQ(font.getPixelData(&g), tables.pixels.data() + 17);
}

// ---- measuring -------------------------------------------------------------------------------------------

struct WidthCase {
    // A null argument means that the text is measured without one.
    const char* text;
    const char* arg; // for one placeholder
    uint16_t width;
};

TEST_F(TestFontTest, StringWidthIsTheWidestLineOfAdvancesAndKerning)
{
    // 'A', 'B', 'T' and 'V' advance by 10, the space by 5 and '.' by 4. "TAV" is 10 - 3 + 10 - 2 +
    // 10 = 25 and ".." is 4 - 1 + 4 = 7. With "VV" in the placeholder, "A" kerns with the first
    // inserted character: 10 - 2 + 10 + 10 = 28.
    const WidthCase cases[] = {
        {"", nullptr, 0},
        {"AB", nullptr, 20},
        {"AV", nullptr, 18},           // kerning -2
        {"TAV", nullptr, 25},          // -3 and -2
        {"AB\nC", nullptr, 20},
        {"C\nTAV", nullptr, 25},
        {"b", nullptr, 8},             // fallback glyph
        {"A B", nullptr, 25},
        {"A\x02", "VV", 28},          // the argument is measured in place
        {"\x02", nullptr, 0},
        {"..", nullptr, 7},
    };
    for (const WidthCase& c : cases) {
        const std::u16string text = u16(c.text);
        const std::u16string arg = c.arg ? u16(c.arg) : std::u16string();
        EXPECT_EQ(font.getStringWidth(p(text), c.arg ? p(arg) : nullptr), c.width) << c.text;
        EXPECT_EQ(font.getStringWidth(gui::TEXT_DIRECTION_LTR, p(text), c.arg ? p(arg) : nullptr), c.width)
            << c.text;
    }
    // Zero-width characters are invisible to kerning: the pair around them still kerns.
    const std::u16string zw = {u'A', u'\u200B', u'V', u'\uFEFF', 0};
    EXPECT_EQ(font.getStringWidth(p(zw)), 18);
    // The cast selects the overload, as a bare nullptr has no type of its own.
    EXPECT_EQ(font.getStringWidth(static_cast<const Unicode::UnicodeChar*>(nullptr)), 0);
}

TEST_F(TestFontTest, LinesCountLineFeeds)
{
    struct Case {
        const char* text;
        uint16_t lines;
    };
    // The count is the number of line feeds plus one, so an empty text has one line and a line
    // feed at the end opens another.
    for (const Case& c : {Case{"", 1}, Case{"A", 1}, Case{"A\n", 2}, Case{"\n\n", 3}, Case{"A\nB\nC", 3}}) {
        EXPECT_EQ(font.getNumberOfLines(p(u16(c.text))), c.lines) << c.text;
    }
    const std::u16string arg = u16("x\ny");
    EXPECT_EQ(font.getNumberOfLines(p(u16("a\x02")), p(arg)), 2);
}

TEST_F(TestFontTest, VerticalExtentOfATextsGlyphs)
{
    struct Case {
        const char* text;
        uint16_t maxHeight;
        int16_t spacingAbove;
    };
    // Spacing above is the smallest distance from the line top to a glyph: '.' has top 2, so 10 -
    // 2 = 8, and adding an 'A' with top 10 brings it to 0. Without glyphs it stays at 255 and the
    // height at 0. 'J' reaches below the baseline, hence 12.
    for (const Case& c : {Case{"", 0, 255}, Case{"...", 10, 8}, Case{".A", 10, 0}, Case{"AJ", 12, 0},
                          Case{"\n", 0, 255}, Case{" ", 10, 10}}) {
        EXPECT_EQ(font.getMaxTextHeight(p(u16(c.text))), c.maxHeight) << c.text;
        EXPECT_EQ(font.getSpacingAbove(p(u16(c.text))), c.spacingAbove) << c.text;
    }
}

TEST_F(TestFontTest, MetricsAsConstructed)
{
    EXPECT_EQ(font.getFontHeight(), 10);
    // The minimum text height of 12 is the line height in the layout tests: 10 rows down to the
    // baseline and 2 below it.
    EXPECT_EQ(font.getMinimumTextHeight(), 12);
    EXPECT_EQ(font.getBitsPerPixel(), 4);
    EXPECT_EQ(font.getByteAlignRow(), 1);
    EXPECT_EQ(font.getFallbackChar(), '?');
    EXPECT_EQ(font.getEllipsisChar(), 0);
    EXPECT_EQ(font.getGSUBTable(), nullptr);
}

} // namespace
