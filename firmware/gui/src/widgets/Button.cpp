/*
 * Draws a button as one of two bitmaps, chosen by the pressed state.
 */
#include "gui/widgets/Button.hpp"

#include "gui/core/HAL.hpp"
#include "gui/render/LCD.hpp"

namespace gui {

void Button::setBitmaps(const Bitmap& bmpReleased, const Bitmap& bmpPressed)
{
    up = bmpReleased;
    down = bmpPressed;
    // The pressed bitmap alone sets the widget's size.
    rect.width = static_cast<int16_t>(down.getWidth());
    rect.height = static_cast<int16_t>(down.getHeight());
}

void Button::draw(const Rect& invalidatedArea)
{
    const Bitmap bmp = pressed ? down : up;
    if (bmp.getId() == BITMAP_INVALID) {
        return;
    }
    // Clipping uses the chosen bitmap's own size, which may differ from the widget's.
    Rect part(0, 0, static_cast<int16_t>(bmp.getWidth()), static_cast<int16_t>(bmp.getHeight()));
    part &= invalidatedArea;
    if (part.width <= 0 || part.height <= 0) {
        return;
    }
    Rect origin(0, 0, 0, 0);
    translateRectToAbsolute(origin);
    HAL::lcd().drawPartialBitmap(bmp, origin.x, origin.y, part, alpha, true);
}

Rect Button::getSolidRect()
{
    // A translucent button lets its background show, so it reports nothing as solid.
    if (alpha != 255) {
        return Rect(0, 0, 0, 0);
    }
    return (pressed ? down : up).getSolidRect();
}

} // namespace gui
