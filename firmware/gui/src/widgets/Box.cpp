#include "gui/widgets/Box.hpp"

#include "gui/core/HAL.hpp"
#include "gui/render/LCD.hpp"

namespace gui {

void Box::draw(const Rect& invalidatedArea)
{
    // The draw chain only hands over parts of this box, so no clipping here.
    Rect dirty = invalidatedArea;
    translateRectToAbsolute(dirty);
    HAL::lcd().fillRect(dirty, color, alpha);
}

Rect Box::getSolidRect()
{
    if (reportAsSolid || alpha == 255) {
        return Rect(0, 0, getWidth(), getHeight());
    }
    return Rect(0, 0, 0, 0);
}

} // namespace gui
