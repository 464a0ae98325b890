// The character iterator, the line breaker and the string drawing, observed through the glyphs handed to
// the painter.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "GlyphRecorder.hpp"
#include "TestAssert.hpp"
#include "TestFont.hpp"
#include "gui/text/TextProvider.hpp"

using namespace text_test;
using gui::LCD;
using gui::Rect;
using gui::TextProvider;

namespace {

// ---- character iterator ----------------------------------------------------------------------------------

// Reads the expanded text (up to its end) and then three more characters, which must be 0.
std::u16string expand(const Unicode::UnicodeChar* format, ...)
{
    // The provider reads its arguments from this list while it expands the text, so va_end has to
    // wait until the last character has been read.
    va_list args;
    va_start(args, format);
    TextProvider provider;
    provider.initialize(format, args);
    std::u16string out;
    // The limit keeps a provider that never returns 0 from hanging the test; expected texts must
    // stay shorter than 1000 characters.
    for (int guard = 0; guard < 1000; guard++) {
        const Unicode::UnicodeChar c = provider.getNextChar();
        if (c == 0) {
            break;
        }
        out.push_back(static_cast<char16_t>(c));
    }
    // The end must be sticky. If a later read gives anything but 0, the marker goes into the
    // result and makes the caller's comparison fail.
    for (int i = 0; i < 3; i++) {
        if (provider.getNextChar() != 0) {
            out += u"<not sticky>";
        }
    }
    va_end(args);
    return out;
}

TEST(TextProviderTest, PlaceholdersAreReplacedByTheirArguments)
{
    struct Case {
        const char* format;
        const char* arg1; // nullptr passes a null argument
        const char* arg2;
        const char* expected;
    };
    // A null argument and an empty one both vanish, but each still uses up its placeholder: with
    // "" and "23" the second placeholder gets "23". The literals are split after \x02 because a
    // following 'B' would be read as another hexadecimal digit.
    const Case cases[] = {
        {"", nullptr, nullptr, ""},
        {"TARVEN WAS RIGHT HERE", nullptr, nullptr, "TARVEN WAS RIGHT HERE"},
        {"A\x02" "B", "xy", nullptr, "AxyB"},
        {"A\x02" "B", nullptr, nullptr, "AB"},
        {"A\x02" "B", "", nullptr, "AB"},
        {"\x02\x02", "1", "23", "123"},
        {"\x02\x02", "", "23", "23"},
        {"\x02", "Z", nullptr, "Z"},
        {"\x02 and \x02!", "this", "that", "this and that!"},
        {"A\x02" "B", "line\nfeed", nullptr, "Aline\nfeedB"},
        {"0123456789abcdefghij\x02", "KLMNOPQRSTUVWXYZ0123", nullptr, "0123456789abcdefghijKLMNOPQRSTUVWXYZ0123"},
    };
    for (const Case& c : cases) {
        const std::u16string format = u16(c.format);
        // The strings are kept in locals because the provider works on pointers to them. A null
        // argument is passed on as null below, so it stays distinct from an empty one.
        const std::u16string a1 = c.arg1 ? u16(c.arg1) : std::u16string();
        const std::u16string a2 = c.arg2 ? u16(c.arg2) : std::u16string();
        EXPECT_EQ(expand(p(format), c.arg1 ? p(a1) : nullptr, c.arg2 ? p(a2) : nullptr), u16(c.expected))
            << c.format;
    }
    EXPECT_EQ(expand(nullptr), u"");
}

TEST(TextProviderTest, ACopyReadsAheadWithoutMovingTheOriginal)
{
    const std::u16string text = u16("ABCDEFGHIJKLMNOP");
    TextProvider provider;
    // The text has no placeholder, so no argument is ever taken from this list.
    va_list none{};
    provider.initialize(p(text), none);
    EXPECT_EQ(provider.getNextChar(), 'A');
    // The copy starts after the 'A' and reads the other fifteen letters to the end. The original
    // must still continue with 'B', which fails if the two share a position or a buffer.
    TextProvider copy = provider;
    for (char expected = 'B'; expected <= 'P'; expected++) {
        EXPECT_EQ(copy.getNextChar(), expected);
    }
    EXPECT_EQ(copy.getNextChar(), 0);
    EXPECT_EQ(provider.getNextChar(), 'B');
}

TEST(TextProviderTest, LigaturesCarryTheGlyphAndMarkZeroAdvanceGlyphs)
{
    TestFontTables tables;
    // The table is changed before the font is built on it. An advance of 0 is what makes the
    // provider report an accent.
    tables.glyphs[4]._advance = 0; // 'A' becomes an accent-like glyph
    TestFont font(tables);
    const std::u16string text = u16("AbB");
    TextProvider provider;
    va_list none{};
    provider.initialize(p(text), none);
    const GlyphNode* g = nullptr;
    const uint8_t* data = nullptr;
    uint8_t bpp = 0;
    EXPECT_EQ(provider.getNextLigature(gui::TEXT_DIRECTION_LTR, &font, g, data, bpp), 'A');
    EXPECT_EQ(g->unicode, 'A');
    EXPECT_TRUE(provider.lastGlyphWasAccent());
    // The accent state belongs to the last glyph only: '?' has an advance, so it goes back to
    // false.
    EXPECT_EQ(provider.getNextLigature(gui::TEXT_DIRECTION_LTR, &font, g), 'b');
    EXPECT_EQ(g->unicode, '?'); // the fallback glyph, the character stays
    EXPECT_FALSE(provider.lastGlyphWasAccent());
    // Without a font the character is still consumed and returned, but the glyph pointer is reset
    // to null. The end of the text resets it too.
    EXPECT_EQ(provider.getNextLigature(gui::TEXT_DIRECTION_LTR, nullptr, g), 'B');
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(provider.getNextLigature(gui::TEXT_DIRECTION_LTR, &font, g), 0);
    EXPECT_EQ(g, nullptr);
}

TEST(TextProviderTest, CircularBufferGuardsItsBounds)
{
    // With room for two characters, each limit is reached in a few steps. The refused calls must
    // leave the content as it was, because the later steps build on it. After 'a' is popped, 'c'
    // takes the freed slot, so the order 'b', 'c' spans the wrap.
    TextProvider::circularBuffer<2> b;
    EXPECT_GUI_ASSERT(b.peekChar(), "used > 0");
    EXPECT_GUI_ASSERT(b.popFront(), "used > 0");
    EXPECT_GUI_ASSERT(b.popBack(), "used > 0");
    EXPECT_GUI_ASSERT(b.dropFront(1), "used >= num");
    b.pushBack('a');
    EXPECT_GUI_ASSERT(b.peekChar(1), "offset < used");
    EXPECT_GUI_ASSERT(b.replaceAt1('x'), "used > 1");
    b.pushBack('b');
    EXPECT_GUI_ASSERT(b.pushBack('c'), "used < size");
    EXPECT_GUI_ASSERT(b.allocateFront(1), "used + num <= size");
    EXPECT_EQ(b.popFront(), 'a');
    b.pushBack('c'); // wraps around
    EXPECT_EQ(b.peekChar(1), 'c');
    EXPECT_EQ(b.popBack(), 'c');
    EXPECT_EQ(b.popFront(), 'b');
}

TEST(UnicodeTest, LengthAndCopy)
{
    const std::u16string text = u16("TARVEN");
    EXPECT_EQ(Unicode::strlen(p(text)), 6);
    EXPECT_EQ(Unicode::strlen(nullptr), 0);
    Unicode::UnicodeChar buffer[8];
    // The fill value shows which elements a copy has left alone.
    for (Unicode::UnicodeChar& c : buffer) {
        c = 0xAAAA;
    }
    // With a limit of 4 the copy fills four elements and writes no terminator. With a limit of 8
    // the six letters leave room for one, so a 0 follows them.
    EXPECT_EQ(Unicode::strncpy(buffer, p(text), 4), 4);
    EXPECT_EQ(buffer[3], 'V');
    EXPECT_EQ(buffer[4], 0xAAAA); // nothing beyond the limit
    EXPECT_EQ(Unicode::strncpy(buffer, p(text), 8), 6);
    EXPECT_EQ(buffer[6], 0);
    // A char above 0x7F must widen to 0x00E9; where char is signed, a plain conversion would give
    // 0xFFE9.
    EXPECT_EQ(Unicode::strncpy(buffer, "\xE9!", 8), 2);
    EXPECT_EQ(buffer[0], 0xE9);
    EXPECT_EQ(Unicode::strncpy(buffer, static_cast<const char*>(nullptr), 8), 0);
}

// ---- line counting -----------------------------------------------------------------------------------------

uint16_t numLines(const gui::Font* font, gui::WideTextAction action, int16_t width, const Unicode::UnicodeChar* text, ...)
{
    va_list args;
    va_start(args, text);
    TextProvider provider;
    provider.initialize(text, args);
    // Counting consumes characters from the provider, which is why every call sets up a new one.
    const uint16_t n = LCD::getNumLines(provider, action, gui::TEXT_DIRECTION_LTR, font, width);
    va_end(args);
    return n;
}

TEST(LineCountTest, LinesForEachWideTextAction)
{
    TestFontTables tables;
    TestFont font(tables);
    struct Case {
        gui::WideTextAction action;
        int16_t width;
        const char* text;
        uint16_t lines;
    };
    // 'A' to 'E' are 10 wide and a space is 5. "AAAAA AAAA" takes 50 + 5 + 40 = 95 and fits 100,
    // while one more letter makes 105 and wraps. Character wrapping at 35 puts three letters on a
    // line, so seven letters need three lines. Without wrapping the width does not matter, only
    // line feeds count.
    const Case cases[] = {
        {gui::WIDE_TEXT_NONE, 100, "", 1},
        {gui::WIDE_TEXT_NONE, 10, "AAAAA AAAAA", 1},
        {gui::WIDE_TEXT_NONE, 100, "A\nB\n", 3},
        {gui::WIDE_TEXT_WORDWRAP, 100, "", 1},
        {gui::WIDE_TEXT_WORDWRAP, 100, "AAAAA AAAA", 1},
        {gui::WIDE_TEXT_WORDWRAP, 100, "AAAAA AAAAA", 2},
        {gui::WIDE_TEXT_WORDWRAP, 100, "AAAAAAAAAAAAAAA B", 2}, // a word wider than the line stays whole
        {gui::WIDE_TEXT_WORDWRAP, 100, "AAAAAAAAAAAAAAA", 1},
        {gui::WIDE_TEXT_WORDWRAP, 50, "AAAAA  B", 2},            // both spaces hang on the first line
        {gui::WIDE_TEXT_WORDWRAP, 100, "AA BB CC DD EE", 2},
        {gui::WIDE_TEXT_WORDWRAP, 100, "AB\n", 2},
        {gui::WIDE_TEXT_WORDWRAP, 100, "A\n\nB", 3},
        {gui::WIDE_TEXT_WORDWRAP, 20, "A B C D", 4},
        {gui::WIDE_TEXT_WORDWRAP_ELLIPSIS_AFTER_SPACE, 100, "AAAAA AAAAA", 2},
        {gui::WIDE_TEXT_CHARWRAP, 35, "AAAAAAA", 3},
        {gui::WIDE_TEXT_CHARWRAP, 100, "AAAAA AAAAA", 2},
        {gui::WIDE_TEXT_CHARWRAP_DOUBLE_ELLIPSIS, 35, "AAAAAAA", 3},
        {gui::WIDE_TEXT_CHARWRAP, 5, "AAA", 4}, // nothing fits: the first line stays empty
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numLines(&font, c.action, c.width, p(u16(c.text))), c.lines)
            << "action " << int(c.action) << " width " << c.width << " \"" << c.text << "\"";
    }
    // Without a font the count is 0, not the 1 that an empty text gives.
    EXPECT_EQ(numLines(nullptr, gui::WIDE_TEXT_WORDWRAP, 100, p(u16("A"))), 0);
    // Line feeds inside an argument count like those of the text itself.
    EXPECT_EQ(numLines(&font, gui::WIDE_TEXT_NONE, 100, p(u16("A\x02")), p(u16("\n\n"))), 3);
}

