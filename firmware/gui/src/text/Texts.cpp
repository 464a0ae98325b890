#include "gui/text/Texts.hpp"

namespace gui {

// setLanguage() comes with the generated text tables, which know the languages.
LanguageId Texts::currentLanguage = 0;
const Unicode::UnicodeChar* Texts::currentLanguagePtr = nullptr;
const uint32_t* Texts::currentLanguageIndices = nullptr;

const Unicode::UnicodeChar* Texts::getText(TypedTextId id) const
{
    return currentLanguagePtr + currentLanguageIndices[id];
}

void Texts::setCurrentTables(const Unicode::UnicodeChar* strings, const uint32_t* indices)
{
    currentLanguagePtr = strings;
    currentLanguageIndices = indices;
}

} // namespace gui
