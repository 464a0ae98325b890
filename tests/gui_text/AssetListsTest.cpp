// The text pipeline's list reader: text escapes, UTF-8 decoding and the refusal of malformed lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "AssetLists.hpp"

namespace {

TEST(AssetListsTest, TextFieldsDecodeToUtf16)
{
    struct Case {
        const char* field;
        std::u16string expected;
    };
    const Case cases[] = {
        {"TARVEN WAS RIGHT HERE", u"TARVEN WAS RIGHT HERE"},
        {"", u""},
        {"a\\nb", u"a\nb"},
        {"back\\\\slash", u"back\\slash"},
        {"\\u0002 items", u"\x0002 items"},
        {"\\u00e9t\\u00E9", u"\u00e9t\u00e9"},
        {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},       // two-byte UTF-8
        {"\xE2\x82\xAC 5", u"\u20ac 5"},                // three-byte UTF-8
    };
    for (const Case& c : cases) {
        std::u16string out;
        std::string error;
        EXPECT_TRUE(assets::decodeText(c.field, out, error)) << c.field << ": " << error;
        EXPECT_EQ(out, c.expected) << c.field;
    }
}

TEST(AssetListsTest, MalformedTextFieldsAreRefused)
{
    // In order: a lone backslash at the end, an unknown escape, too few digits, a digit that is
    // not hexadecimal, and the code 0, which would end the text. Then come a character beyond 16
    // bits, a cut sequence, a wrong second byte, a stray continuation byte, an overlong form and a
    // surrogate.
    for (const char* field : {"trailing\\", "\\x41", "\\u12", "\\u12G4", "\\u0000", "\xF0\x9F\x98\x80", "\xC3",
                              "\xC3(", "\x80", "\xC0\x80", "\xED\xA0\x80"}) {
        std::u16string out;
        std::string error;
        EXPECT_FALSE(assets::decodeText(field, out, error)) << field;
        EXPECT_FALSE(error.empty());
    }
}

class ListFilesTest : public ::testing::Test {
protected:
    // The temporary stream is closed at the end of its statement, so the content is on disk before
    // a reader gets the path. Writing the same name again replaces the old content.
    std::string write(const std::string& name, const std::string& content)
    {
        const std::string path = ::testing::TempDir() + "/" + name;
        std::ofstream(path) << content;
        files.push_back(path);
        return path;
    }
    // Clean-up sits in the destructor, so it also runs after a failed ASSERT. A path listed twice
    // is harmless, because the result of the second removal is ignored.
    ~ListFilesTest() override
    {
        for (const std::string& f : files) {
            std::remove(f.c_str());
        }
    }
    std::vector<std::string> files;
    const std::string fontsText = "# comment\n"
                                  "small  face.ttf  10  0  4  ?  0\n"
                                  "big    /abs/face.ttf  40  1  4  0x3F  0x2026\n";
};

TEST_F(ListFilesTest, FontsAndTextsAreRead)
{
    std::vector<assets::FontEntry> fonts;
    std::string error;
    ASSERT_TRUE(assets::readFontList(write("fonts.txt", fontsText), fonts, error)) << error;
    ASSERT_EQ(fonts.size(), 2u);
    // A relative typeface path is taken from the directory of the list, while an absolute one is
    // kept as written.
    EXPECT_EQ(fonts[0].typeface, ::testing::TempDir() + "/face.ttf");
    EXPECT_EQ(fonts[1].typeface, "/abs/face.ttf");
    EXPECT_EQ(fonts[1].height, 40);
    EXPECT_EQ(fonts[1].below, 1);
    EXPECT_EQ(fonts[1].fallback, '?');
    EXPECT_EQ(fonts[1].ellipsis, 0x2026);
    EXPECT_EQ(fonts[0].ellipsis, 0);

    std::vector<assets::TextEntry> texts;
    // Blanks before the text only separate the columns, but the two blanks inside it belong to the
    // text. The empty line is skipped.
    ASSERT_TRUE(assets::readTextList(write("texts.txt", "T_A big LEFT LTR   two  spaces\n\nT_B small RIGHT RTL x\n"),
                                     fonts, texts, error))
        << error;
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"two  spaces");
    EXPECT_EQ(texts[1].alignment, 2);
    EXPECT_EQ(texts[1].direction, 1);
    EXPECT_EQ(assets::fontIndex(fonts, "big"), 1);
    EXPECT_EQ(assets::fontIndex(fonts, "none"), -1);
}

TEST_F(ListFilesTest, MalformedListsAreRefusedWithTheirLine)
{
    std::vector<assets::FontEntry> fonts;
    std::string error;
    ASSERT_TRUE(assets::readFontList(write("fonts.txt", fontsText), fonts, error));

    // Each list breaks one rule: unknown font, alignment or direction, a missing column, a name
    // starting with a digit, a repeated name, a bad escape.
    for (const char* bad : {"T_A nofont LEFT LTR x\n", "T_A big MIDDLE LTR x\n", "T_A big LEFT UP x\n",
                            "T_A big LEFT\n", "1X big LEFT LTR x\n", "T_A big LEFT LTR x\nT_A big LEFT LTR y\n",
                            "T_A big LEFT LTR bad\\q\n"}) {
        // A fresh list for each case keeps entries of an earlier refused one from counting as
        // duplicates.
        std::vector<assets::TextEntry> texts;
        EXPECT_FALSE(assets::readTextList(write("bad_texts.txt", bad), fonts, texts, error)) << bad;
        EXPECT_NE(error.find("bad_texts.txt:"), std::string::npos) << error;
    }
    // An empty list is refused as well, not read as zero fonts.
    for (const char* bad : {"f face.ttf 0 0 4 ? 0\n", "f face.ttf 10 0 3 ? 0\n", "f face.ttf 10 0 4 ?? 0\n",
                            "f face.ttf 10 0 4 ? 0 extra\n", "f face.ttf 10\n", "", "f a 10 0 4 ? 0\nf a 10 0 4 ? 0\n"}) {
        std::vector<assets::FontEntry> list;
        EXPECT_FALSE(assets::readFontList(write("bad_fonts.txt", bad), list, error)) << bad;
    }
    EXPECT_FALSE(assets::readFontList(::testing::TempDir() + "/missing.txt", fonts, error));
}

} // namespace
