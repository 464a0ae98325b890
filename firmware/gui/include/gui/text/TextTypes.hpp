#pragma once
#include <cstdint>

namespace gui {

typedef uint16_t TypedTextId;
typedef uint16_t LanguageId;
typedef uint16_t FontId;

// No text set.
constexpr TypedTextId TYPED_TEXT_INVALID = 0xFFFF;

enum Alignment : uint8_t {
    LEFT = 0,
    CENTER = 1,
    RIGHT = 2
};

enum TextDirection : uint8_t {
    TEXT_DIRECTION_LTR = 0,
    TEXT_DIRECTION_RTL = 1
};

enum TextRotation : uint8_t {
    TEXT_ROTATE_0 = 0,
    TEXT_ROTATE_90 = 1,
    TEXT_ROTATE_180 = 2,
    TEXT_ROTATE_270 = 3
};

// What to do with a line wider than its widget.
enum WideTextAction : uint8_t {
    WIDE_TEXT_NONE = 0,
    WIDE_TEXT_WORDWRAP = 1,
    WIDE_TEXT_WORDWRAP_ELLIPSIS_AFTER_SPACE = 2,
    WIDE_TEXT_CHARWRAP = 3,
    WIDE_TEXT_CHARWRAP_DOUBLE_ELLIPSIS = 4
};

} // namespace gui
