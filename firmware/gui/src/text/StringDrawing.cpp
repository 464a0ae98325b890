// The painter's string drawing: line layout, alignment, kerning, clipping against the redraw area and the
// line breaker for the wide-text actions. Glyph pixels are the painter's (drawGlyph).
#include "gui/render/LCD.hpp"
#include "gui/text/Font.hpp"
#include "gui/text/TextProvider.hpp"

namespace gui {

namespace {
constexpr Unicode::UnicodeChar SPACE = 0x0020;
constexpr Unicode::UnicodeChar ZERO_WIDTH_NO_BREAK_SPACE = 0xFEFF;
constexpr Unicode::UnicodeChar ZERO_WIDTH_SPACE = 0x200B;
// No character limit: a whole line up to its line feed or the end.
constexpr int WHOLE_LINE = 0x7FFF;

bool isZeroWidth(Unicode::UnicodeChar c)
{
    return c == ZERO_WIDTH_NO_BREAK_SPACE || c == ZERO_WIDTH_SPACE;
}

// A zero-width space counts as a place to wrap although it takes no room; the no-break variant
// does not.
bool isBreakingSpace(Unicode::UnicodeChar c)
{
    return c == SPACE || c == ZERO_WIDTH_SPACE;
}
} // namespace

// Splits a text into lines no wider than maxLineWidth. Characters read past the end of a line stay
// pending and open the next one.
struct LCD::WideTextInternalStruct {
    // Requires a non-null font, which both users check first. The provider is held by reference
    // and is consumed by the measuring, so drawing needs a provider of its own.
    WideTextInternalStruct(TextProvider& textProvider, uint16_t maxWidth, TextDirection textDirection,
                           const Font* textFont, WideTextAction wideTextAction)
        : lastChar(0),
          provider(textProvider),
          direction(textDirection),
          action(wideTextAction),
          font(textFont),
          maxLineWidth(maxWidth),
          lineChars(0),
          lineWidth(0),
          pendingChars(0),
          pendingWidth(0),
          visibleLineWidth(0),
          ellipsisWidth(0),
          endsWithEllipsis(false)
    {
        const Unicode::UnicodeChar ellipsis = font->getEllipsisChar();
        if (ellipsis != 0) {
            // Falls back to the fallback glyph when the font lacks the character; with neither, no room is kept.
            const GlyphNode* glyph = font->getGlyph(ellipsis);
            if (glyph != nullptr) {
                ellipsisWidth = glyph->advance();
                if (action == WIDE_TEXT_CHARWRAP_DOUBLE_ELLIPSIS) {
                    // Two ellipses stand side by side, so the kerning between them counts as well:
                    // an advance of 12 and kerning of -1 reserve 23 pixels.
                    ellipsisWidth = static_cast<uint16_t>(2 * glyph->advance() + font->getKerning(glyph->unicode, glyph));
                }
            }
        }
    }

    // Moves the pending characters into the line, except the last charsTooMany, which stay pending
    // with their width. The visible width stops before trailing white space while lineWidth
    // includes it. It must be computed first, since it builds on the old lineWidth.
    void addWord(uint16_t widthBeforeCurrChar, uint16_t widthBeforeWhiteSpace, uint16_t charsTooMany)
    {
        lineChars = static_cast<uint16_t>(lineChars + pendingChars - charsTooMany);
        pendingChars = charsTooMany;
        visibleLineWidth = static_cast<uint16_t>(lineWidth + widthBeforeWhiteSpace);
        lineWidth = static_cast<uint16_t>(lineWidth + widthBeforeCurrChar);
        pendingWidth = static_cast<uint16_t>(pendingWidth - widthBeforeCurrChar);
    }

    void endWithEllipsis()
    {
        endsWithEllipsis = true;
        visibleLineWidth = static_cast<uint16_t>(visibleLineWidth + ellipsisWidth);
    }

