#pragma once
#include "gui/text/TextTypes.hpp"
#include "gui/text/Unicode.hpp"

namespace gui {

// Resolves text ids to the strings of the current language. The generated text tables supply
// setLanguage(), which knows the languages; the look-up itself needs only the two current pointers.
class Texts {
public:
    // Switches to a known language and registers its typed-text table; an unknown id changes nothing.
    static void setLanguage(LanguageId id);
    static LanguageId getLanguage() { return currentLanguage; }

    // The first code unit of the text in the current language. Ids are not range-checked here: callers
    // go through TypedText, which checks them against the registered table.
    const Unicode::UnicodeChar* getText(TypedTextId id) const;

    // Points the look-up at a language's string area and index table (used by setLanguage).
    static void setCurrentTables(const Unicode::UnicodeChar* strings, const uint32_t* indices);

private:
    static LanguageId currentLanguage;
    static const Unicode::UnicodeChar* currentLanguagePtr;
    static const uint32_t* currentLanguageIndices;
};

// A language installed at run time as one blob; offsets count from the start of this header.
struct TranslationHeader {
    uint32_t offset_to_texts;
    uint32_t offset_to_indices;
    uint32_t offset_to_typedtext;
};

} // namespace gui
