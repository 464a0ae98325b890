#include "gui/widgets/Image.hpp"

#include "gui/core/HAL.hpp"
#include "gui/render/LCD.hpp"

namespace gui {

Image::Image(const Bitmap& bmp) : Widget(), bitmap(BITMAP_INVALID), alpha(255)
{
    // Not through the virtual table: a derived class is not built yet.
    Image::setBitmap(bmp);
}

void Image::setBitmap(const Bitmap& bmp)
{
    bitmap = bmp;
    setWidth(static_cast<int16_t>(bitmap.getWidth()));
    setHeight(static_cast<int16_t>(bitmap.getHeight()));
}

void Image::draw(const Rect& invalidatedArea)
{
    Rect origin(0, 0, 0, 0);
    translateRectToAbsolute(origin);
    // The bitmap's size, not the widget's, bounds what is drawn.
    Rect part(0, 0, static_cast<int16_t>(bitmap.getWidth()), static_cast<int16_t>(bitmap.getHeight()));
    part &= invalidatedArea;
    if (part.width > 0 && part.height > 0) {
        HAL::lcd().drawPartialBitmap(bitmap, origin.x, origin.y, part, alpha, true);
    }
}

Rect Image::getSolidRect()
{
    if (alpha != 255) {
        return Rect(0, 0, 0, 0);
    }
    return bitmap.getSolidRect();
}

} // namespace gui