    // Measures one line by reading ahead until it overflows, a line feed comes or the text ends.
    // With letters 10 wide, a space 5 and a limit of 40, word wrapping "ab cd" commits "ab " when
    // c arrives (3 characters, visible width 20). Then d makes the total 25 + 20 = 45, so the line
    // ends and "cd" stays pending with width 20.
    void getStringLengthForLine(bool isLastLine)
    {
        // Only the line's own results are reset. pendingChars, pendingWidth and lastChar carry
        // over, because the provider has already passed those characters and cannot deliver them
        // again.
        lineChars = 0;
        lineWidth = 0;
        visibleLineWidth = 0;
        endsWithEllipsis = false;
        const bool wordWrap = action == WIDE_TEXT_WORDWRAP || action == WIDE_TEXT_WORDWRAP_ELLIPSIS_AFTER_SPACE;
        const bool charWrap = action == WIDE_TEXT_CHARWRAP || action == WIDE_TEXT_CHARWRAP_DOUBLE_ELLIPSIS;
        uint16_t wordEndWidth = 0;
        Unicode::UnicodeChar kerningPrev = 0;
        for (;;) {
            const bool prevIsSpace = isBreakingSpace(lastChar);
            if (!isZeroWidth(lastChar)) {
                kerningPrev = lastChar;
            }
            const GlyphNode* glyph = nullptr;
            lastChar = provider.getNextLigature(direction, font, glyph);
            if (lastChar == 0) {
                // The end of the text commits everything pending, so no ellipsis is added when the
                // remainder fits. Trailing spaces count as visible here, unlike at a wrap.
                addWord(pendingWidth, pendingWidth, 0);
                return;
            }
            // One count per ligature read, the line feed included. The drawing side repeats the
            // same number of reads, which keeps both providers in step.
            pendingChars++;
            if (lastChar == LCD::newLine) {
                addWord(pendingWidth, pendingWidth, 0);
                return;
            }
            uint16_t w = 0;
            if (glyph != nullptr) {
                // Use the code of the glyph really drawn, so that a fallback glyph kerns and wraps
                // as itself.
                lastChar = glyph->unicode;
                w = static_cast<uint16_t>(glyph->advance() + font->getKerning(kerningPrev, glyph));
            } else if (!isZeroWidth(lastChar)) {
                continue; // counted, but takes no room
            }
            const bool isSpace = isBreakingSpace(lastChar);
            // Remember where the word ended at the first space of a run only; later spaces must
            // not widen the visible part.
            if (isSpace && !prevIsSpace) {
                wordEndWidth = pendingWidth;
            }
            const uint16_t old = pendingWidth;
            pendingWidth = static_cast<uint16_t>(pendingWidth + w);
            const int total = lineWidth + pendingWidth;

            if (!isLastLine) {
                if (total <= maxLineWidth) {
                    if (!isSpace && prevIsSpace) {
                        addWord(old, wordEndWidth, 1); // a new word starts
                    }
                    continue;
                }
                if (charWrap) {
                    // A character wider than the whole line leaves lineChars at 0 here. The next
                    // call starts with it pending and commits it when the following character
                    // overflows, so the text still moves on.
                    addWord(old, old, 1); // this character begins the next line
                    return;
                }
                if (!wordWrap || isSpace) {
                    continue; // spaces may hang beyond the edge
                }
                if (prevIsSpace) {
                    addWord(old, wordEndWidth, 1);
                    return;
                }
                if (lineChars == 0) {
                    continue; // a word longer than the line stays on it
                }
                return; // the word moves to the next line
            }

            // The last line commits only what leaves room for the ellipsis. With a limit of 50,
            // letters and ellipsis 10 wide, "abcdef" commits four letters, keeps e pending at
            // total 50, and f at 60 triggers the ellipsis. "abcde" ends while e is pending, so all
            // five are drawn without one.
            const bool ellipsisMayGoHere = action != WIDE_TEXT_WORDWRAP_ELLIPSIS_AFTER_SPACE || isSpace;
            if (ellipsisMayGoHere) {
                // The first commit skips the width test, so the line keeps some text even when
                // that alone is too wide.
                if (total + ellipsisWidth <= maxLineWidth || lineChars == 0) {
                    addWord(pendingWidth, pendingWidth, 0);
                    continue;
                }
                if (total <= maxLineWidth) {
                    continue;
                }
                endWithEllipsis();
                return;
            }
            // In the after-space mode a word stays pending until a space commits it. An overflow
            // inside a word therefore drops that word and puts the ellipsis after the last
            // committed space.
            if (total <= maxLineWidth || lineChars == 0) {
                continue;
            }
            endWithEllipsis();
            return;
        }
    }

