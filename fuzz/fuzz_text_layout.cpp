// Text layout and the line breaker (LCD::drawString, LCD::getNumLines, the character iterator) on
// arbitrary text: Latin letters of a hand-made font with kerning, spaces, line feeds, placeholders with
// their arguments, zero-width spaces and any other 16-bit code; every wide-text action, alignment,
// rotation and direction, line spacing, indentation, widget sizes and redraw areas. Invariants (besides
// the sanitizers and the GUI's assertions):
//   - the lines drawn are at most the lines getNumLines counts for the same text and width (unrotated);
//   - a redraw of part of the widget draws a subset of the glyphs of the whole widget's drawing, each at
//     the same pen position on the same line (so a partial repaint never shows what a full one does not).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>

#include "FuzzCheck.hpp"
#include "GlyphRecorder.hpp"
#include "TestFont.hpp"
#include "gui/text/TextProvider.hpp"

using gui::LCD;
using gui::Rect;
using text_test::GlyphRecorder;
using text_test::TestFont;
using text_test::TestFontTables;

namespace {

std::u16string anyText(FuzzedDataProvider& data, size_t maxLength, bool placeholders)
{
    static const char16_t alphabet[] = {u'A', u'B', u'I', u'J', u'T', u'V', u'W', u'L', u'.', u' ',
                                        u' ', u'\n', u'\n', u'?', 0x200B, 0x00A0, u'\t', u'-'};
    std::u16string s;
    const size_t n = data.ConsumeIntegralInRange<size_t>(0, maxLength);
    for (size_t i = 0; i < n && data.remaining_bytes() > 0; ++i) {
        const uint8_t b = data.ConsumeIntegral<uint8_t>();
        char16_t c;
        if (b < 200) {
            c = alphabet[b % (sizeof alphabet / sizeof alphabet[0])];
        } else if (b < 210 && placeholders) {
            c = 0x0002;
        } else {
            c = static_cast<char16_t>(data.ConsumeIntegral<uint16_t>());
            if (c == 0 || (c == 0x0002 && !placeholders)) c = u'A';
        }
        s.push_back(c);
    }
    return s;
}

const uint16_t* p(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

using Glyph = std::tuple<uint16_t, int, int>; // character, pen x, line top

std::set<Glyph> glyphsOf(const GlyphRecorder& lcd)
{
    std::set<Glyph> out;
    for (const text_test::GlyphCall& c : lcd.calls) out.insert({c.unicode, c.x - c.offsetX, c.lineTop});
    return out;
}

size_t linesOf(const GlyphRecorder& lcd)
{
    std::set<int> tops;
    for (const text_test::GlyphCall& c : lcd.calls) tops.insert(c.lineTop);
    return tops.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    static const TestFontTables tables;
    static const TestFont plain(tables);
    static const TestFont dotted(tables, '.');
    const gui::Font* font = data.ConsumeBool() ? &dotted : &plain;

    const auto action = static_cast<gui::WideTextAction>(data.ConsumeIntegralInRange<int>(0, 4));
    const auto alignment = static_cast<gui::Alignment>(data.ConsumeIntegralInRange<int>(0, 2));
    const auto rotation = static_cast<gui::TextRotation>(data.ConsumeIntegralInRange<int>(0, 3));
    const auto direction = static_cast<gui::TextDirection>(data.ConsumeIntegralInRange<int>(0, 1));
    const int16_t linespace = data.ConsumeIntegralInRange<int16_t>(-20, 40);
    const uint8_t indentation = data.ConsumeIntegral<uint8_t>();
    const Rect widget(data.ConsumeIntegralInRange<int16_t>(-200, 1200), data.ConsumeIntegralInRange<int16_t>(-200, 800),
                      data.ConsumeIntegralInRange<int16_t>(1, 1100), data.ConsumeIntegralInRange<int16_t>(1, 700));
    // The part to redraw is a non-empty rectangle inside the widget, relative to it, as the screen hands it
    // over (the screen never asks an empty widget to draw).
    const int16_t partX = data.ConsumeIntegralInRange<int16_t>(0, int16_t(widget.width - 1));
    const int16_t partY = data.ConsumeIntegralInRange<int16_t>(0, int16_t(widget.height - 1));
    const Rect part(partX, partY, data.ConsumeIntegralInRange<int16_t>(1, int16_t(widget.width - partX)),
                    data.ConsumeIntegralInRange<int16_t>(1, int16_t(widget.height - partY)));
    const std::u16string arg1 = anyText(data, 24, false);
    const std::u16string arg2 = anyText(data, 24, false);
    std::u16string text = anyText(data, 400, true);
    // Placeholders take the arguments passed, as a format takes its arguments: at most two.
    int placeholders = 0;
    for (char16_t& c : text) {
        if (c == 0x0002 && ++placeholders > 2) c = u'A';
    }

    const LCD::StringVisuals visuals(font, 0x1234, 255, alignment, linespace, rotation, direction, indentation, action);
    const int16_t lineWidth = rotation == gui::TEXT_ROTATE_0 || rotation == gui::TEXT_ROTATE_180 ? widget.width : widget.height;

    GlyphRecorder whole(10);
    whole.drawString(widget, Rect(0, 0, widget.width, widget.height), visuals, p(text), p(arg1), p(arg2));
    GlyphRecorder partial(10);
    partial.drawString(widget, part, visuals, p(text), p(arg1), p(arg2));

    gui::TextProvider provider;
    uint16_t lines = 0;
    {
        // getNumLines reads its arguments from a va_list; build one the way drawString does.
        struct Counter {
            static uint16_t count(gui::TextProvider& tp, gui::WideTextAction a, gui::TextDirection d, const gui::Font* f,
                                  int16_t width, const uint16_t* format, ...)
            {
                va_list args;
                va_start(args, format);
                tp.initialize(format, args);
                const uint16_t n = LCD::getNumLines(tp, a, d, f, width);
                va_end(args);
                return n;
            }
        };
        lines = Counter::count(provider, action, direction, font, lineWidth, p(text), p(arg1), p(arg2));
    }

    if (std::getenv("FUZZ_VERBOSE") != nullptr) {
        // To read a finding: the case and both drawings (pen = x - offsetX).
        auto show = [](const std::u16string& t) {
            std::string o;
            for (char16_t c : t) {
                char b[16];
                std::snprintf(b, sizeof b, c >= 32 && c < 127 ? "%c" : "<%X>", unsigned(c));
                o += b;
            }
            return o;
        };
        std::fprintf(stderr, "action %d alignment %d rotation %d direction %d linespace %d indentation %d font %s\n",
                     action, alignment, rotation, direction, linespace, indentation, font == &dotted ? "dotted" : "plain");
        std::fprintf(stderr, "widget (%d, %d, %d, %d) part (%d, %d, %d, %d) lines %u\n", widget.x, widget.y,
                     widget.width, widget.height, part.x, part.y, part.width, part.height, unsigned(lines));
        std::fprintf(stderr, "text '%s' arguments '%s' '%s'\n", show(text).c_str(), show(arg1).c_str(), show(arg2).c_str());
        for (const GlyphRecorder* r : {&whole, &partial}) {
            for (const text_test::GlyphCall& c : r->calls) {
                std::fprintf(stderr, "%s U+%04X x %d offsetX %u y %d offsetY %u line %d\n", r == &whole ? "whole" : "part ",
                             unsigned(c.unicode), c.x, unsigned(c.offsetX), c.y, unsigned(c.offsetY), c.lineTop);
            }
        }
    }
    if (rotation == gui::TEXT_ROTATE_0) {
        FUZZ_CHECK(linesOf(whole) <= lines, "%zu lines drawn, %u counted", linesOf(whole), unsigned(lines));
        const std::set<Glyph> all = glyphsOf(whole);
        for (const Glyph& g : glyphsOf(partial)) {
            FUZZ_CHECK(all.count(g) == 1, "glyph U+%04X at pen %d, line %d drawn only in the partial redraw",
                       unsigned(std::get<0>(g)), std::get<1>(g), std::get<2>(g));
        }
    }
    return 0;
}
