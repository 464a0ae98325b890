/*
 * Shows one typed text in a widget and measures it for sizing and placement. Width comes from the
 * font, height from the number of lines the text takes at the widget's current width. Without a
 * valid text ID, measuring yields 0 and drawing does nothing.
 */
#include "gui/widgets/TextArea.hpp"

#include <cstdarg>

#include "gui/core/HAL.hpp"
#include "gui/render/LCD.hpp"
#include "gui/text/Font.hpp"
#include "gui/text/TextProvider.hpp"

namespace gui {

namespace {
// The texts take no placeholder arguments; nulls keep a stray placeholder harmless.
const Unicode::UnicodeChar* const NO_ARG = nullptr;
} // namespace

void TextArea::setTypedText(TypedText t)
{
    typedText = t;
    // Only a widget with no size yet adopts the text's size; later text changes keep the existing
    // one.
    if (getWidth() == 0 && getHeight() == 0) {
        resizeToCurrentText();
    }
}

void TextArea::resizeToCurrentText()
{
    if (!typedText.hasValidId()) {
        return;
    }
    const uint16_t w = getTextWidth();
    // Measured before the width is set below, so lines are counted at the old width.
    const int16_t h = getTextHeight();
    if (rotation == TEXT_ROTATE_0 || rotation == TEXT_ROTATE_180) {
        setWidth(static_cast<int16_t>(w));
        setHeight(h);
    } else {
        // A quarter turn swaps the text's width and height.
        setWidth(h);
        setHeight(static_cast<int16_t>(w));
    }
}

uint16_t TextArea::getTextWidth() const
{
    if (!typedText.hasValidId()) {
        return 0;
    }
    return typedText.getFont()->getStringWidth(typedText.getTextDirection(), typedText.getText(), NO_ARG, NO_ARG);
}

int16_t TextArea::getTextHeight()
{
    if (!typedText.hasValidId()) {
        return 0;
    }
    return calculateTextHeight(typedText.getText(), NO_ARG, NO_ARG);
}

int16_t TextArea::calculateTextHeight(const Unicode::UnicodeChar* format, ...) const
{
    if (!typedText.hasValidId()) {
        return 0;
    }
    const Font* font = typedText.getFont();
    const int16_t h = static_cast<int16_t>(font->getMinimumTextHeight());

    va_list pArg;
    va_start(pArg, format);
    TextProvider provider;
    provider.initialize(format, pArg, font->getGSUBTable());
    const int16_t lines = static_cast<int16_t>(
        LCD::getNumLines(provider, wideTextAction, typedText.getTextDirection(), font, getWidth()));
    // The provider was set up with pArg, so the list ends only after the lines are counted.
    va_end(pArg);

    if (h + linespace > 0) {
        // Spacing goes between lines only: 3 lines of 20 with spacing 5 give 60 + 10 = 70.
        return static_cast<int16_t>(lines * h + (lines - 1) * linespace);
    }
    // Negative spacing that cancels the line height leaves the height of one line.
    return lines > 0 ? h : 0;
}

void TextArea::setBaselineY(int16_t baselineY)
{
    // The font comes from the typed text, so set the text first.
    setY(static_cast<int16_t>(baselineY - typedText.getFont()->getFontHeight()));
}

void TextArea::setXBaselineY(int16_t x, int16_t baselineY)
{
    setX(x);
    setBaselineY(baselineY);
}

void TextArea::draw(const Rect& invalidatedArea)
{
    if (!typedText.hasValidId()) {
        return;
    }
    const Font* font = typedText.getFont();
    if (font == nullptr) {
        return;
    }
    const LCD::StringVisuals visuals(font, color, alpha, typedText.getAlignment(), linespace, rotation,
                                     typedText.getTextDirection(), indentation, wideTextAction);
    HAL::lcd().drawString(getAbsoluteRect(), invalidatedArea, visuals, typedText.getText(), NO_ARG, NO_ARG);
}

} // namespace gui
