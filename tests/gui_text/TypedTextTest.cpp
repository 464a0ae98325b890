// The typed texts and fonts of the generated tables: registration, look-up, assertions and the glyph sets.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TestAssert.hpp"
#include "fonts/ApplicationFontProvider.hpp"
#include "fonts/GeneratedFonts.hpp"
#include "gui/text/FontManager.hpp"
#include "gui/text/Texts.hpp"
#include "gui/text/TypedText.hpp"
#include "texts/TextKeysAndLanguages.hpp"
#include "texts/TypedTextDatabase.hpp"

namespace {

using gui::TypedText;

// The text has 21 characters, so the terminator checked in TheScreenTextAfterStartUp sits at index
// 21.
const std::u16string SCREEN_TEXT = u"TARVEN WAS RIGHT HERE";

// Has static storage because it is registered by address and the registration is shared by all
// tests in the program. A local object would leave that pointer dangling once its test ended.
gui::Texts texts;

// Brings the shared registrations to a known state, whatever an earlier test left behind.
// Selecting GB also puts the generated typed text table back, which matters after tests that
// registered a null or substitute table.
void startUp()
{
    TypedText::registerTexts(&texts);
    gui::Texts::setLanguage(GB);
}

// Leaves the null table registered when it ends, so a later test has to select a language before
// it queries a typed text. Constructing the TypedText needs no table; only the queries assert.
TEST(TypedTextTest, QueriesStopUntilTheDatabaseIsRegistered)
{
    TypedText::registerTypedTextDatabase(nullptr, nullptr, 0);
    const TypedText t(T_TARVEN);
    // The expected text holds the message as well, because the message is part of the asserted
    // expression.
    const char* const condition = "typedTexts != 0 && \"TypedText database has not been initialized.\"";
    EXPECT_GUI_ASSERT(t.getText(), condition);
    EXPECT_GUI_ASSERT(t.getFont(), condition);
    EXPECT_GUI_ASSERT(t.getAlignment(), condition);
    EXPECT_GUI_ASSERT(t.getTextDirection(), condition);
}

TEST(TypedTextTest, TheScreenTextAfterStartUp)
{
    startUp();
    const TypedText t(T_TARVEN);
    EXPECT_EQ(T_TARVEN, 0);
    EXPECT_TRUE(t.hasValidId());
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(t.getText())), SCREEN_TEXT);
    EXPECT_EQ(t.getText()[21], 0);
    EXPECT_EQ(t.getFont(), &getFont_sans_40_4bpp());
    EXPECT_EQ(t.getAlignment(), gui::LEFT);
    EXPECT_EQ(t.getTextDirection(), gui::TEXT_DIRECTION_LTR);
    // With a single entry, T_TARVEN (0) is the only id inside the table.
    EXPECT_EQ(TypedTextDatabase::getInstanceSize(), 1);
    EXPECT_EQ(gui::Texts::getLanguage(), GB);
}

TEST(TypedTextTest, OutOfRangeIdsStopAndTheInvalidIdIsReported)
{
    startUp();
    // Id 1 is the first one past the end of the one-entry table: 1 < 1 is false.
    EXPECT_GUI_ASSERT(TypedText(1).getFont(),
                      "typedTextId < numberOfTypedTexts && \"typedTextId larger than numberOfTypedTexts.\"");
    EXPECT_GUI_ASSERT(TypedText(gui::TYPED_TEXT_INVALID).getText(), "typedTextId < numberOfTypedTexts");
    EXPECT_FALSE(TypedText().hasValidId());
    EXPECT_FALSE(TypedText(gui::TYPED_TEXT_INVALID).hasValidId());
    EXPECT_EQ(TypedText().getId(), gui::TYPED_TEXT_INVALID);
}

TEST(TypedTextTest, TextsMustBeRegisteredBeforeStringsAreRead)
{
    // Selecting a language must work without registered texts and still restore the table. That is
    // why getFont succeeds below while getText, which needs the strings, asserts.
    TypedText::registerTexts(nullptr);
    gui::Texts::setLanguage(GB);
    EXPECT_GUI_ASSERT(TypedText(T_TARVEN).getText(), "texts != 0");
    EXPECT_EQ(TypedText(T_TARVEN).getFont(), &getFont_sans_40_4bpp());
}

TEST(TypedTextTest, AnUnknownLanguageChangesNothing)
{
    startUp();
    // Differs from the generated entry in alignment, so getAlignment tells which table is active.
    // The array is local, so its registration must be replaced before the test ends; the
    // setLanguage(GB) below does that.
    const gui::TypedText::TypedTextData other[] = {{2, gui::RIGHT, gui::TEXT_DIRECTION_RTL, 0}};
    TypedText::registerTypedTextDatabase(other, TypedTextDatabase::getFonts(), 1);
    // Kept as a pointer: the later checks demand the same string address, not merely equal
    // characters.
    const gui::Unicode::UnicodeChar* before = TypedText(T_TARVEN).getText();
    // The language count is one past the last language, the smallest value that must be refused.
    gui::Texts::setLanguage(NUMBER_OF_LANGUAGES);
    EXPECT_EQ(gui::Texts::getLanguage(), GB);
    EXPECT_EQ(TypedText(T_TARVEN).getText(), before);
    EXPECT_EQ(TypedText(T_TARVEN).getAlignment(), gui::RIGHT); // still the table registered above
    gui::Texts::setLanguage(GB);
    EXPECT_EQ(TypedText(T_TARVEN).getAlignment(), gui::LEFT);
    EXPECT_EQ(TypedText(T_TARVEN).getText(), before);
}