    // Also the signal to callers: 0 after a call means that the text ended in that line.
    Unicode::UnicodeChar lastChar;
    TextProvider& provider;
    TextDirection direction;
    WideTextAction action;
    const Font* font;
    uint16_t maxLineWidth;
    uint16_t lineChars;
    uint16_t lineWidth;
    // Characters read from the provider but not yet given to a line; pendingWidth is their width
    // with kerning.
    uint16_t pendingChars;
    uint16_t pendingWidth;
    // The width used for alignment. It leaves out spaces at a wrap and includes the ellipsis.
    uint16_t visibleLineWidth;
    uint16_t ellipsisWidth;
    bool endsWithEllipsis;
};

void LCD::drawString(Rect widgetArea, const Rect& invalidatedArea, const StringVisuals& stringVisuals,
                     const uint16_t* format, ...)
{
    va_list pArg;
    va_start(pArg, format);
    // Only left-to-right text exists here; right-to-left would be laid out by its own pass.
    drawStringLTR(widgetArea, invalidatedArea, stringVisuals, format, pArg);
    va_end(pArg);
}

// Draws the lines of a text that touch the redraw area. Lines above it are consumed without
// drawing, then each line is measured if needed, aligned and drawn, until the text ends, the area
// is passed or, when wrapping, the widget height is used up.
void LCD::drawStringLTR(const Rect& widgetArea, const Rect& invalidatedArea, const StringVisuals& visuals,
                        const uint16_t* format, va_list pArg)
{
    const Font* font = visuals.font;
    if (format == nullptr || font == nullptr || visuals.alpha == 0) {
        return;
    }
    // Lay out in unrotated text coordinates.
    Rect toDraw = invalidatedArea;
    Rect area(0, 0, widgetArea.width, widgetArea.height);
    // The redraw area must be turned before the widget area, as it needs the unrotated size. At 90
    // degrees in a 100 x 40 widget, (10, 5, 20, 8) becomes (5, 70, 8, 20), and the widget then
    // becomes 40 x 100.
    rotateRect(toDraw, area, visuals.rotation);
    rotateRect(area, area, visuals.rotation);

    TextProvider textProvider;
    textProvider.initialize(format, pArg, font->getGSUBTable());

    const int16_t minimumHeight = static_cast<int16_t>(font->getMinimumTextHeight());
    const int16_t lineHeight = static_cast<int16_t>(minimumHeight + visuals.linespace);
    int linesToSkip = 0;
    // A line can be skipped once its text lies above the redraw area, even if the spacing below it
    // does not. With height 20, spacing 5 and y = 45, (45 + 5) / 25 skips two lines; y = 44 skips
    // one. The test on lineHeight also keeps the division away from zero.
    if (lineHeight > 0 && toDraw.y >= minimumHeight) {
        linesToSkip = (toDraw.y + visuals.linespace) / lineHeight;
    }

    const WideTextAction action = visuals.wideTextAction;
    const bool wrapping = action != WIDE_TEXT_NONE;
    TextProvider wideTextProvider;
    if (wrapping) {
        wideTextProvider.initialize(format, pArg, font->getGSUBTable());
    }
    WideTextInternalStruct wide(wideTextProvider, static_cast<uint16_t>(area.width < 0 ? 0 : area.width),
                                TEXT_DIRECTION_LTR, font, action);

    for (; linesToSkip > 0; linesToSkip--) {
        if (!wrapping) {
            Unicode::UnicodeChar c;
            do {
                c = textProvider.getNextLigature(TEXT_DIRECTION_LTR);
                if (c == 0) {
                    return;
                }
            } while (c != newLine);
        } else {
            // Skipped lines must be measured in full, because where a line breaks depends on all
            // the text before it. The argument marks the last line that fits: at height 50 and
            // line height 20 the second line, with 30 left, is the last.
            wide.getStringLengthForLine(area.height < 2 * lineHeight);
            for (uint16_t i = 0; i < wide.lineChars; i++) {
                textProvider.getNextLigature(TEXT_DIRECTION_LTR);
            }
            if (wide.lastChar == 0) {
                return; // the text ends above the redraw area
            }
        }
        area.y = static_cast<int16_t>(area.y + lineHeight);
        area.height = static_cast<int16_t>(area.height - lineHeight);
        if (wrapping && area.height < lineHeight) {
            return; // the whole drawing stops here too: the next line would not fit
        }
    }

    for (;;) {
        if (area.y > toDraw.y + toDraw.height) {
            return; // also the first line after the skipped ones: it may lie in the spacing below the area
        }
        if (wrapping) {
            wide.getStringLengthForLine(area.height < 2 * lineHeight);
        }
        // For an area 100 wide, text 60 wide and indentation 5, the line starts at 5 when left
        // aligned, at 20 when centred and at 35 when right aligned. Centring ignores the
        // indentation, and text wider than the area gets a negative offset.
        int offset = visuals.indentation;
        if (visuals.alignment != LEFT) {
            uint16_t width;
            if (wrapping) {
                width = wide.visibleLineWidth;
            } else {
                // Measure on a copy, since measuring consumes characters that are still to be
                // drawn.
                TextProvider measure = textProvider;
                width = stringWidth(measure, *font, WHOLE_LINE, TEXT_DIRECTION_LTR);
            }
            if (visuals.alignment == CENTER) {
                offset = (area.width - width) / 2;
            } else {
                offset = area.width - visuals.indentation - width;
            }
        }
        int16_t penX = static_cast<int16_t>(area.x + offset);
        const bool ended = drawStringInternal(nullptr, &widgetArea, area.y, penX, toDraw, &visuals,
                                              TEXT_DIRECTION_LTR, textProvider,
                                              wrapping ? wide.lineChars : WHOLE_LINE,
                                              wrapping ? wide.endsWithEllipsis : false);
        // A wrapped line can be empty when its first character is wider than the line; the text goes on
        // (drawStringInternal, given no characters, cannot tell).
        const bool emptyLineBeforeMore = wrapping && wide.lineChars == 0 && wide.lastChar != 0;
        if (ended && !emptyLineBeforeMore) {
            return;
        }
        area.y = static_cast<int16_t>(area.y + lineHeight);
        area.height = static_cast<int16_t>(area.height - lineHeight);
        if (wrapping && area.height < lineHeight) {
            return; // the next line would not fit
        }
    }
}

// Draws one line and leaves textProvider at the start of the next. Returns true when the text has
// ended or no characters were asked for, false after a line feed or when the count ran out.
// widgetArea and visuals must not be null.
bool LCD::drawStringInternal(uint16_t* frameBuffer, const Rect* widgetArea, int16_t widgetRectY, int16_t& penX,
                             const Rect& toDraw, const StringVisuals* visuals, TextDirection textDirection,
                             TextProvider& textProvider, int numChars, bool useEllipsis)
{
    const Font* font = visuals->font;
    int total = numChars;
    if (useEllipsis) {
        total += visuals->wideTextAction == WIDE_TEXT_CHARWRAP_DOUBLE_ELLIPSIS ? 2 : 1;
    }
    // The advance is added only when the next glyph comes, so penX stays at the origin of the
    // current glyph while it is clipped and drawn.
    uint16_t prevAdvance = 0;
    Unicode::UnicodeChar prev = 0;
    Unicode::UnicodeChar last = 0;
    int charsRead = 0;
    const int right = toDraw.x + toDraw.width;

    for (int i = 0; i < total; i++) {
        if (!isZeroWidth(last)) {
            prev = last;
        }
        const GlyphNode* glyph = nullptr;
        const uint8_t* pixelData = nullptr;
        uint8_t bitsPerPixel = 0;
        Unicode::UnicodeChar c;
        if (i < numChars) {
            c = textProvider.getNextLigature(textDirection, font, glyph, pixelData, bitsPerPixel);
            charsRead++;
        } else {
            // Past numChars the ellipsis comes from the font, not from the provider, so charsRead
            // must not grow.
            c = font->getEllipsisChar();
            glyph = c != 0 ? font->getGlyph(c, pixelData, bitsPerPixel) : nullptr;
        }
        last = c;
        if (isZeroWidth(c)) {
            continue;
        }
        if (c == 0) {
            return true;
        }
        if (c == newLine) {
            return false;
        }
        if (glyph == nullptr) {
            if (!isZeroWidth(font->getFallbackChar())) {
                // Settle the previous advance and clear it, or the next glyph would add it a
                // second time.
                penX = static_cast<int16_t>(penX + prevAdvance);
                prevAdvance = 0;
            }
            continue;
        }
        last = glyph->unicode;
        penX = static_cast<int16_t>(penX + prevAdvance);
        prevAdvance = glyph->advance();
        if (prev != 0) {
            penX = static_cast<int16_t>(penX + font->getKerning(prev, glyph));
        }
        // A glyph may reach left of its pen position by up to getMaxPixelsLeft(). With that at 3
        // and the right edge at 200, drawing stops only once penX is 204 or more.
        if (penX - font->getMaxPixelsLeft() > right) {
            break; // everything further right is invisible
        }
        const int glyphLeft = penX + glyph->left;
        if (glyphLeft + glyph->width() < toDraw.x || glyphLeft >= right) {
            continue;
        }
        // Columns hidden at the left, counted from the pen position and not from the glyph's left
        // edge: penX 46 and a redraw area from x = 50 give 4, so drawing starts at 50.
        const uint16_t offsetX = static_cast<uint16_t>(toDraw.x > penX ? toDraw.x - penX : 0);
        // The glyph's top row. A line at 25 with font height 20 and top 15 gives 30; if the redraw
        // area starts at 34, the first 4 rows are skipped and y becomes 34.
        int16_t y = static_cast<int16_t>(widgetRectY + font->getFontHeight() - glyph->top());
        uint16_t offsetY = 0;
        if (toDraw.y > y) {
            if (y + glyph->height() < toDraw.y) {
                continue;
            }
            offsetY = static_cast<uint16_t>(toDraw.y - y);
            y = toDraw.y;
        }
        drawGlyph(frameBuffer, *widgetArea, static_cast<int16_t>(penX + offsetX), y, offsetX, offsetY, toDraw, glyph,
                  pixelData, font->getByteAlignRow(), visuals->color, bitsPerPixel, visuals->alpha,
                  visuals->rotation);
    }

    if (last == 0) {
        return true;
    }
    if (last == newLine) {
        return false;
    }
    // Cut at the right edge or out of characters: consume the rest of the line.
    while (charsRead < numChars) {
        // No font is passed, as these characters are only counted. Without this loop the next line
        // would begin with the leftover of this one.
        last = textProvider.getNextLigature(textDirection);
        charsRead++;
        if (last == newLine) {
            return false;
        }
        if (last == 0) {
            return true;
        }
    }
    return last == 0;
}

// Width up to the next line feed, which is consumed, or the end of the text. Kerning follows the
// same rules as in drawStringInternal, so the aligned start fits what is drawn.
uint16_t LCD::stringWidth(TextProvider& textProvider, const Font& font, int numChars, TextDirection textDirection)
{
    uint16_t width = 0;
    Unicode::UnicodeChar prev = 0;
    Unicode::UnicodeChar last = 0;
    for (int i = 0; i < numChars; i++) {
        if (!isZeroWidth(last)) {
            prev = last;
        }
        const GlyphNode* glyph = nullptr;
        const Unicode::UnicodeChar c = textProvider.getNextLigature(textDirection, &font, glyph);
        if (c == 0 || c == newLine) {
            break;
        }
        if (glyph == nullptr) {
            last = c;
            continue;
        }
        width = static_cast<uint16_t>(width + font.getKerning(prev, glyph) + glyph->advance());
        last = glyph->unicode;
    }
    return width;
}

// Counts the lines the whole text needs, whatever the widget height. Without wrapping it counts
// line feeds plus one and needs no font; with wrapping a null font gives 0.
uint16_t LCD::getNumLines(TextProvider& textProvider, WideTextAction wideTextAction, TextDirection textDirection,
                          const Font* font, int16_t width)
{
    if (wideTextAction == WIDE_TEXT_NONE) {
        uint16_t lines = 1;
        for (;;) {
            const Unicode::UnicodeChar c = textProvider.getNextLigature(textDirection);
            if (c == 0) {
                return lines;
            }
            if (c == newLine) {
                lines++;
            }
        }
    }
    if (font == nullptr) {
        return 0;
    }
    WideTextInternalStruct wide(textProvider, static_cast<uint16_t>(width < 0 ? 0 : width), textDirection, font,
                                wideTextAction);
    uint16_t lines = 0;
    do {
        // Passing false keeps the ellipsis rules out, so no text is cut off and the loop runs
        // until the end is read.
        wide.getStringLengthForLine(false);
        lines++;
    } while (wide.lastChar != 0);
    return lines;
}

// Converts a rectangle from widget coordinates to those of the unrotated text. Quarter turns swap
// width and height; an unlisted rotation leaves r as it is.
void LCD::rotateRect(Rect& r, const Rect& parent, TextRotation rotation)
{
    // parent may be r itself: read everything before writing.
    const int16_t x = r.x;
    const int16_t y = r.y;
    const int16_t w = r.width;
    const int16_t h = r.height;
    const int16_t pw = parent.width;
    const int16_t ph = parent.height;
    switch (rotation) {
    case TEXT_ROTATE_0:
        break;
    case TEXT_ROTATE_90:
        r = Rect(y, static_cast<int16_t>(pw - w - x), h, w);
        break;
    case TEXT_ROTATE_180:
        r = Rect(static_cast<int16_t>(pw - w - x), static_cast<int16_t>(ph - h - y), w, h);
        break;
    case TEXT_ROTATE_270:
        r = Rect(static_cast<int16_t>(ph - h - y), x, h, w);
        break;
    }
}

// Together with realY this is the way back from rotateRect: it maps a text point to the display.
// At 90 degrees text runs downwards and its rows go from right to left, so row 0 lands on column
// right() - 1.
int16_t LCD::realX(const Rect& area, int16_t x, int16_t y, TextRotation rotation)
{
    switch (rotation) {
    case TEXT_ROTATE_90:
        return static_cast<int16_t>(area.right() - y - 1);
    case TEXT_ROTATE_180:
        return static_cast<int16_t>(area.right() - x - 1);
    case TEXT_ROTATE_270:
        return static_cast<int16_t>(area.x + y);
    case TEXT_ROTATE_0:
    default:
        return static_cast<int16_t>(area.x + x);
    }
}

// At 270 degrees text runs upwards: x = 0 lands on row bottom() - 1 and larger x values move up.
// An unknown rotation is treated as none.
int16_t LCD::realY(const Rect& area, int16_t x, int16_t y, TextRotation rotation)
{
    switch (rotation) {
    case TEXT_ROTATE_90:
        return static_cast<int16_t>(area.y + x);
    case TEXT_ROTATE_180:
        return static_cast<int16_t>(area.bottom() - y - 1);
    case TEXT_ROTATE_270:
        return static_cast<int16_t>(area.bottom() - x - 1);
    case TEXT_ROTATE_0:
    default:
        return static_cast<int16_t>(area.y + y);
    }
}

} // namespace gui
