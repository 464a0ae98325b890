#pragma once
#include "gui/tree/Drawable.hpp"

namespace gui {

// Base of every leaf of the drawable tree.
class Widget : public Drawable {
public:
    Widget() = default;
    ~Widget() override;

    // Claims the point when visible and touchable; the parent already tested the point.
    void getLastChild(int16_t x, int16_t y, Drawable** last) override;
};

} // namespace gui