TEST(FontTableTest, ProviderAndFontTableOrder)
{
    ApplicationFontProvider provider;
    // Indexed by font id, so id 1 is the 40-pixel font used by the screen text.
    const int heights[] = {20, 40, 10};
    for (gui::FontId id = 0; id < 3; id++) {
        ASSERT_NE(provider.getFont(id), nullptr);
        EXPECT_EQ(provider.getFont(id), gui_fonts[id]);
        EXPECT_EQ(provider.getFont(id)->getFontHeight(), heights[id]);
        EXPECT_EQ(TypedTextDatabase::getFonts()[id], gui_fonts[id]);
    }
    // Ids past the three fonts must give null, both just beyond the end and at the 16-bit maximum.
    EXPECT_EQ(provider.getFont(3), nullptr);
    EXPECT_EQ(provider.getFont(0xFFFF), nullptr);
    gui::FontManager::setFontProvider(&provider);
    EXPECT_EQ(gui::FontManager::getFont(1), &getFont_sans_40_4bpp());
    // The provider is a local object, so it is unregistered before it goes out of scope.
    gui::FontManager::setFontProvider(nullptr);
}

// One row per generated font. `below` is what the minimum text height adds to the font height: 40
// + 1 = 41 for the screen font.
struct FontCase {
    gui::GeneratedFont& (*font)();
    uint16_t height;
    uint8_t below;
    std::u16string glyphs; // the expected glyph set, ascending
};

TEST(FontTableTest, GlyphSetsMetricsAndPixelLayout)
{
    const FontCase cases[] = {
        {getFont_sans_20_4bpp, 20, 0, u"?"},
        {getFont_sans_40_4bpp, 40, 1, u" ?AEGHINRSTVW"},
        {getFont_sans_10_4bpp, 10, 0, u"?"},
    };
    for (const FontCase& c : cases) {
        const gui::GeneratedFont& f = c.font();
        SCOPED_TRACE(c.height);
        EXPECT_EQ(f.getFontHeight(), c.height);
        EXPECT_EQ(f.getMinimumTextHeight(), c.height + c.below);
        EXPECT_EQ(f.getBitsPerPixel(), 4);
        EXPECT_EQ(f.getByteAlignRow(), 1);
        EXPECT_EQ(f.getFallbackChar(), '?');
        EXPECT_EQ(f.getEllipsisChar(), 0);
        EXPECT_EQ(f.getGSUBTable(), nullptr);
        // Stops the test on a size mismatch, since the loop below indexes c.glyphs with positions
        // from the font's list.
        ASSERT_EQ(f.getListSize(), c.glyphs.size());
        uint32_t offset = 0;
        for (uint16_t i = 0; i < f.getListSize(); i++) {
            const gui::GlyphNode& g = f.getGlyphList()[i];
            EXPECT_EQ(g.unicode, c.glyphs[i]);
            EXPECT_EQ(g.flags, 0) << char(g.unicode);
            const uint32_t dataOffset = g.dataOffset; // packed field: read by value
            EXPECT_EQ(dataOffset, offset) << char(g.unicode);
            EXPECT_GE(g.top(), 0);
            EXPECT_LE(g.top(), static_cast<int>(c.height));
            EXPECT_LE(g.left + g.width(), g.advance() + 2) << char(g.unicode);
            // Glyphs lie back to back, with each row rounded up to whole bytes. At 4 bits per
            // pixel a 13-pixel row takes (52 + 7) / 8 = 7 bytes, so 10 rows move the next offset
            // by 70.
            offset += static_cast<uint32_t>((g.width() * 4 + 7) / 8 * g.height());
            // Each glyph's kerning records ascend and stay small.
            for (uint16_t prev = 1; prev < 0x80; prev++) {
                const int k = f.getKerning(prev, &g);
                EXPECT_GE(k, -5);
                EXPECT_LE(k, 3);
            }
        }
        // Characters outside the set are drawn as the fallback.
        for (const char16_t c16 : std::u16string(u"BZaz09!~")) {
            const gui::GlyphNode* g = f.getGlyph(c16);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->unicode, '?');
        }
    }
    // The small fonts draw every character as their fallback, except the codes that never have a glyph.
    const gui::GeneratedFont& small = getFont_sans_10_4bpp();
    const gui::GlyphNode* question = small.getGlyph('?');
    ASSERT_NE(question, nullptr);
    // The counter is wider than 16 bits because a uint16_t would wrap after 0xFFFF and the loop
    // would never end.
    for (uint32_t c = 0; c <= 0xFFFF; c++) {
        const bool none = c == 0 || c == 0x000A || c == 0xFEFF || c == 0x200B;
        ASSERT_EQ(small.getGlyph(static_cast<uint16_t>(c)), none ? nullptr : question) << c;
    }
    const gui::GlyphNode* space = getFont_sans_40_4bpp().getGlyph(' ');
    ASSERT_NE(space, nullptr);
    // A space has no pixels, yet it must still move the pen.
    EXPECT_EQ(space->width(), 0);
    EXPECT_EQ(space->height(), 0);
    EXPECT_GT(space->advance(), 0);
}

TEST(FontTableTest, TheScreenFontKernsPairsOfTheTypeface)
{
    // The typeface tightens these pairs; the text has A-V and T-A-ish neighbours to show it.
    const gui::GeneratedFont& f = getFont_sans_40_4bpp();
    // The first argument is the preceding character and the second the glyph that follows it, so
    // this is the pair "AV". A negative result pulls the second glyph closer.
    EXPECT_LT(f.getKerning('A', f.getGlyph('V')), 0);
    EXPECT_LT(f.getKerning('T', f.getGlyph('A')), 0);
    EXPECT_EQ(f.getKerning('H', f.getGlyph('E')), 0);
}

} // namespace
