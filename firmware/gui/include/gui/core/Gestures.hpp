#pragma once
#include <cstdint>

#include "gui/core/Types.hpp"

namespace gui {

// Turns press / move / release samples into click, drag and swipe events for one listener.
class Gestures {
public:
    static constexpr uint16_t MAX_TICKS_BETWEEN_MOVES_FOR_SWIPE = 7;
    static constexpr int16_t MIN_VELOCITY_AT_RELEASE_BEFORE_SWIPE = 3;

    struct DragState {
        uint16_t startX = 0;
        uint16_t startY = 0;
        uint16_t downX = 0;
        uint16_t downY = 0;
        uint16_t tickCount = 0;
        int16_t velocityX = 0;
        int16_t velocityY = 0;
        bool inProgress = false;
    };

    Gestures() = default;

    void registerEventListener(UIEventListener& l) { listener = &l; }
    void setDragThreshold(uint16_t val) { dragThresholdValue = val; }

    void registerClickEvent(ClickEvent::ClickEventType type, uint16_t x, uint16_t y);
    // Returns true when the move exceeded the threshold and a drag event was sent.
    bool registerDragEvent(uint16_t oldX, uint16_t oldY, uint16_t newX, uint16_t newY);
    // Once per frame tick, after touch sampling: expires the velocity of the last drag.
    void tick();

    const DragState& getDragState() const { return drag; }

private:
    DragState drag;
    UIEventListener* listener = nullptr;
    uint16_t dragThresholdValue = 0;
};

} // namespace gui
