/*
 * Base of the drawable tree: holds a rectangle relative to the parent and translates between local
 * and absolute coordinates by climbing the parent links. Redraw requests take the same route,
 * clipped at each level, until the root hands them to Application. For a drawing pass,
 * setupDrawChain() links the element into a list and clears its cached position, which the cached
 * getters then fill on first use.
 */
#include "gui/tree/Drawable.hpp"

#include "gui/core/Application.hpp"

namespace gui {

Drawable::Drawable()
    : rect(),
      cachedVisibleRect(),
      parent(nullptr),
      nextSibling(nullptr),
      nextDrawChainElement(nullptr),
      cachedAbsX(UNCACHED_INDICATOR),
      cachedAbsY(UNCACHED_INDICATOR),
      touchable(false),
      visible(true)
{
}

Drawable::~Drawable() {}

// Takes an area in local coordinates and overwrites it on the way up. With rect (10, 20, 50, 30),
// the area (40, 5, 30, 10) first becomes (50, 25, 30, 10) and is then clipped to (50, 25, 10, 10).
void Drawable::invalidateRect(Rect& invalidatedArea) const
{
    invalidatedArea.x = static_cast<int16_t>(invalidatedArea.x + rect.x);
    invalidatedArea.y = static_cast<int16_t>(invalidatedArea.y + rect.y);
    invalidatedArea = rect & invalidatedArea;
    if (parent != nullptr) {
        parent->invalidateRect(invalidatedArea);
    } else if (Application* app = Application::getInstance()) {
        app->draw(invalidatedArea);
    }
}

void Drawable::invalidate() const
{
    Rect r(0, 0, rect.width, rect.height);
    invalidateRect(r);
}

Rect Drawable::getSolidRectAbsolute()
{
    Rect r = getSolidRect();
    translateRectToAbsolute(r);
    return r;
}

void Drawable::getVisibleRect(Rect& r) const
{
    r.x = static_cast<int16_t>(r.x + rect.x);
    r.y = static_cast<int16_t>(r.y + rect.y);
    r &= rect;
    // Once nothing is left the climb stops, so the position of an empty result is not absolute.
    if (r.width > 0 && r.height > 0 && parent != nullptr) {
        parent->getVisibleRect(r);
    }
}

// Unlike getVisibleRect() this does not clip, so the result may lie outside the parents or the
// display.
void Drawable::translateRectToAbsolute(Rect& r) const
{
    r.x = static_cast<int16_t>(r.x + rect.x);
    r.y = static_cast<int16_t>(r.y + rect.y);
    if (parent != nullptr) {
        parent->translateRectToAbsolute(r);
    }
}

void Drawable::setPosition(int16_t x, int16_t y, int16_t width, int16_t height)
{
    setXY(x, y);
    setWidth(width);
    setHeight(height);
}

// The setters change only the rectangle. They neither request a redraw nor clear the cached
// position; moveRelative() and moveTo() do request one.
void Drawable::setX(int16_t x) { rect.x = x; }
void Drawable::setY(int16_t y) { rect.y = y; }

void Drawable::setXY(int16_t x, int16_t y)
{
    setX(x);
    setY(y);
}

void Drawable::setWidth(int16_t width) { rect.width = width; }
void Drawable::setHeight(int16_t height) { rect.height = height; }
void Drawable::childGeometryChanged() {}
void Drawable::handleClickEvent(const ClickEvent&) {}
void Drawable::handleGestureEvent(const GestureEvent&) {}
void Drawable::handleDragEvent(const DragEvent&) {}
void Drawable::handleTickEvent() {}

void Drawable::moveRelative(int16_t dx, int16_t dy)
{
    if (dx == 0 && dy == 0) {
        return;
    }
    // Both the uncovered and the newly covered area need painting. Copies are passed because
    // invalidateRect() modifies its argument.
    Rect oldRect = rect;
    setXY(static_cast<int16_t>(rect.x + dx), static_cast<int16_t>(rect.y + dy));
    Rect newRect = rect;
    if (parent != nullptr) {
        parent->invalidateRect(oldRect);
        parent->invalidateRect(newRect);
    } else if (Application* app = Application::getInstance()) {
        app->draw(oldRect);
        app->draw(newRect);
    }
}

void Drawable::moveTo(int16_t x, int16_t y)
{
    moveRelative(static_cast<int16_t>(x - rect.x), static_cast<int16_t>(y - rect.y));
}

void Drawable::setupDrawChain(const Rect&, Drawable** nextPreviousElement)
{
    // The element or a parent may have moved since the last pass, so old cached values must not
    // survive into this one.
    resetDrawChainCache();
    nextDrawChainElement = *nextPreviousElement;
    *nextPreviousElement = this;
}

Rect Drawable::getAbsoluteRect() const
{
    Rect r(0, 0, rect.width, rect.height);
    translateRectToAbsolute(r);
    return r;
}

void Drawable::resetDrawChainCache()
{
    // The x value alone marks the cached rectangle as unset, which is why the other fields can
    // stay.
    cachedVisibleRect.x = UNCACHED_INDICATOR;
    cachedAbsX = UNCACHED_INDICATOR;
    cachedAbsY = UNCACHED_INDICATOR;
}

const Rect& Drawable::getCachedVisibleRect()
{
    if (cachedVisibleRect.x == UNCACHED_INDICATOR) {
        Rect r(0, 0, rect.width, rect.height);
        getVisibleRect(r);
        cachedVisibleRect = r;
    }
    return cachedVisibleRect;
}

void Drawable::computeCachedAbsolutePosition()
{
    // One climb fills both coordinates, so asking for x and then y costs a single walk.
    Rect abs = getAbsoluteRect();
    cachedAbsX = abs.x;
    cachedAbsY = abs.y;
}

int16_t Drawable::getCachedAbsX()
{
    if (cachedAbsX == UNCACHED_INDICATOR) {
        computeCachedAbsolutePosition();
    }
    return cachedAbsX;
}

int16_t Drawable::getCachedAbsY()
{
    if (cachedAbsY == UNCACHED_INDICATOR) {
        computeCachedAbsolutePosition();
    }
    return cachedAbsY;
}

} // namespace gui
