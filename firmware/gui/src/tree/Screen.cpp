/*
 * Runs one full-display screen: it paints the drawable tree under a root container and routes
 * touch input to the drawable that has the focus. Painting either walks the tree directly or, with
 * useSMOC, builds a chain from top to bottom and skips what opaque elements hide. A press selects
 * the focus, and drags, gestures and the release go to it until a click event other than a press
 * clears it. The finger adjustment found at the press is applied to all of these events.
 */
#include "gui/tree/Screen.hpp"

#include "gui/core/HAL.hpp"
#include "gui/mvp/Transition.hpp"

namespace gui {

namespace {
int16_t add16(int32_t a, int32_t b) { return static_cast<int16_t>(a + b); }

uint8_t currentFingerSize()
{
    HAL* hal = HAL::getInstance();
    // Without a HAL the size is 1, which makes handleClickEvent() test just the touched point.
    return hal != nullptr ? hal->getFingerSize() : 1;
}
} // namespace

Screen::Screen() : container(), focus(nullptr), fingerAdjustmentX(0), fingerAdjustmentY(0), useSMOC(true)
{
    // With the root at (0, 0), container coordinates equal display coordinates, so areas and touch
    // points can be passed to it unshifted.
    container.setXY(0, 0);
    container.setWidth(static_cast<int16_t>(HAL::DISPLAY_WIDTH));
    container.setHeight(static_cast<int16_t>(HAL::DISPLAY_HEIGHT));
}

Screen::~Screen() {}

void Screen::draw()
{
    Rect r(0, 0, static_cast<int16_t>(HAL::DISPLAY_WIDTH), static_cast<int16_t>(HAL::DISPLAY_HEIGHT));
    draw(r);
}

void Screen::draw(Rect& rect)
{
    Rect r = container.getRect() & rect;
    if (useSMOC) {
        startSMOC(r);
    } else {
        container.draw(r);
    }
}

void Screen::startSMOC(const Rect& area)
{
    Drawable* head = nullptr;
    container.setupDrawChain(area, &head);
    if (head != nullptr) {
        JSMOC(area, head);
    }
}

// Paints the area from widgetToDraw downwards. Whatever lies below is painted first, by recursion,
// and only where this element is not opaque; the element itself follows, so translucent parts
// blend over a finished background. The area is in absolute coordinates and widgetToDraw must not
// be null.
void Screen::JSMOC(const Rect& invalidatedArea, Drawable* widgetToDraw)
{
    const Rect& a = invalidatedArea;
    if (a.isEmpty()) {
        return;
    }

    // Elements that do not touch the area paint nothing of it.
    while (!widgetToDraw->getCachedVisibleRect().intersect(a)) {
        widgetToDraw = widgetToDraw->getNextDrawChainElement();
        if (widgetToDraw == nullptr) {
            return;
        }
    }

    Drawable* below = widgetToDraw->getNextDrawChainElement();
    if (below != nullptr) {
        // The part of the area this element covers opaquely; nothing below it is painted there.
        Rect solid = widgetToDraw->getSolidRect();
        solid.x = add16(solid.x, widgetToDraw->getCachedAbsX());
        solid.y = add16(solid.y, widgetToDraw->getCachedAbsY());
        solid &= a;
        // Parents may cut the element off, and a part that is not visible hides nothing.
        solid &= widgetToDraw->getCachedVisibleRect();

        const bool coversAll =
            solid.x == a.x && solid.y == a.y && solid.width == a.width && solid.height == a.height;
        if (!coversAll) {
            // A negative size (from an odd solid rectangle) covers nothing either.
            if (solid.isEmpty()) {
                JSMOC(a, below);
            } else {
                // The rest of the area is split into at most four strips that do not overlap. For
                // area (0, 0, 100, 100) and solid (20, 30, 50, 40) these are top (0, 0, 100, 30),
                // left (0, 30, 20, 40), right (70, 30, 30, 40) and bottom (0, 70, 100, 30).
                if (a.y < solid.y) {
                    JSMOC(Rect(a.x, a.y, a.width, static_cast<int16_t>(solid.y - a.y)), below);
                }
                if (a.x < solid.x) {
                    JSMOC(Rect(a.x, solid.y, static_cast<int16_t>(solid.x - a.x), solid.height), below);
                }
                if (a.right() > solid.right()) {
                    JSMOC(Rect(solid.right(), solid.y, static_cast<int16_t>(a.right() - solid.right()), solid.height),
                          below);
                }
                if (a.bottom() > solid.bottom()) {
                    JSMOC(Rect(a.x, solid.bottom(), a.width, static_cast<int16_t>(a.bottom() - solid.bottom())),
                          below);
                }
            }
        }
    }

    Rect own = a & widgetToDraw->getCachedVisibleRect();
    if (own.isEmpty()) {
        return;
    }
    // draw() expects local coordinates, so the absolute origin is taken off.
    own.x = static_cast<int16_t>(own.x - widgetToDraw->getCachedAbsX());
    own.y = static_cast<int16_t>(own.y - widgetToDraw->getCachedAbsY());
    widgetToDraw->draw(own);
}

void Screen::setupScreen() {}
void Screen::afterTransition() {}
void Screen::tearDownScreen() {}
void Screen::handleTickEvent() {}
void Screen::handleKeyEvent(uint8_t) {}

void Screen::bindTransition(Transition& trans) { trans.setScreenContainer(container); }

void Screen::add(Drawable& d) { container.add(d); }

void Screen::remove(Drawable& d) { container.remove(d); }

void Screen::handleClickEvent(const ClickEvent& event)
{
    const ClickEvent::ClickEventType type = event.getType();
    if (focus != nullptr) {
        // A second press during a touch changes nothing.
        if (type != ClickEvent::PRESSED) {
            deliverClick(event);
        }
        return;
    }
    // Without a focus only a press can start a touch; a release whose press hit nothing is
    // dropped.
    if (type != ClickEvent::PRESSED) {
        return;
    }
    fingerAdjustmentX = 0;
    fingerAdjustmentY = 0;
    const uint8_t fingerSize = currentFingerSize();
    if (fingerSize <= 3) {
        container.getLastChild(event.getX(), event.getY(), &focus);
    } else {
        selectFocusBySearch(event.getX(), event.getY(), fingerSize);
    }
    if (focus != nullptr) {
        deliverClick(event);
    }
}

// Requires a focus. The adjustment moves the event to the point that hit: a touch at x 98 with
// adjustment 3 reaches a focus at x 100 as 1 instead of -2.
void Screen::deliverClick(const ClickEvent& event)
{
    const Rect abs = focus->getAbsoluteRect();
    const ClickEvent relative(event.getType(), add16(event.getX() - abs.x, fingerAdjustmentX),
                              add16(event.getY() - abs.y, fingerAdjustmentY), 0);
    focus->handleClickEvent(relative);
    // The focus is dropped only after its handler has run, and the next press starts with a new
    // search.
    if (event.getType() != ClickEvent::PRESSED) {
        focus = nullptr;
        fingerAdjustmentX = 0;
        fingerAdjustmentY = 0;
    }
}

// Tests points around the touch and focuses the hit whose centre is nearest to it. The drawable
// right under the finger has no priority: with its centre 40 pixels away (1600) it loses to a
// neighbour at 20 (400).
void Screen::selectFocusBySearch(int16_t x, int16_t y, uint8_t fingerSize)
{
    // Sizes 4 to 6 give one ring, 7 to 9 two, and larger ones three. For size 10 the offsets are
    // 3, 6 and 10.
    const int32_t rings = fingerSize <= 12 ? (fingerSize - 1) / 3 : 3;
    const Rect display(0, 0, static_cast<int16_t>(HAL::DISPLAY_WIDTH), static_cast<int16_t>(HAL::DISPLAY_HEIGHT));
    uint32_t best = 0xFFFFFFFFu;
    Drawable* candidate = nullptr;
    for (int32_t ring = 1; ring <= rings; ++ring) {
        const int16_t o = static_cast<int16_t>((ring * fingerSize) / rings);
        const int16_t offsets[5][2] = {{0, 0}, {0, static_cast<int16_t>(-o)}, {static_cast<int16_t>(-o), 0}, {o, 0}, {0, o}};
        for (const auto& offset : offsets) {
            const int16_t dx = offset[0];
            const int16_t dy = offset[1];
            const int16_t px = add16(x, dx);
            const int16_t py = add16(y, dy);
            if (!display.intersect(px, py)) {
                continue;
            }
            Drawable* hit = nullptr;
            container.getLastChild(px, py, &hit);
            // A repeated hit on the current candidate keeps its earlier, smaller adjustment.
            if (hit == nullptr || hit == candidate) {
                continue;
            }
            const Rect abs = hit->getAbsoluteRect();
            const int32_t cx = abs.x + abs.width / 2;
            const int32_t cy = abs.y + abs.height / 2;
            const uint32_t d = static_cast<uint32_t>((x - cx) * (x - cx)) + static_cast<uint32_t>((y - cy) * (y - cy));
            if (d < best) {
                candidate = hit;
                focus = hit;
                fingerAdjustmentX = dx;
                fingerAdjustmentY = dy;
                best = d;
            }
        }
    }
}

void Screen::handleDragEvent(const DragEvent& event)
{
    if (focus == nullptr) {
        return;
    }
    const Rect f = focus->getAbsoluteRect();
    const bool wasInside =
        f.intersect(add16(event.getOldX(), fingerAdjustmentX), add16(event.getOldY(), fingerAdjustmentY));
    const bool isInside =
        f.intersect(add16(event.getNewX(), fingerAdjustmentX), add16(event.getNewY(), fingerAdjustmentY));
    // Sent on each crossing from inside to outside, directly and not through deliverClick(), which
    // would clear the focus.
    if (wasInside && !isInside) {
        // The finger left the focus: it learns so, but keeps the touch.
        const ClickEvent cancel(ClickEvent::CANCEL, 0, 0, 0);
        focus->handleClickEvent(cancel);
    }
    // Read again because the cancel handler may have moved the focus.
    const Rect abs = focus->getAbsoluteRect();
    const DragEvent relative(event.getType(), add16(event.getOldX() - abs.x, fingerAdjustmentX),
                             add16(event.getOldY() - abs.y, fingerAdjustmentY),
                             add16(event.getNewX() - abs.x, fingerAdjustmentX),
                             add16(event.getNewY() - abs.y, fingerAdjustmentY));
    focus->handleDragEvent(relative);
}

void Screen::handleGestureEvent(const GestureEvent& event)
{
    // After the release the focus is gone, so a gesture has to arrive before it to be delivered.
    if (focus == nullptr) {
        return;
    }
    const Rect abs = focus->getAbsoluteRect();
    const GestureEvent relative(event.getType(), event.getVelocity(), add16(event.getX() - abs.x, fingerAdjustmentX),
                                add16(event.getY() - abs.y, fingerAdjustmentY));
    focus->handleGestureEvent(relative);
}

} // namespace gui
