#pragma once
#include <cstdint>

#include "gui/core/Types.hpp"
#include "gui/tree/Widget.hpp"

namespace gui {

// A rectangle filled with one colour at one opacity.
class Box : public Widget {
public:
    Box() : Widget(), alpha(255), color(0), reportAsSolid(false) {}
    Box(uint16_t width, uint16_t height, colortype c, uint8_t a = 255) : Widget(), alpha(a), color(c), reportAsSolid(false)
    {
        rect.width = static_cast<int16_t>(width);
        rect.height = static_cast<int16_t>(height);
    }
    ~Box() override {}

    void draw(const Rect& invalidatedArea) override;
    Rect getSolidRect() override;

    // Setters only store: the owner invalidates when the change must be seen.
    void setColor(colortype c) { color = c; }
    colortype getColor() const { return color; }
    void setAlpha(uint8_t a) { alpha = a; }
    uint8_t getAlpha() const { return alpha; }
    // Lets a translucent box hide what lies behind it from the occlusion culling.
    void forceReportAsSolid(bool solid) { reportAsSolid = solid; }

protected:
    uint8_t alpha;
    colortype color;
    bool reportAsSolid;
};

} // namespace gui