// ---- string drawing --------------------------------------------------------------------------------------

class DrawStringTest : public ::testing::Test {
protected:
    TestFontTables tables;
    TestFont font{tables};
    TestFont dotFont{tables, '.'};
    // The recorder's height equals the font height, which the line tops depend on.
    GlyphRecorder lcd{10};
    // The origin is away from 0, so a mix-up of absolute and widget-relative coordinates shows in
    // the expected positions.
    const Rect widget{100, 50, 200, 120};

    // A null font here means the default font. A test that wants no font at all has to clear the
    // member of the returned visuals.
    LCD::StringVisuals visuals(gui::Alignment alignment = gui::LEFT,
                               gui::WideTextAction action = gui::WIDE_TEXT_NONE, const gui::Font* f = nullptr)
    {
        return LCD::StringVisuals(f ? f : &font, 0x1234, 255, alignment, 0, gui::TEXT_ROTATE_0,
                                  gui::TEXT_DIRECTION_LTR, 0, action);
    }

    // The area is absolute, the invalidated rectangle relative to it. Old calls are cleared first,
    // so the result and the recorded calls describe this drawing alone.
    std::vector<std::string> draw(const Rect& area, const Rect& invalidated, const LCD::StringVisuals& v,
                                  const char* text, const char* arg = nullptr)
    {
        lcd.calls.clear();
        const std::u16string t = u16(text);
        const std::u16string a = arg ? u16(arg) : std::u16string();
        lcd.drawString(area, invalidated, v, p(t), arg ? p(a) : nullptr, nullptr);
        return lcd.lines();
    }
    // Redraws the whole widget, so nothing is skipped or cut by the redraw area itself.
    std::vector<std::string> draw(const LCD::StringVisuals& v, const char* text, int width = 200, int height = 120)
    {
        const Rect area(widget.x, widget.y, static_cast<int16_t>(width), static_cast<int16_t>(height));
        return draw(area, Rect(0, 0, area.width, area.height), v, text);
    }
};

