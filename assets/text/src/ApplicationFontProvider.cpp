/*
 * Bounds-checked lookup in gui_fonts; an id of NUMBER_OF_FONTS already gives null.
 */
#include "fonts/ApplicationFontProvider.hpp"

#include "texts/TypedTextDatabase.hpp"

const gui::Font* ApplicationFontProvider::getFont(gui::FontId fontId)
{
    return fontId < NUMBER_OF_FONTS ? gui_fonts[fontId] : nullptr;
}
