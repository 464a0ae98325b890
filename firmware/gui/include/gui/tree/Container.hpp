#pragma once
#include "gui/mvp/Callback.hpp"
#include "gui/tree/Drawable.hpp"

namespace gui {

// A drawable holding an ordered list of children; the first child is drawn first (bottom).
class Container : public Drawable {
public:
    Container();
    ~Container() override;

    // Plain painter's order over the visible children, no occlusion test.
    void draw(const Rect& invalidatedArea) override;
    // A container covers nothing itself.
    Rect getSolidRect() override;
    void getLastChild(int16_t x, int16_t y, Drawable** last) override;
    void setupDrawChain(const Rect& invalidatedArea, Drawable** nextPreviousElement) override;

    virtual void add(Drawable& d);
    virtual void remove(Drawable& d);
    virtual void removeAll();
    virtual void unlink();
    virtual bool contains(const Drawable& d);
    virtual void insert(Drawable* previous, Drawable& d);
    virtual void forEachChild(GenericCallback<Drawable&, void, void>* function);
    virtual Rect getContainedArea();
    virtual void moveChildrenRelative(int16_t deltaX, int16_t deltaY);

    Drawable* getFirstChild() { return firstChild; }

protected:
    Drawable* firstChild;
};

} // namespace gui
