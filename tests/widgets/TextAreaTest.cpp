/*
 * Checks how a text area sizes, places and draws itself, using the T_TARVEN text and its
 * 41-pixel-high font. The fixture registers the texts and selects a language before each test,
 * because the area finds its text and font through that shared registration. Expected widths are
 * summed from the glyph table by a helper, so they follow the generated font, while heights and
 * baselines are fixed numbers. Drawing is judged by the glyph calls that the recording display
 * collects.
 */
#include <string>

#include "WidgetFixture.hpp"
#include "fonts/GeneratedFonts.hpp"
#include "gui/text/Texts.hpp"
#include "gui/text/TypedText.hpp"
#include "gui/tree/Container.hpp"
#include "gui/widgets/TextArea.hpp"
#include "texts/TextKeysAndLanguages.hpp"

namespace {

using gui::Rect;
using gui::TypedText;

const gui::Unicode::UnicodeChar* u16(const char16_t* s)
{
    return reinterpret_cast<const gui::Unicode::UnicodeChar*>(s);
}

// The screen's text measured from the glyph table directly: each glyph found by a linear scan, its
// advance plus the kerning against the previous character.
int screenTextWidthFromTable()
{
    const gui::GeneratedFont& font = getFont_sans_40_4bpp();
    int width = 0;
    uint16_t prev = 0;
    // Must spell the same text as T_TARVEN, or the width expectations below fail.
    for (const char16_t* c = u"TARVEN WAS RIGHT HERE"; *c != 0; c++) {
        for (uint16_t i = 0; i < font.getListSize(); i++) {
            const gui::GlyphNode& g = font.getGlyphList()[i];
            if (g.unicode == *c) {
                // The first character has no predecessor (prev is 0), so it adds its advance
                // alone.
                width += g.advance() + (prev != 0 ? font.getKerning(prev, &g) : 0);
            }
        }
        prev = *c;
    }
    return width;
}

class TextAreaTest : public widgettest::WidgetTest {
protected:
    TextAreaTest()
    {
        // Members are initialised before the constructor body runs, so texts already exists here
        // although it is declared further down.
        TypedText::registerTexts(&texts);
        gui::Texts::setLanguage(GB);
    }

    gui::Texts texts;
    gui::TextArea area;
};

TEST_F(TextAreaTest, SettingTheTextSizesAnEmptyAreaToIt)
{
    EXPECT_EQ(area.getRect(), Rect());
    area.setXY(260, 262);
    area.setTypedText(TypedText(T_TARVEN));
    EXPECT_EQ(area.getRect(), Rect(260, 262, static_cast<int16_t>(screenTextWidthFromTable()), 41));
    EXPECT_TRUE(app.invalidated.empty());
}

// One non-zero dimension is enough to stop the automatic sizing: 100 x 0 and 0 x 7 both stay as
// they are.
TEST_F(TextAreaTest, SettingTheTextKeepsAnAreaThatHasASize)
{
    area.setWidth(100);
    area.setTypedText(TypedText(T_TARVEN));
    EXPECT_EQ(area.getRect(), Rect(0, 0, 100, 0));
    gui::TextArea other;
    other.setHeight(7);
    other.setTypedText(TypedText(T_TARVEN));
    EXPECT_EQ(other.getRect(), Rect(0, 0, 0, 7));
}

TEST_F(TextAreaTest, WithoutTextItMeasuresNothingAndDrawsNothing)
{
    area.setPosition(0, 0, 10, 10);
    EXPECT_EQ(area.getTextWidth(), 0);
    EXPECT_EQ(area.getTextHeight(), 0);
    area.resizeToCurrentText();
    EXPECT_EQ(area.getRect(), Rect(0, 0, 10, 10));
    area.draw(Rect(0, 0, 10, 10));
    EXPECT_TRUE(lcd.getCalls().empty());
    // Placing by baseline needs the font of a text, so it must assert while none is set.
    EXPECT_GUI_ASSERT(area.setBaselineY(100), "typedTextId < numberOfTypedTexts");
}

TEST_F(TextAreaTest, QuarterTurnSwapsWidthAndHeight)
{
    // The rotation comes first because setTypedText does the sizing, and it must already know
    // which way the text runs.
    area.setRotation(gui::TEXT_ROTATE_90);
    area.setTypedText(TypedText(T_TARVEN));
    EXPECT_EQ(area.getRect(), Rect(0, 0, 41, static_cast<int16_t>(screenTextWidthFromTable())));
}

TEST_F(TextAreaTest, HeightOfSeveralLinesWithLineSpacing)
{
    struct Case {
        const char16_t* text;
        int16_t linespace;
        int16_t height;
    };
    // Height is lines x 41 plus the spacing between lines, never below one line: three lines at -1
    // give 123 - 2 = 121, and two lines at -60 would give 22 but stay at 41.
    const Case cases[] = {
        {u"A", 0, 41}, {u"A\nE", 0, 82}, {u"A\nE", 5, 87}, {u"A\nE\nT", -1, 121}, {u"A\nE", -40, 42},
        {u"A\nE", -41, 41}, {u"A\nE", -60, 41},
    };
    area.setTypedText(TypedText(T_TARVEN));
    for (const Case& c : cases) {
        area.setLinespacing(c.linespace);
        EXPECT_EQ(area.calculateTextHeight(u16(c.text), nullptr), c.height)
            << "linespace " << c.linespace << " lines of " << std::u16string(c.text).size();
    }
}

TEST_F(TextAreaTest, BaselinePlacesTheTopOneFontHeightAbove)
{
    area.setTypedText(TypedText(T_TARVEN));
    area.setBaselineY(100);
    // The baseline lies 40 rows below the top: 100 - 40 = 60, and below 50 - 40 = 10.
    EXPECT_EQ(area.getY(), 60);
    area.setXBaselineY(7, 50);
    EXPECT_EQ(area.getX(), 7);
    EXPECT_EQ(area.getY(), 10);
}

// Even at full opacity the background shows between the glyphs, so no part may be reported as
// solid.
TEST_F(TextAreaTest, NeverSolid)
{
    area.setTypedText(TypedText(T_TARVEN));
    for (uint8_t alpha : {uint8_t(0), uint8_t(255)}) {
        area.setAlpha(alpha);
        EXPECT_EQ(area.getSolidRect(), Rect());
    }
}

TEST_F(TextAreaTest, DrawsGlyphsInItsColourAndOpacity)
{
    gui::Container parent;
    parent.setPosition(10, 10, 1000, 500);
    area.setXY(250, 252);
    area.setColor(0x07E0);
    area.setAlpha(200);
    area.setTypedText(TypedText(T_TARVEN));
    parent.add(area);

    area.draw(Rect(0, 0, area.getWidth(), area.getHeight()));
    const auto glyphs = callsOf(Kind::DrawGlyph);
    // Every letter; the three spaces may or may not reach the painter.
    EXPECT_GE(glyphs.size(), 18u);
    EXPECT_LE(glyphs.size(), 21u);
    for (const auto& g : glyphs) {
        EXPECT_EQ(g.color, 0x07E0u);
        EXPECT_EQ(g.alpha, 200);
    }

    // Drops the calls of the full draw, which would otherwise be counted again below.
    lcd.clear();
    area.draw(Rect(0, 0, 20, 41)); // the first letter only
    EXPECT_GE(callsOf(Kind::DrawGlyph).size(), 1u);
    EXPECT_LT(callsOf(Kind::DrawGlyph).size(), 3u);
}

} // namespace
