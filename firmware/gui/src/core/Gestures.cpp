/*
 * Turns raw touch samples into click, drag and swipe events for one listener. A press sets the
 * reference point, drags move it along and record a velocity, and a release or cancel checks that
 * velocity for a swipe before the click event goes out. tick must run regularly, since it wipes
 * the velocity of a finger that has stopped moving.
 */
#include "gui/core/Gestures.hpp"

namespace gui {

namespace {
bool beyond(int16_t v, int16_t limit) { return v < -limit || v > limit; }
} // namespace

void Gestures::registerClickEvent(ClickEvent::ClickEventType type, uint16_t x, uint16_t y)
{
    // Nothing can be delivered before a listener is registered.
    if (listener == nullptr) {
        return;
    }
    if (type == ClickEvent::RELEASED || type == ClickEvent::CANCEL) {
        // A finger still moving fast when it lifts is a swipe.
        if (beyond(drag.velocityX, MIN_VELOCITY_AT_RELEASE_BEFORE_SWIPE)) {
            const GestureEvent swipe(GestureEvent::SWIPE_HORIZONTAL, drag.velocityX, static_cast<int16_t>(drag.downX),
                                     static_cast<int16_t>(drag.downY));
            listener->handleGestureEvent(swipe);
        }
        if (beyond(drag.velocityY, MIN_VELOCITY_AT_RELEASE_BEFORE_SWIPE)) {
            const GestureEvent swipe(GestureEvent::SWIPE_VERTICAL, drag.velocityY, static_cast<int16_t>(drag.downX),
                                     static_cast<int16_t>(drag.downY));
            listener->handleGestureEvent(swipe);
        }
    } else if (type == ClickEvent::PRESSED) {
        drag.downX = x;
        drag.downY = y;
    }
    const ClickEvent click(type, static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    listener->handleClickEvent(click);
}

bool Gestures::registerDragEvent(uint16_t oldX, uint16_t oldY, uint16_t newX, uint16_t newY)
{
    // Distance is measured from the last reported point, not from the previous sample, so slow
    // movement adds up. With threshold 5 and a press at x = 100, 104 reports nothing, 106 reports
    // a drag, and the next must pass 111.
    const int16_t dx = static_cast<int16_t>(newX - drag.downX);
    const int16_t dy = static_cast<int16_t>(newY - drag.downY);
    const int32_t threshold = dragThresholdValue;
    const int32_t absDx = dx < 0 ? -static_cast<int32_t>(dx) : dx;
    const int32_t absDy = dy < 0 ? -static_cast<int32_t>(dy) : dy;
    if (listener == nullptr || (absDx <= threshold && absDy <= threshold)) {
        return false;
    }
    const DragEvent event(DragEvent::DRAGGED, static_cast<int16_t>(drag.downX), static_cast<int16_t>(drag.downY),
                          static_cast<int16_t>(newX), static_cast<int16_t>(newY));
    listener->handleDragEvent(event);

    // Velocity is the step between the two samples passed in, not the distance from the reference
    // point.
    drag.velocityX = static_cast<int16_t>(newX - oldX);
    drag.velocityY = static_cast<int16_t>(newY - oldY);
    drag.tickCount = 0;
    drag.downX = newX;
    drag.downY = newY;
    drag.inProgress = true;
    return true;
}

void Gestures::tick()
{
    if (!drag.inProgress) {
        return;
    }
    ++drag.tickCount;
    // The velocity survives the permitted number of ticks after the last drag and is cleared on
    // the one after, so holding still before lifting gives no swipe.
    if (drag.tickCount > MAX_TICKS_BETWEEN_MOVES_FOR_SWIPE) {
        drag.velocityX = 0;
        drag.velocityY = 0;
        drag.inProgress = false;
    }
}

} // namespace gui
