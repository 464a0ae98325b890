/*
 * Offers itself as the last child only while visible and touchable.
 */
#include "gui/tree/Widget.hpp"

namespace gui {

Widget::~Widget() {}

void Widget::getLastChild(int16_t, int16_t, Drawable** last)
{
    if (isVisible() && isTouchable()) {
        *last = this;
    }
}

} // namespace gui