using Lines = std::vector<std::string>;

TEST_F(DrawStringTest, WrappedLinesForEachWideTextAction)
{
    struct Case {
        gui::WideTextAction action;
        bool ellipsis; // font with '.' as its ellipsis character
        int width;
        int height;
        const char* text;
        Lines lines;
    };
    // An ellipsis takes 4 pixels and a pair 7, because two dots kern by -1. At width 50 five
    // letters fill the line, so one gives way: 40 + 4 = 44, or 40 + 7 = 47 for the pair. After "AA
    // AA " the pen is at 50, and the dot ends at 54 of 60. At width 100 the whole text takes 70,
    // so no ellipsis is drawn.
    const Case cases[] = {
        {gui::WIDE_TEXT_NONE, false, 100, 120, "AB CD", {"AB CD"}},
        {gui::WIDE_TEXT_NONE, false, 100, 120, "A\nB", {"A", "B"}},
        {gui::WIDE_TEXT_WORDWRAP, false, 100, 120, "AAAAA AAAAA", {"AAAAA ", "AAAAA"}},
        // The long word stays on its line (cut at the widget's edge when drawn), the next word moves on.
        {gui::WIDE_TEXT_WORDWRAP, false, 100, 120, "AAAAAAAAAAAAAAA B", {"AAAAAAAAAA", "B"}},
        {gui::WIDE_TEXT_WORDWRAP, false, 50, 120, "AAAAA  B", {"AAAAA", "B"}},
        {gui::WIDE_TEXT_WORDWRAP, false, 100, 120, "AA BB CC DD EE", {"AA BB CC DD ", "EE"}},
        {gui::WIDE_TEXT_WORDWRAP, false, 100, 120, "AB\n", {"AB"}},
        {gui::WIDE_TEXT_CHARWRAP, false, 35, 120, "AAAAAAA", {"AAA", "AAA", "A"}},
        // Nothing fits: the first line stays empty (as getNumLines counts it), each further line holds one
        // character, cut at the widget's edge.
        {gui::WIDE_TEXT_CHARWRAP, false, 5, 120, "AAA", {"A", "A", "A"}},
        // The last line that fits ends with the ellipsis where it leaves room for it.
        {gui::WIDE_TEXT_WORDWRAP, true, 50, 12, "AAAAAAAAAAAA", {"AAAA."}},
        {gui::WIDE_TEXT_CHARWRAP, true, 50, 12, "AAAAAAAAAAAA", {"AAAA."}},
        {gui::WIDE_TEXT_CHARWRAP_DOUBLE_ELLIPSIS, true, 50, 12, "AAAAAAAAAAAA", {"AAAA.."}},
        {gui::WIDE_TEXT_WORDWRAP_ELLIPSIS_AFTER_SPACE, true, 60, 12, "AA AA AA", {"AA AA ."}},
        {gui::WIDE_TEXT_WORDWRAP_ELLIPSIS_AFTER_SPACE, true, 100, 12, "AA AA AA", {"AA AA AA"}},
        {gui::WIDE_TEXT_WORDWRAP, true, 50, 24, "AAAA BBBB CCCC", {"AAAA ", "BBBB ."}},
        // Without an ellipsis character the drawing ends where the ellipsis would go.
        {gui::WIDE_TEXT_CHARWRAP, false, 30, 24, "AAAAAAAAAA", {"AAA", "AAA"}},
        {gui::WIDE_TEXT_WORDWRAP, false, 50, 24, "AAAA BBBB CCCC", {"AAAA ", "BBBB "}},
        // Lines that do not fit the widget are not drawn.
        {gui::WIDE_TEXT_WORDWRAP, false, 30, 30, "AA BB CC DD", {"AA ", "BB "}},
    };
    for (const Case& c : cases) {
        // Spaces that hang beyond the width are not recorded: in "AAAAA  B" at width 50 the first
        // space would start at pen 50, on the edge. Empty lines are missing too, which is why
        // width 5 gives three strings where getNumLines counts four lines.
        EXPECT_EQ(draw(visuals(gui::LEFT, c.action, c.ellipsis ? &dotFont : &font), c.text, c.width, c.height),
                  c.lines)
            << "action " << int(c.action) << " width " << c.width << " height " << c.height << " \"" << c.text
            << "\"";
    }
}

