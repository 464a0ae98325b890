#pragma once
#include <cstdint>

#include "gui/text/Font.hpp"
#include "gui/text/TextTypes.hpp"
#include "gui/text/Texts.hpp"
#include "gui/text/Unicode.hpp"

namespace gui {

// Handle to a text id, resolved through class-wide tables registered at start-up.
class TypedText {
public:
    // Typography of one text id: 2 bytes, font index then alignment (bits 0-1) and direction (bits 2-3).
    struct TypedTextData {
        uint8_t fontIdx;
        uint8_t alignment : 2;
        uint8_t direction : 2;
        uint8_t reserved : 4;
    };

    TypedText(TypedTextId id = TYPED_TEXT_INVALID) : typedTextId(id) {}
    virtual ~TypedText() {}

    TypedTextId getId() const { return typedTextId; }
    bool hasValidId() const { return typedTextId != TYPED_TEXT_INVALID; }

    const Unicode::UnicodeChar* getText() const;
    const Font* getFont() const;
    Alignment getAlignment() const;
    TextDirection getTextDirection() const;

    static void registerTypedTextDatabase(const TypedTextData* data, const Font* const* fontList, uint16_t n);
    static void registerTexts(const Texts* t);

private:
    void assertValid() const;

    TypedTextId typedTextId;

    static const TypedTextData* typedTexts;
    static uint16_t numberOfTypedTexts;
    static const Font* const* fonts;
    static const Texts* texts;
};
static_assert(sizeof(TypedText::TypedTextData) == 2, "typed-text records are 2 bytes");

} // namespace gui
