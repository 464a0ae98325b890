/*
 * Keeps child drawables in a singly linked list and passes drawing, touch lookup and movement on
 * to them. List order is stacking order: the first child lies at the bottom, the last on top. Each
 * child's rectangle is in this container's coordinates, so areas and points are shifted before
 * they go down a level. Changing the list does not request a redraw; that is left to the caller.
 */
#include "gui/tree/Container.hpp"

#include "gui/common/Assert.hpp"

namespace gui {

namespace {
// `area` (parent coordinates) moved into the coordinates of `child`.
Rect toChild(const Rect& area, const Drawable& child)
{
    // Only the origin moves: an area at (30, 40) is at (20, 20) for a child placed at (10, 20).
    return Rect(static_cast<int16_t>(area.x - child.getX()), static_cast<int16_t>(area.y - child.getY()),
                area.width, area.height);
}
} // namespace

Container::Container() : Drawable(), firstChild(nullptr) {}

Container::~Container() {}

void Container::draw(const Rect& invalidatedArea)
{
    if (!isVisible()) {
        return;
    }
    for (Drawable* child = firstChild; child != nullptr; child = child->nextSibling) {
        if (!child->isVisible()) {
            continue;
        }
        Rect r = invalidatedArea & child->getRect();
        if (!r.isEmpty()) {
            child->draw(toChild(r, *child));
        }
    }
}

// The container paints nothing itself, so it hides nothing that lies below it.
Rect Container::getSolidRect() { return Rect(0, 0, 0, 0); }

// Later hits overwrite earlier ones, so the result is the topmost touchable drawable under the
// point, and a touchable child wins over this container. Without a hit, *last keeps the value the
// caller gave it.
void Container::getLastChild(int16_t x, int16_t y, Drawable** last)
{
    if (isTouchable()) {
        *last = this;
    }
    for (Drawable* child = firstChild; child != nullptr; child = child->nextSibling) {
        if (child->isVisible() && child->getRect().intersect(x, y)) {
            child->getLastChild(static_cast<int16_t>(x - child->getX()), static_cast<int16_t>(y - child->getY()),
                                last);
        }
    }
}

// The container does not enter the chain itself. Children are visited bottom to top and
// Drawable::setupDrawChain() puts each one at the head, so the chain ends up running from top to
// bottom.
void Container::setupDrawChain(const Rect& invalidatedArea, Drawable** nextPreviousElement)
{
    if (!isVisible()) {
        return;
    }
    for (Drawable* child = firstChild; child != nullptr; child = child->nextSibling) {
        if (!child->isVisible()) {
            continue;
        }
        Rect r = invalidatedArea & child->getRect();
        if (!r.isEmpty()) {
            child->setupDrawChain(toChild(r, *child), nextPreviousElement);
        }
    }
}

void Container::add(Drawable& d)
{
    GUI_ASSERT(&d != this && "Cannot add Drawable to self");
    GUI_ASSERT(d.parent == 0 && "Cannot add Drawable multiple times");

    if (firstChild == nullptr) {
        firstChild = &d;
    } else {
        Drawable* head = firstChild;
        while (head->nextSibling != nullptr) {
            GUI_ASSERT(head != &d && "Cannot add Drawable multiple times");
            head = head->nextSibling;
        }
        GUI_ASSERT(head != &d && "Cannot add Drawable multiple times");
        head->nextSibling = &d;
    }
    d.parent = this;
    d.nextSibling = nullptr;
}

void Container::remove(Drawable& d)
{
    // link points at the pointer that leads to the current child, so removing the first child
    // needs no special case. A drawable that is not in the list is left unchanged.
    Drawable** link = &firstChild;
    while (*link != nullptr) {
        if (*link == &d) {
            *link = d.nextSibling;
            // Clearing parent is what lets add() and insert() accept the drawable again.
            d.parent = nullptr;
            d.nextSibling = nullptr;
            return;
        }
        link = &(*link)->nextSibling;
    }
}

void Container::removeAll()
{
    while (firstChild != nullptr) {
        Drawable* d = firstChild;
        firstChild = d->nextSibling;
        d->parent = nullptr;
        d->nextSibling = nullptr;
    }
}

// Drops the list without touching the children. They keep parent and nextSibling, so add() still
// regards them as attached, unlike after removeAll().
void Container::unlink() { firstChild = nullptr; }

bool Container::contains(const Drawable& d)
{
    for (Drawable* child = firstChild; child != nullptr; child = child->nextSibling) {
        if (child == &d) {
            return true;
        }
    }
    return false;
}

// Places d directly above previous, or at the bottom when previous is null. In an empty container
// previous is ignored; if previous is not a child here, nothing is inserted.
void Container::insert(Drawable* previous, Drawable& d)
{
    if (firstChild == nullptr) {
        add(d);
        return;
    }
    // A drawable already in a list (or this container itself) would close a cycle: ignore it.
    if (d.parent != nullptr || &d == this) {
        return;
    }
    if (previous == nullptr) {
        d.nextSibling = firstChild;
        firstChild = &d;
        d.parent = this;
        return;
    }
    for (Drawable* child = firstChild; child != nullptr; child = child->nextSibling) {
        if (child == previous) {
            d.nextSibling = child->nextSibling;
            child->nextSibling = &d;
            d.parent = this;
            return;
        }
    }
}

void Container::forEachChild(GenericCallback<Drawable&, void, void>* function)
{
    for (Drawable* child = firstChild; child != nullptr; child = child->nextSibling) {
        // The next link is read after the callback, so a callback that removes its own child ends
        // the walk there.
        function->execute(*child);
    }
}

Rect Container::getContainedArea()
{
    Rect contained;
    for (Drawable* child = firstChild; child != nullptr; child = child->nextSibling) {
        // Empty children are skipped so that their position has no influence on the result; hidden
        // ones do count.
        if (!child->getRect().isEmpty()) {
            contained.expandToFit(child->getRect());
        }
    }
    return contained;
}

void Container::moveChildrenRelative(int16_t deltaX, int16_t deltaY)
{
    for (Drawable* child = firstChild; child != nullptr; child = child->nextSibling) {
        child->moveRelative(deltaX, deltaY);
    }
}

} // namespace gui