TEST_F(DrawStringTest, BaselineLiesFontHeightBelowTheLineTop)
{
    // The spacing may be negative and is added to the line height of 12. With -2 the second line
    // starts at 10, and its '.' at 10 + 10 - 2 = 18.
    for (const int16_t linespace : {0, 3, -2}) {
        LCD::StringVisuals v = visuals();
        v.linespace = linespace;
        draw(v, "A\n.");
        ASSERT_EQ(lcd.calls.size(), 2u);
        EXPECT_EQ(lcd.calls[0].y, 0);                // top 10, font height 10
        EXPECT_EQ(lcd.calls[1].y, 12 + linespace + 8); // '.' has top 2
        // The widget's area reaches the painter in absolute coordinates, while the part to draw
        // stays relative to the widget.
        EXPECT_EQ(lcd.calls[0].widgetArea, widget);
        EXPECT_EQ(lcd.calls[0].toDraw, Rect(0, 0, 200, 120));
        // The string drawing itself passes a null frame buffer to the painter.
        EXPECT_FALSE(lcd.calls[0].hadFrameBuffer);
    }
}

TEST_F(DrawStringTest, LinesAboveAndBelowTheRedrawAreaAreSkipped)
{
    struct Case {
        int16_t y;
        int16_t height;
        const char* drawn;
        uint16_t firstOffsetY;
    };
    // Line height 12; a line starting exactly at the area's bottom edge is still handed on.
    for (const Case& c : {Case{0, 12, "AB", 0}, Case{24, 12, "CD", 0}, Case{10, 12, "AB", 10}, Case{25, 1, "C", 1},
                          Case{36, 50, "D", 0}, Case{48, 10, "", 0}}) {
        // The lines start at 0, 12, 24 and 36. An area over rows 10 to 21 cuts ten rows off 'A'
        // and shows 'B' whole, while row 25 alone touches only 'C' with one row cut off.
        const Lines lines = draw(widget, Rect(0, c.y, 200, c.height), visuals(), "A\nB\nC\nD");
        std::string drawn;
        for (const std::string& l : lines) {
            drawn += l;
        }
        EXPECT_EQ(drawn, c.drawn) << "y " << c.y;
        if (!lcd.calls.empty()) {
            EXPECT_EQ(lcd.calls[0].offsetY, c.firstOffsetY) << "y " << c.y;
            // The letters have top 10, equal to the font height, so each starts at its line top. A
            // cut letter starts at the top of the redraw area instead.
            EXPECT_EQ(lcd.calls[0].y, std::max<int>(c.y, lcd.calls[0].lineTop)) << "y " << c.y;
        }
    }
}

