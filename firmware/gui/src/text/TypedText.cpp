/*
 * Resolves a typed text id to its string, font, alignment and direction through tables shared by
 * all instances. registerTypedTextDatabase() and registerTexts() must run before the getters, and
 * Texts needs its language tables set before getText().
 */
#include "gui/text/TypedText.hpp"

#include "gui/common/Assert.hpp"

namespace gui {

const TypedText::TypedTextData* TypedText::typedTexts = nullptr;
uint16_t TypedText::numberOfTypedTexts = 0;
const Font* const* TypedText::fonts = nullptr;
const Texts* TypedText::texts = nullptr;

void TypedText::registerTypedTextDatabase(const TypedTextData* data, const Font* const* fontList, uint16_t n)
{
    // Only the pointers are kept, so both tables must outlive every use of them. The count n has
    // to match data, since it is the bound for the id check.
    typedTexts = data;
    fonts = fontList;
    numberOfTypedTexts = n;
}

void TypedText::registerTexts(const Texts* t)
{
    texts = t;
}

void TypedText::assertValid() const
{
    GUI_ASSERT(typedTexts != 0 && "TypedText database has not been initialized.");
    GUI_ASSERT(typedTextId < numberOfTypedTexts && "typedTextId larger than numberOfTypedTexts.");
}

const Unicode::UnicodeChar* TypedText::getText() const
{
    assertValid();
    // A language may be set before the resolver is registered; stop rather than read through null.
    GUI_ASSERT(texts != 0 && "Texts have not been registered.");
    return texts->getText(typedTextId);
}

const Font* TypedText::getFont() const
{
    assertValid();
    // Two lookups: the id selects the record, and the record's fontIdx selects the entry in the
    // font list.
    return fonts[typedTexts[typedTextId].fontIdx];
}

Alignment TypedText::getAlignment() const
{
    assertValid();
    return static_cast<Alignment>(typedTexts[typedTextId].alignment);
}

TextDirection TypedText::getTextDirection() const
{
    assertValid();
    return static_cast<TextDirection>(typedTexts[typedTextId].direction);
}

} // namespace gui
