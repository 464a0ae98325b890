// Text from outside written into XML and into line-based formats (callgrind, lcov): what each format
// cannot hold is replaced, everything else passes unchanged.
#include <gtest/gtest.h>

#include <string>

#include "twin/text_formats.hpp"

namespace {

using namespace twin::text;

const std::string kFFFD = "\xEF\xBF\xBD";

// UTF-8 decoding on the limits of each form: the shortest forms accepted, overlong forms, surrogates,
// code points past U+10FFFF and sequences cut short each a single bad byte.
TEST(TextFormats, Utf8DecodingSitsOnTheLimits) {
    struct Case {
        std::string bytes;
        int32_t cp;
        size_t length;
    } cases[] = {
        {"\x7F", 0x7F, 1},          {"\xC2\x80", 0x80, 2},          {"\xC1\xBF", -1, 1},
        {"\xDF\xBF", 0x7FF, 2},     {"\xE0\xA0\x80", 0x800, 3},     {"\xE0\x9F\xBF", -1, 1},
        {"\xED\x9F\xBF", 0xD7FF, 3}, {"\xED\xA0\x80", -1, 1},       {"\xED\xBF\xBF", -1, 1},
        {"\xEE\x80\x80", 0xE000, 3}, {"\xEF\xBF\xBF", 0xFFFF, 3},   {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF0\x8F\xBF\xBF", -1, 1}, {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4}, {"\xF4\x90\x80\x80", -1, 1},
        {"\xE2\x82", -1, 1},        {"\xC3", -1, 1},                {"\x80", -1, 1},
        {"\xF8\x88\x80\x80\x80", -1, 1}, {"\xE2\x28\xA1", -1, 1},
    };
    for (const Case& c : cases) {
        size_t n = 0;
        EXPECT_EQ(decodeUtf8(c.bytes, 0, n), c.cp) << testing::PrintToString(c.bytes);
        EXPECT_EQ(n, c.length) << testing::PrintToString(c.bytes);
    }
}

// XML: markup as entities; controls, U+FFFE, U+FFFF and bytes that are not UTF-8 as U+FFFD; tab,
// newline and carriage return kept in element text (the carriage return as a reference, as a raw one
// reads back as a newline) and as references in an attribute; everything else unchanged.
TEST(TextFormats, XmlHoldsOnlyWhatXmlCan) {
    struct Case {
        std::string in, text, attribute;
    } cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"t\tn\nr\r", "t\tn\nr&#13;", "t&#9;n&#10;r&#13;"},
        {std::string("\0\x01\x1F\x7F", 4), kFFFD + kFFFD + kFFFD + "\x7F", kFFFD + kFFFD + kFFFD + "\x7F"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xFF" "a\xC3", kFFFD + "a" + kFFFD, kFFFD + "a" + kFFFD},
        {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xml(c.in), c.text) << testing::PrintToString(c.in);
        EXPECT_EQ(xml(c.in, true), c.attribute) << testing::PrintToString(c.in);
    }
}

// Line-based fields: a line break (or any control character) can never start a line of its own, which
// would be read as a record ("DA:1,1", "fn=..."); text that is not UTF-8 becomes U+FFFD.
TEST(TextFormats, LineFieldsStayOnTheirLine) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"f\nDA:1,1", "f?DA:1,1"},
        {"a\r\n\tb\x7F", "a???b?"},
        {"_Z3fooi", "_Z3fooi"},
        {"ns::f(int, char const*)", "ns::f(int, char const*)"},
        {"\xFF\xC3\xA9", kFFFD + "\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(lineField(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(lcovTestName("demo-1.scn\n\xC3\xA9"), "demo_1_scn___");
}

} // namespace