TEST_F(DrawStringTest, WrappedLinesAboveTheRedrawAreaAreSkippedByTheBreaker)
{
    // The skipped lines still have to be broken exactly as in a full drawing, otherwise the
    // visible lines would begin at other words. "AA " takes 25 of 30 pixels, so each pair of
    // letters gets a line.
    const LCD::StringVisuals v = visuals(gui::LEFT, gui::WIDE_TEXT_WORDWRAP);
    const Rect area(widget.x, widget.y, 30, 120);
    // Lines "AA ", "BB ", "CC ", "DD" at 0, 12, 24, 36.
    EXPECT_EQ(draw(area, Rect(0, 24, 30, 12), v, "AA BB CC DD"), (Lines{"CC ", "DD"}));
    EXPECT_EQ(lcd.calls[0].y, 24);
    // The last line covers rows 36 to 47, so one row of it is enough to draw it, and areas from
    // row 48 on get nothing.
    EXPECT_EQ(draw(area, Rect(0, 36, 30, 1), v, "AA BB CC DD"), (Lines{"DD"}));
    EXPECT_TRUE(draw(area, Rect(0, 48, 30, 12), v, "AA BB CC DD").empty());
    EXPECT_TRUE(draw(area, Rect(0, 60, 30, 12), v, "AA BB CC DD").empty());
}

