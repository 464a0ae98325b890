#pragma once
#include <cstdint>

#include "gui/core/Types.hpp"

namespace gui {

class Container;

// Anything shown on the display. Drawables form a tree through non-owning links: a container holds a
// singly linked list of children, a widget is a leaf. `rect` is in the parent's coordinates.
class Drawable {
public:
    // Marks the draw-chain caches as stale.
    static constexpr int16_t UNCACHED_INDICATOR = -1;

    Drawable();
    virtual ~Drawable();

    // Paints `invalidatedArea`, given in this drawable's own coordinates.
    virtual void draw(const Rect& invalidatedArea) = 0;
    // The part that is painted fully opaque, in own coordinates.
    virtual Rect getSolidRect() = 0;
    virtual void invalidateRect(Rect& invalidatedArea) const;
    virtual void invalidate() const;
    virtual Rect getSolidRectAbsolute();
    virtual void getLastChild(int16_t x, int16_t y, Drawable** last) = 0;
    virtual void getVisibleRect(Rect& r) const;
    virtual void translateRectToAbsolute(Rect& r) const;
    virtual void setPosition(int16_t x, int16_t y, int16_t width, int16_t height);
    virtual void setX(int16_t x);
    virtual void setY(int16_t y);
    virtual void setXY(int16_t x, int16_t y);
    virtual void setWidth(int16_t width);
    virtual void setHeight(int16_t height);
    virtual void childGeometryChanged();
    virtual void handleClickEvent(const ClickEvent& event);
    virtual void handleGestureEvent(const GestureEvent& event);
    virtual void handleDragEvent(const DragEvent& event);
    virtual void handleTickEvent();
    virtual void moveRelative(int16_t dx, int16_t dy);
    virtual void moveTo(int16_t x, int16_t y);
    virtual void setupDrawChain(const Rect& invalidatedArea, Drawable** nextPreviousElement);

    const Rect& getRect() const { return rect; }
    int16_t getX() const { return rect.x; }
    int16_t getY() const { return rect.y; }
    int16_t getWidth() const { return rect.width; }
    int16_t getHeight() const { return rect.height; }
    Drawable* getParent() const { return parent; }
    Drawable* getNextSibling() const { return nextSibling; }
    Drawable* getNextDrawChainElement() const { return nextDrawChainElement; }
    bool isVisible() const { return visible; }
    bool isTouchable() const { return touchable; }
    void setTouchable(bool t) { touchable = t; }
    void setVisible(bool v) { visible = v; }

    Rect getAbsoluteRect() const;
    void resetDrawChainCache();
    // Valid between setupDrawChain and the end of the same repaint.
    const Rect& getCachedVisibleRect();
    int16_t getCachedAbsX();
    int16_t getCachedAbsY();

protected:
    Rect rect;
    Rect cachedVisibleRect;
    Drawable* parent;
    Drawable* nextSibling;
    Drawable* nextDrawChainElement;
    int16_t cachedAbsX;
    int16_t cachedAbsY;
    bool touchable;
    bool visible;

private:
    void computeCachedAbsolutePosition();

    friend class Container;
};

} // namespace gui
