#pragma once
#include <cstdint>

#include "gui/render/Bitmap.hpp"
#include "gui/widgets/AbstractButton.hpp"

namespace gui {

// An image button: one bitmap while released, another while pressed.
class Button : public AbstractButton {
public:
    Button() : AbstractButton(), up(BITMAP_INVALID), down(BITMAP_INVALID), alpha(255) {}
    ~Button() override {}

    void draw(const Rect& invalidatedArea) override;
    Rect getSolidRect() override;
    // The widget takes the pressed bitmap's size; nothing is invalidated.
    virtual void setBitmaps(const Bitmap& bmpReleased, const Bitmap& bmpPressed);

    void setAlpha(uint8_t a) { alpha = a; }
    uint8_t getAlpha() const { return alpha; }
    Bitmap getCurrentlyDisplayedBitmap() const { return pressed ? down : up; }

protected:
    Bitmap up;
    Bitmap down;
    uint8_t alpha;
};

} // namespace gui