TEST_F(DrawStringTest, ARedrawOfWrappedTextBelowTheLastLineThatFitsDrawsNothing)
{
    // The whole drawing stops when the next wrapped line would not fit the widget's height; a redraw of
    // the part below the last drawn line, which skips the lines above it, must stop there too (it drew
    // the line that did not fit, cut at the widget's bottom: a partial repaint the full one never shows).
    struct Case {
        int16_t linespace;
        int16_t height;
        Rect part;
    };
    // A line needs its spacing as well to fit. Without spacing two lines need 24 rows, more than
    // 20 or 23. With spacing 22 the pitch is 34, and two lines need 68 rows, more than 65,
    // although the letters of the second would end at row 45.
    for (const Case& c : {Case{0, 20, Rect(0, 12, 30, 8)}, Case{0, 23, Rect(0, 13, 30, 10)},
                          Case{22, 65, Rect(0, 19, 30, 4)}, Case{22, 65, Rect(0, 34, 30, 31)}}) {
        LCD::StringVisuals v = visuals(gui::LEFT, gui::WIDE_TEXT_WORDWRAP);
        v.linespace = c.linespace;
        const Rect area(widget.x, widget.y, 30, c.height);
        // The full drawing sets the reference: only the first line appears, so each part below it
        // has to stay empty.
        EXPECT_EQ(draw(area, Rect(0, 0, 30, c.height), v, "AA BB CC"), (Lines{"AA "})) << "height " << c.height;
        EXPECT_TRUE(draw(area, c.part, v, "AA BB CC").empty()) << "height " << c.height << " part y " << c.part.y;
    }
}

TEST_F(DrawStringTest, ARedrawInsideTheLineSpacingHandsOnNoGlyph)
{
    // Line height 12 + 30: rows 12..41 of the first line are spacing. A redraw there skips the first line
    // and must not hand on the second, which starts below the area.
    for (const gui::WideTextAction action : {gui::WIDE_TEXT_NONE, gui::WIDE_TEXT_WORDWRAP}) {
        LCD::StringVisuals v = visuals(gui::LEFT, action);
        v.linespace = 30;
        EXPECT_TRUE(draw(widget, Rect(0, 16, 200, 4), v, "A\nB").empty()) << "action " << int(action);
        // This area ends at row 42, exactly where the second line starts. A line starting on the
        // bottom edge is still handed on, so 'B' appears while 'A' stays skipped.
        EXPECT_EQ(draw(widget, Rect(0, 16, 200, 26), v, "A\nB"), (Lines{"B"})) << "action " << int(action);
    }
}

