#pragma once
#include <cstdint>

#include "gui/core/Types.hpp"
#include "gui/text/TextTypes.hpp"
#include "gui/text/TypedText.hpp"
#include "gui/text/Unicode.hpp"
#include "gui/tree/Widget.hpp"

namespace gui {

// Shows one typed text in its font and alignment, with its own colour, opacity, spacing and rotation.
class TextArea : public Widget {
public:
    TextArea()
        : Widget(),
          typedText(TYPED_TEXT_INVALID),
          color(0),
          linespace(0),
          alpha(255),
          indentation(0),
          rotation(TEXT_ROTATE_0),
          wideTextAction(WIDE_TEXT_NONE)
    {
    }
    ~TextArea() override {}

    void draw(const Rect& invalidatedArea) override;
    // Anti-aliased text never covers anything completely.
    Rect getSolidRect() override { return Rect(0, 0, 0, 0); }

    // Puts the first line's baseline at `baselineY` in the parent's coordinates.
    virtual void setBaselineY(int16_t baselineY);
    virtual void setXBaselineY(int16_t x, int16_t baselineY);
    virtual int16_t getTextHeight();
    virtual uint16_t getTextWidth() const;
    virtual int16_t calculateTextHeight(const Unicode::UnicodeChar* format, ...) const;

    // Stores the text; a widget still without size is sized to it.
    void setTypedText(TypedText t);
    TypedText getTypedText() const { return typedText; }
    void resizeToCurrentText();

    // Setters only store: the owner invalidates when a change must be seen.
    void setColor(colortype c) { color = c; }
    colortype getColor() const { return color; }
    void setLinespacing(int16_t space) { linespace = space; }
    int16_t getLinespacing() const { return linespace; }
    void setAlpha(uint8_t a) { alpha = a; }
    uint8_t getAlpha() const { return alpha; }
    void setIndentation(uint8_t indent) { indentation = indent; }
    uint8_t getIndentation() const { return indentation; }
    void setRotation(TextRotation r) { rotation = r; }
    TextRotation getRotation() const { return rotation; }
    void setWideTextAction(WideTextAction action) { wideTextAction = action; }
    WideTextAction getWideTextAction() const { return wideTextAction; }

protected:
    TypedText typedText;
    colortype color;
    int16_t linespace;
    uint8_t alpha;
    uint8_t indentation;
    TextRotation rotation;
    WideTextAction wideTextAction;
};

} // namespace gui
