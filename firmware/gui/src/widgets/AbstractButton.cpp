#include "gui/widgets/AbstractButton.hpp"

namespace gui {

void AbstractButton::handleClickEvent(const ClickEvent& event)
{
    const bool wasPressed = pressed;
    pressed = event.getType() == ClickEvent::PRESSED;
    if (pressed) {
        if (!wasPressed) {
            invalidate();
        }
        return;
    }
    if (!wasPressed) {
        return;
    }
    // Repaint first, so an action that changes the button acts on one already marked for repaint.
    invalidate();
    if (event.getType() == ClickEvent::RELEASED && action != nullptr && action->isValid()) {
        action->execute(*this);
    }
}

} // namespace gui