TEST_F(DrawStringTest, GlyphsLeftOfTheAreaAreSkippedAndCutGlyphsGetAnOffset)
{
    // 'A' covers columns 0 to 9 and lies wholly left of column 15. 'B' starts at 10, so five of
    // its columns are cut and it is placed at 15.
    draw(widget, Rect(15, 0, 185, 120), visuals(), "AB");
    ASSERT_EQ(lcd.calls.size(), 1u);
    EXPECT_EQ(lcd.calls[0].unicode, 'B');
    EXPECT_EQ(lcd.calls[0].offsetX, 5);
    EXPECT_EQ(lcd.calls[0].x, 15);
}

TEST_F(DrawStringTest, ReadingStopsAtTheRightEdgeAndResumesOnTheNextLine)
{
    // The glyphs at 0, 10 and 20 start left of column 25, the next one at 30 does not. The rest of
    // the line must still be read up to its line feed, or 'B' would be lost. The parentheses keep
    // the macro from splitting the list at its comma.
    EXPECT_EQ(draw(widget, Rect(0, 0, 25, 120), visuals(), "AAAAAAAA\nB"), (Lines{"AAA", "B"}));
    EXPECT_EQ(lcd.calls.back().x, 0);
}

TEST_F(DrawStringTest, PenAdvancesWithKerning)
{
    draw(visuals(), "TAV");
    // The pens are 0, then 10 - 3 = 7, then 7 + 10 - 2 = 15.
    EXPECT_EQ(lcd.xs(), (std::vector<int>{0, 7, 15}));
    const std::u16string text = u16("TAV");
    // The last pen plus the advance of 'V' must equal the measured width, so drawing and measuring
    // agree on kerning.
    EXPECT_EQ(15 + 10, font.getStringWidth(p(text)));
}

TEST_F(DrawStringTest, AlignmentPlacesTheLine)
{
    struct Case {
        gui::Alignment alignment;
        uint8_t indentation;
        int width;
        const char* text;
        int firstPen; // pen position of the first glyph
    };
    // "AB" is 20 wide: centred in 100 it starts at 80 / 2 = 40, and on the right with indentation
    // 5 at 100 - 20 - 5 = 75. Four letters in 37 leave -3, and halving rounds towards zero to -1.
    // In the last case the first line is centred by its own width, not by that of the wider "WWW".
    for (const Case& c : {Case{gui::LEFT, 0, 100, "AB", 0}, Case{gui::LEFT, 7, 100, "AB", 7},
                          Case{gui::CENTER, 0, 100, "AB", 40}, Case{gui::CENTER, 0, 37, "AAAA", -1},
                          Case{gui::RIGHT, 5, 100, "AB", 75}, Case{gui::RIGHT, 0, 100, "TAV", 75},
                          Case{gui::CENTER, 0, 100, "AB\nWWW", 40}}) {
        LCD::StringVisuals v = visuals(c.alignment);
        v.indentation = c.indentation;
        draw(v, c.text, c.width);
        ASSERT_FALSE(lcd.calls.empty());
        // A pen left of the widget shows up as a cut, so subtracting the offset recovers it: pen
        // -1 appears as x 0 with offset 1.
        EXPECT_EQ(lcd.calls[0].x - lcd.calls[0].offsetX, c.firstPen) << c.text << " width " << c.width;
    }
    // Wrapped lines are aligned by their visible width (trailing spaces left out).
    draw(visuals(gui::CENTER, gui::WIDE_TEXT_WORDWRAP), "AAAAA AAAAA", 100);
    // Five letters, the hanging space and five letters make eleven glyphs, so index 6 is the first
    // glyph of the second line. Both lines start at (100 - 50) / 2 = 25; counting the space would
    // move the first one to 22.
    ASSERT_EQ(lcd.calls.size(), 11u);
    EXPECT_EQ(lcd.calls[0].x, 25);
    EXPECT_EQ(lcd.calls[6].x, 25);
}

TEST_F(DrawStringTest, PlaceholdersAreDrawnInPlace)
{
    EXPECT_EQ(draw(widget, Rect(0, 0, 200, 120), visuals(), "A\x02" "B", "VV"), (Lines{"AVVB"}));
    // Without an argument the placeholder takes no room and draws nothing.
    EXPECT_EQ(draw(widget, Rect(0, 0, 200, 120), visuals(), "A\x02" "B"), (Lines{"AB"}));
}

