/*
 * Defines the messages that carry user input and the interface that receives them. Each event is a
 * small value object filled in by its constructor and passed to the matching handler by const
 * reference. A shared base reports the kind of event, so code holding only the base can tell which
 * derived class it has.
 */
#pragma once
#include <cstdint>

namespace gui {

class Event {
public:
    enum EventType : uint8_t { EVENT_CLICK = 0, EVENT_DRAG = 1, EVENT_GESTURE = 2 };

    virtual EventType getEventType() const = 0;
    virtual ~Event() = default;
};

class ClickEvent : public Event {
public:
    enum ClickEventType : uint8_t { PRESSED = 0, RELEASED = 1, CANCEL = 2 };

    ClickEvent(ClickEventType type, int16_t x, int16_t y, int16_t force = 0)
        : _type(type), _x(x), _y(y), _force(force) {}

    EventType getEventType() const override { return EVENT_CLICK; }

    ClickEventType getType() const { return _type; }
    int16_t getX() const { return _x; }
    int16_t getY() const { return _y; }
    int16_t getForce() const { return _force; }
    // A click can be altered after construction, for example to shift its position before passing
    // it on; the drag and gesture classes offer no setters.
    void setType(ClickEventType type) { _type = type; }
    void setX(int16_t x) { _x = x; }
    void setY(int16_t y) { _y = y; }

private:
    ClickEventType _type;
    int16_t _x;
    int16_t _y;
    int16_t _force;
};

class DragEvent : public Event {
public:
    enum DragEventType : uint8_t { DRAGGED = 0 };

    DragEvent(DragEventType type, int16_t oldX, int16_t oldY, int16_t newX, int16_t newY)
        : _type(type), _oldX(oldX), _oldY(oldY), _newX(newX), _newY(newY) {}

    EventType getEventType() const override { return EVENT_DRAG; }

    DragEventType getType() const { return _type; }
    int16_t getOldX() const { return _oldX; }
    int16_t getOldY() const { return _oldY; }
    int16_t getNewX() const { return _newX; }
    int16_t getNewY() const { return _newY; }
    // The subtraction runs in int and is narrowed afterwards, so the result is exact only while it
    // fits in 16 bits. A move from 120 to 95 gives -25, so the sign shows the direction.
    int16_t getDeltaX() const { return static_cast<int16_t>(_newX - _oldX); }
    int16_t getDeltaY() const { return static_cast<int16_t>(_newY - _oldY); }

private:
    DragEventType _type;
    int16_t _oldX;
    int16_t _oldY;
    int16_t _newX;
    int16_t _newY;
};

class GestureEvent : public Event {
public:
    enum GestureEventType : uint8_t { SWIPE_HORIZONTAL = 0, SWIPE_VERTICAL = 1 };

    // Gives a placeholder, a horizontal swipe with zero velocity, that can be filled later only by
    // assigning a complete event.
    GestureEvent() : type(SWIPE_HORIZONTAL), velocity(0), x(0), y(0) {}
    GestureEvent(GestureEventType t, int16_t v, int16_t x_, int16_t y_) : type(t), velocity(v), x(x_), y(y_) {}

    EventType getEventType() const override { return EVENT_GESTURE; }

    GestureEventType getType() const { return type; }
    int16_t getVelocity() const { return velocity; }
    int16_t getX() const { return x; }
    int16_t getY() const { return y; }

private:
    GestureEventType type;
    int16_t velocity;
    int16_t x;
    int16_t y;
};

// Receiver of everything the frame loop produces; every operation may be ignored.
class UIEventListener {
public:
    // The empty bodies let a listener override just the handlers it needs.
    virtual void handleClickEvent(const ClickEvent&) {}
    virtual void handleDragEvent(const DragEvent&) {}
    virtual void handleGestureEvent(const GestureEvent&) {}
    virtual void handleKeyEvent(uint8_t) {}
    virtual void handleTickEvent() {}
    virtual void handlePendingScreenTransition() {}
    virtual ~UIEventListener() = default;
};

} // namespace gui