TEST_F(DrawStringTest, NothingIsDrawnWithoutTextFontOrOpacity)
{
    LCD::StringVisuals v = visuals();
    v.alpha = 0;
    EXPECT_TRUE(draw(v, "AB").empty());
    v = visuals();
    // The font is cleared here because the helper replaces a null argument with the default font.
    v.font = nullptr;
    EXPECT_TRUE(draw(v, "AB").empty());
    // The drawing is called directly, since the helper always builds a string and cannot pass a
    // null text.
    lcd.drawString(widget, Rect(0, 0, 200, 120), visuals(), nullptr);
    EXPECT_TRUE(lcd.calls.empty());
    EXPECT_TRUE(draw(visuals(), "").empty());
    EXPECT_EQ(draw(visuals(), "A\n"), (Lines{"A"}));
}

TEST_F(DrawStringTest, MissingGlyphsWithoutFallbackTakeNoRoom)
{
    // Both the ellipsis and the fallback character are switched off, so 'b' has no glyph. It is
    // neither handed on nor advances the pen, and 'B' follows 'A' at 10.
    TestFont bare(tables, 0, 0);
    draw(visuals(gui::LEFT, gui::WIDE_TEXT_NONE, &bare), "AbB");
    EXPECT_EQ(lcd.xs(), (std::vector<int>{0, 10}));
}

TEST_F(DrawStringTest, RotatedTextIsLaidOutInTextCoordinates)
{
    LCD::StringVisuals v = visuals();
    v.rotation = gui::TEXT_ROTATE_90;
    // The widget is 40 wide and 100 high. Turned by a quarter, its height becomes the line length,
    // so the part to draw is expected as 100 x 40.
    const Rect tall(10, 20, 40, 100);
    lcd.calls.clear();
    const std::u16string text = u16("AAAAAAAAAAAA");
    lcd.drawString(tall, Rect(0, 0, 40, 100), v, p(text));
    // 100 pixels of line: glyphs at pens 0..90 are drawn, the pen at 100 is not.
    ASSERT_EQ(lcd.calls.size(), 10u);
    EXPECT_EQ(lcd.calls[0].toDraw, Rect(0, 0, 100, 40));
    EXPECT_EQ(lcd.calls[0].rotation, gui::TEXT_ROTATE_90);
    EXPECT_EQ(lcd.calls[9].x, 90);
}

// Rotating a one-pixel rectangle into text coordinates and mapping the result back with realX/realY must
// land on the same absolute pixel.
TEST(TextRotationTest, RotateRectAndRealXYAreInverse)
{
    // The unequal sides and the offset origin make swapped axes or a forgotten origin visible in
    // every rotation.
    const Rect area(30, 40, 7, 5);
    const Rect parent(0, 0, area.width, area.height);
    for (const gui::TextRotation r :
         {gui::TEXT_ROTATE_0, gui::TEXT_ROTATE_90, gui::TEXT_ROTATE_180, gui::TEXT_ROTATE_270}) {
        for (int16_t y = 0; y < area.height; y++) {
            for (int16_t x = 0; x < area.width; x++) {
                Rect t(x, y, 1, 1);
                // The pixel is turned within a rectangle at 0, 0, whereas realX and realY take the
                // absolute area and so add its origin back.
                LCD::rotateRect(t, parent, r);
                ASSERT_EQ(LCD::realX(area, t.x, t.y, r), area.x + x) << int(r) << " " << x << "," << y;
                ASSERT_EQ(LCD::realY(area, t.x, t.y, r), area.y + y) << int(r) << " " << x << "," << y;
            }
        }
        Rect whole = parent;
        // The same rectangle serves as the one to turn and as its parent. A quarter turn swaps the
        // sides, 7 x 5 to 5 x 7, and a rectangle that fills its parent stays at 0, 0.
        LCD::rotateRect(whole, whole, r);
        const bool quarter = r == gui::TEXT_ROTATE_90 || r == gui::TEXT_ROTATE_270;
        EXPECT_EQ(whole, quarter ? Rect(0, 0, 5, 7) : Rect(0, 0, 7, 5));
    }
}

} // namespace
